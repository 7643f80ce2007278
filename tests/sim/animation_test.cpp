// The SSD1306 animation example (examples/ssd1306-set) on simavr's SSD1306 model: the harness
// records, in simulated time, every byte the model's display RAM takes and every transfer on
// the bus, and the test works out from that record when each frame became whole in the RAM.
// The frames must come in the steps' order, each with the pixels of the GIF's frame as another
// reader composes it, each step lasting its delay (within 1 ms plus the next frame's own
// transfer time), over two loops. Copies of the firmware that ignore the delays or repeat a
// frame must fail the same checks.
//
// Needs avr-gcc, avr-libc and simavr (libsimavr-dev), and ImageMagick for the shipped GIF;
// without them the tests skip, except in CI, where they fail.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "avr_sizes.hpp"
#include "file_io.hpp"
#include "firmware_copy.hpp"
#include "gif_fixture.hpp"
#include "harnesses.hpp"
#include "layout_oracle.hpp"
#include "run_program.hpp"
#include "suite.hpp"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Dark = std::function<bool(std::size_t, std::size_t)>;

const std::string kImageMagick = "/usr/bin/convert", kIdentify = "/usr/bin/identify";
constexpr double kNsPerMs = 1e6;

// An animation as it should play: each step's frame in the pages layout, and its time.
struct Animation {
    std::vector<Bytes> frames;
    std::vector<double> ms;
    unsigned long loops = 0; // 0: forever
};

// What `sim-ssd1306 --record` printed.
struct Recording {
    struct Change {
        double ns;
        std::size_t at; // page * 128 + column
        std::uint8_t byte;
    };
    struct Transfer {
        double start, stop;
        unsigned bytes;
    };
    std::vector<Change> changes;
    std::vector<Transfer> transfers;
    std::vector<std::pair<double, bool>> display; // when it went on or off
    std::optional<double> final_loop_ns;
    std::string err;
};

Recording record(const std::string &elf, unsigned ms,
                 const std::vector<std::string> &options = {}) {
    std::vector<std::string> args = {kSsd1306, "--record", std::to_string(ms)};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(elf);
    const auto run = run_program(args, "", 120);
    EXPECT_EQ(run.status, 0) << run.err;
    Recording r;
    r.err = run.err;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string what;
        in >> what;
        if (what == "ram") {
            double ns;
            std::size_t page, column;
            unsigned byte;
            in >> ns >> page >> column >> std::hex >> byte;
            r.changes.push_back({ns, page * kWidth + column, static_cast<std::uint8_t>(byte)});
        } else if (what == "bus") {
            Recording::Transfer t{};
            in >> t.start >> t.stop >> t.bytes;
            r.transfers.push_back(t);
        } else if (what == "display") {
            double ns;
            std::string state;
            in >> ns >> state;
            r.display.emplace_back(ns, state == "on");
        } else {
            ADD_FAILURE() << "not a line of the record: " << line;
        }
        EXPECT_FALSE(in.fail()) << line;
    }
    std::smatch m;
    if (std::regex_search(run.err, m, std::regex("final loop at ([0-9.]+) us")))
        r.final_loop_ns = std::stod(m[1]) * 1000;
    return r;
}

// A frame that became whole in the display RAM: which of the frames, when its last byte came,
// and the bus transfers that carried it (their bytes, and from the start of the first to that
// last byte: the frame's own transfer time).
struct Shown {
    std::size_t frame;
    double complete, transfer;
    unsigned bus_bytes;
};

// A frame's transfers: the one that carried its last byte, and those before it back to a pause
// of 1 ms or more (a frame's transfers follow each other within microseconds, steps are tens of
// milliseconds apart) or to the frame before it.
constexpr double kPauseNs = 1e6;

void transfers_of(const Recording &r, double since, Shown &s) {
    auto it = std::find_if(r.transfers.rbegin(), r.transfers.rend(),
                           [&s](const auto &t) { return t.start <= s.complete; });
    double first = s.complete;
    s.bus_bytes = 0;
    for (double after = s.complete;
         it != r.transfers.rend() && it->start > since && after - it->stop < kPauseNs; ++it) {
        first = it->start;
        after = it->start;
        s.bus_bytes += it->bytes;
    }
    s.transfer = s.complete - first;
}

// Every time the RAM (clear at the start) turned into one of the frames, in order. The RAM is
// something else while a frame is half sent.
std::vector<Shown> shown(const Recording &r, const std::vector<Bytes> &frames) {
    Bytes ram(kWidth * kLines, 0);
    std::vector<std::size_t> differ; // how many bytes of the RAM each frame differs in
    for (const auto &f : frames) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < ram.size(); ++i)
            n += f[i] != ram[i];
        differ.push_back(n);
    }
    std::vector<Shown> out;
    for (const auto &c : r.changes) {
        const std::uint8_t old = ram[c.at];
        ram[c.at] = c.byte;
        for (std::size_t f = 0; f < frames.size(); ++f) {
            differ[f] += (frames[f][c.at] != c.byte);
            differ[f] -= (frames[f][c.at] != old);
            if (differ[f] == 0) {
                Shown s{f, c.ns, 0, 0};
                transfers_of(r, out.empty() ? 0 : out.back().complete, s);
                out.push_back(s);
            }
        }
    }
    return out;
}

// The distinct frames of an animation, and each step's index among them.
std::vector<Bytes> distinct_frames(const Animation &a, std::vector<std::size_t> *index = nullptr) {
    std::vector<Bytes> distinct;
    for (const auto &f : a.frames) {
        const auto at = std::find(distinct.begin(), distinct.end(), f);
        if (index) index->push_back(static_cast<std::size_t>(at - distinct.begin()));
        if (at == distinct.end()) distinct.push_back(f);
    }
    return distinct;
}

// Nanoseconds as milliseconds, to the microsecond.
std::string ms_of(double ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", ns / kNsPerMs);
    return text;
}

// Whether the record shows the animation played `loops` times over (and, for an animation of
// that many loops, nothing after): the frames whole in the RAM in the steps' order, and from
// each frame whole to the next, the step's time within 1 ms plus the frames' own transfer time
// (each frame is whole that long after its step began, the longer of the two); the last step
// of a finished animation from its frame's transfer to the final loop, within as much.
// The display on from the first frame. On success, the figures measured.
testing::AssertionResult plays(const Recording &r, const Animation &a, std::size_t loops) {
    std::vector<std::size_t> index;
    const auto distinct = distinct_frames(a, &index);
    const auto seen = shown(r, distinct);
    const std::size_t steps = a.frames.size(), count = steps * loops;
    const bool ends = a.loops == loops;
    for (std::size_t k = 0; k < std::min(count, seen.size()); ++k)
        if (seen[k].frame != index[k % steps])
            return testing::AssertionFailure()
                   << "step " << k << " shows frame " << seen[k].frame << ", not "
                   << index[k % steps] << " (frames are numbered as they first come)";
    if (seen.size() < count + (ends ? 0 : 1) || (ends && seen.size() != count))
        return testing::AssertionFailure() << seen.size() << " frames whole in the RAM, not "
                                           << count << (ends ? "" : " and more");
    if (r.display.empty() || !r.display.front().second || r.display.size() != 1 ||
        (count > 1 && r.display.front().first > seen[1].complete))
        return testing::AssertionFailure() << "the display is not switched on once, at the start";

    std::ostringstream figures;
    double worst = 0, widest = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const double expected = a.ms[k % steps] * kNsPerMs;
        double lasted, slack = kNsPerMs;
        if (k + 1 < seen.size()) {
            lasted = seen[k + 1].complete - seen[k].complete;
            slack += std::max(seen[k].transfer, seen[k + 1].transfer);
        } else if (r.final_loop_ns) { // from the start of its frame's transfer
            lasted = *r.final_loop_ns - seen[k].complete + seen[k].transfer;
            slack += seen[k].transfer;
        } else {
            return testing::AssertionFailure() << "the last step has no end";
        }
        if (std::fabs(lasted - expected) > slack)
            return testing::AssertionFailure()
                   << "step " << k << " lasted " << ms_of(lasted) << " ms, not " << a.ms[k % steps]
                   << " ms (with " << ms_of(slack - kNsPerMs) << " ms of transfer)";
        worst = std::max(worst, std::fabs(lasted - expected));
        widest = std::max(widest, seen[k].transfer);
        if (k < steps)
            figures << " " << a.ms[k] << "/" << ms_of(lasted) << " (" << seen[k].bus_bytes
                    << " bus bytes)";
    }
    if (count > steps)
        figures << "; the next loop's step 0 (" << seen[steps].bus_bytes << " bus bytes)";
    return testing::AssertionSuccess()
           << count << " steps, " << distinct.size() << " distinct frames; steps of the first "
           << "loop, expected/measured ms:" << figures.str() << "; largest deviation "
           << ms_of(worst) << " ms, longest frame transfer " << ms_of(widest) << " ms";
}

unsigned long total_ms(const Animation &a) {
    double total = 0;
    for (double ms : a.ms)
        total += ms;
    return static_cast<unsigned long>(total);
}

// Long enough for the power-up, two loops and the third's first frame.
unsigned record_ms(const Animation &a) {
    return static_cast<unsigned>(200 + 2 * total_ms(a));
}

// The dark pixels of a binary PPM (P6, 8 bits a sample) with glimtor-prep's default threshold
// worked out here: dark when the CIE lightness L* of the sRGB colour's luminance is below 50.
Bytes ppm_pages(const std::string &path) {
    const std::string text = read_text(path);
    std::istringstream head(text);
    std::string magic;
    std::size_t w = 0, h = 0, max = 0;
    head >> magic >> w >> h >> max;
    EXPECT_EQ(magic, "P6");
    EXPECT_EQ(max, 255u);
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);
    const std::size_t pixels = static_cast<std::size_t>(head.tellg()) + 1;
    const auto linear = [](double v) {
        v /= 255;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const Dark dark = [&](std::size_t x, std::size_t y) {
        const std::size_t at = pixels + (y * w + x) * 3;
        const auto sample = [&](std::size_t c) {
            return linear(static_cast<unsigned char>(text.at(at + c)));
        };
        const double luminance = 0.2126 * sample(0) + 0.7152 * sample(1) + 0.0722 * sample(2);
        const double f = luminance > 216.0 / 24389 ? std::cbrt(luminance)
                                                   : (24389.0 / 27 * luminance + 16) / 116;
        return 116 * f - 16 < 50;
    };
    return layout_bytes_of("pages", dark, kWidth, kHeight);
}

// A GIF as ImageMagick plays it: its frames composed (-coalesce), its delays, its loop count.
Animation imagemagick_animation(const std::string &gif) {
    ScratchDir dir;
    must({kImageMagick, gif, "-coalesce", "-depth", "8", dir / "frame%d.ppm"});
    Animation a;
    for (std::size_t i = 0; fs::exists(dir / ("frame" + std::to_string(i) + ".ppm")); ++i)
        a.frames.push_back(ppm_pages(dir / ("frame" + std::to_string(i) + ".ppm")));
    std::istringstream delays(must({kIdentify, "-format", "%T\n", gif}).out);
    for (unsigned long cs; delays >> cs;)
        a.ms.push_back(cs <= 1 ? 100.0 : static_cast<double>(cs * 10)); // as browsers show 0 and 1
    std::smatch m;
    const std::string verbose = must({kIdentify, "-verbose", gif}).out;
    EXPECT_TRUE(std::regex_search(verbose, m, std::regex("Iterations: ([0-9]+)"))) << verbose;
    // The count is how often the frames repeat after the first play; 0 forever.
    const unsigned long iterations = std::stoul(m[1]);
    a.loops = iterations == 0 ? 0 : iterations + 1;
    EXPECT_EQ(a.frames.size(), a.ms.size());
    return a;
}

// A GIF the test draws, 128 x 64, with a frame repeated after another, delays of its own (1
// shown as 100 ms) and a NETSCAPE2.0 count of 1: two loops, then the last frame stays.
struct DrawnGif {
    GifSpec gif;
    Animation animation;
};

DrawnGif drawn_gif() {
    const std::vector<Dark> pictures = {
        [](std::size_t x, std::size_t y) { return (x + y) % 7 == 0 || x < 10; },
        [](std::size_t x, std::size_t y) { return (x * x + y) % 11 == 0 || y > 56; },
        [](std::size_t x, std::size_t y) { return (x / 8 + y / 8) % 2 == 0; },
    };
    struct Step {
        std::size_t picture;
        unsigned cs;
    };
    const std::vector<Step> steps = {{0, 6}, {1, 11}, {0, 25}, {2, 1}, {1, 7}};
    DrawnGif d{{kWidth, kHeight, {kWhite, kBlack}, 1, {}}, {{}, {}, 2}};
    for (const auto &s : steps) {
        GifFrameSpec f{.width = kWidth, .height = kHeight, .delay = s.cs};
        for (std::size_t y = 0; y < kHeight; ++y)
            for (std::size_t x = 0; x < kWidth; ++x)
                f.pixels.push_back(pictures[s.picture](x, y) ? 1 : 0);
        d.gif.frames.push_back(f);
        d.animation.frames.push_back(
            layout_bytes_of("pages", pictures[s.picture], kWidth, kHeight));
        d.animation.ms.push_back(s.cs <= 1 ? 100 : s.cs * 10.0);
    }
    return d;
}

// The GIF (none: the shipped one) as ANIMATION_GIF, then the options given.
FirmwareCopy::Inputs gif_input(const std::optional<GifSpec> &gif,
                               const std::vector<std::string> &options = {}) {
    return [gif, options](const fs::path &folder) {
        std::vector<std::string> all = options;
        if (gif) {
            write_file(folder / "drawn.gif", make_gif(*gif));
            all.push_back("-DANIMATION_GIF=" + (folder / "drawn.gif").string());
        }
        return all;
    };
}

// No two steps in a row show one frame: a frame is seen whole when the RAM turns into it.
void expect_frames_change(const Animation &a) {
    for (std::size_t k = 0; k < a.frames.size(); ++k)
        ASSERT_NE(a.frames[k], a.frames[(k + 1) % a.frames.size()]) << "step " << k;
}

// The copies with a fault, each of which must fail `plays`: what they change in main.c, and
// what the failure says.
struct Fault {
    std::string name, from, to, says;
};

const std::vector<Fault> kFaults = {
    // Every frame as soon as the one before is sent.
    {"delays_ignored", "            step_wait();\n", "", "lasted"},
    // One time for every step, the first one's.
    {"one_delay_for_all", "step_begin(FLASH_READ(animation_step_ms, step));",
     "step_begin(FLASH_READ(animation_step_ms, 0));", "lasted"},
    // Step 2 shows step 1's frame again.
    {"frame_repeated", "FLASH_READ(animation_step_frame, step);",
     "FLASH_READ(animation_step_frame, step == 2 ? 1 : step);", "step 2 shows frame"},
    // The frames one step late: the first one twice.
    {"frames_a_step_late", "FLASH_READ(animation_step_frame, step);",
     "FLASH_READ(animation_step_frame, step ? step - 1 : 0);", "shows frame"},
};

class Ssd1306Set : public testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_PROGRAMS("avr-gcc", "avr-size", "avr-nm");
        REQUIRE_HARNESS(kSsd1306);
    }
};

// The shipped GIF as built by default: the frames ImageMagick composes, at its delays, over two
// loops and into the third (it plays forever), from flash: the distinct frames once in the
// program, no frame in RAM. The faulty copies fail.
TEST_F(Ssd1306Set, PlaysTheShippedGifAtItsTimesAndFaultyCopiesFail) {
    if (!fs::exists(kImageMagick) || !fs::exists(kIdentify)) MISSING_TOOL("ImageMagick");
    const Animation a = imagemagick_animation(kSourceDir + "/examples/ssd1306-set/bounce.gif");
    ASSERT_FALSE(a.frames.empty());
    expect_frames_change(a);
    EXPECT_EQ(a.loops, 0u) << "the shipped GIF plays forever";
    const auto distinct = distinct_frames(a);
    EXPECT_LT(distinct.size(), a.frames.size()) << "the shipped GIF repeats frames";

    FirmwareCopy firmware("ssd1306-set", "main.c", "oled_animation", gif_input(std::nullopt));
    const std::string elf = firmware.elf(firmware.original(), "as_shipped");
    const Recording r = record(elf, record_ms(a));
    const auto played = plays(r, a, 2);
    EXPECT_TRUE(played) << r.err;
    std::printf("SSD1306 animation, shipped GIF: %s\n", played.message());

    // Flash and RAM: the frames' array is the distinct frames, once; data and bss hold no
    // frame.
    const AvrSizes size = avr_sizes(elf);
    const unsigned long flash = size.flash(), ram = size.ram();
    EXPECT_LT(ram, 64u);
    const unsigned long frames = symbol_bytes(elf, "animation_frames");
    EXPECT_EQ(frames, distinct.size() * kWidth * kLines);
    std::printf("SSD1306 animation, shipped GIF: %zu frames, %zu distinct, %lu bytes of frames; "
                "%lu bytes of flash, %lu of RAM (data and bss)\n",
                a.frames.size(), distinct.size(), frames, flash, ram);

    for (const auto &fault : kFaults) {
        SCOPED_TRACE(fault.name);
        const Recording faulty =
            record(firmware.elf(replaced(firmware.original(), fault.from, fault.to), fault.name),
                   record_ms(a));
        const auto result = plays(faulty, a, 2);
        EXPECT_FALSE(result);
        std::printf("  faulty copy %s: %s\n", fault.name.c_str(), result.message());
        EXPECT_NE(std::string(result.message()).find(fault.says), std::string::npos)
            << result.message();
    }
}

// The shipped GIF is what make_bounce.py draws: the same frames, delays and loop count as
// ImageMagick plays them.
TEST(Ssd1306SetGif, IsWhatItsScriptDraws) {
    if (!fs::exists(kImageMagick) || !fs::exists(kIdentify)) MISSING_TOOL("ImageMagick");
    const std::string python = python_with_pillow();
    if (python.empty()) MISSING_TOOL("Pillow (python3-pil)");
    ScratchDir dir;
    must({python, kSourceDir + "/examples/ssd1306-set/make_bounce.py", dir / "bounce.gif"});
    const Animation drawn = imagemagick_animation(dir / "bounce.gif"),
                    shipped =
                        imagemagick_animation(kSourceDir + "/examples/ssd1306-set/bounce.gif");
    EXPECT_EQ(drawn.frames, shipped.frames);
    EXPECT_EQ(drawn.ms, shipped.ms);
    EXPECT_EQ(drawn.loops, shipped.loops);
}

// A GIF of the test's own, given as ANIMATION_GIF: pixels known here, a frame repeated, a delay
// of 1 shown 100 ms, and two loops, after which the firmware stops with the last frame on the
// screen for its time, at 16 MHz and built for 8 MHz. The faulty copies fail here too, and so
// does one that plays forever.
TEST_F(Ssd1306Set, PlaysTwoLoopsOfADrawnGifAndStops) {
    const DrawnGif d = drawn_gif();
    expect_frames_change(d.animation);
    FirmwareCopy firmware("ssd1306-set", "main.c", "oled_animation", gif_input(d.gif));
    const Recording r = record(firmware.elf(firmware.original(), "drawn"), record_ms(d.animation));
    ASSERT_TRUE(r.final_loop_ns) << r.err;
    const auto played = plays(r, d.animation, 2);
    EXPECT_TRUE(played) << r.err;
    std::printf("SSD1306 animation, drawn GIF: %s\n", played.message());
    // The timer's tick and the bus's rate follow F_CPU.
    const auto at_8_mhz =
        plays(record(firmware.elf(replaced(firmware.original(), "#define F_CPU 16000000UL",
                                           "#define F_CPU 8000000UL"),
                                  "at_8_mhz"),
                     record_ms(d.animation), {"--mhz", "8"}),
              d.animation, 2);
    EXPECT_TRUE(at_8_mhz);
    std::printf("SSD1306 animation, drawn GIF at 8 MHz: %s\n", at_8_mhz.message());
    auto faults = kFaults;
    // Played forever, not twice.
    faults.push_back({"loops_ignored", "const unsigned long loops = animation_loops;",
                      "const unsigned long loops = 0;", "frames whole in the RAM, not"});
    for (const auto &fault : faults) {
        SCOPED_TRACE(fault.name);
        const auto result = plays(
            record(firmware.elf(replaced(firmware.original(), fault.from, fault.to), fault.name),
                   record_ms(d.animation)),
            d.animation, 2);
        EXPECT_FALSE(result);
        std::printf("  faulty copy %s: %s\n", fault.name.c_str(), result.message());
        EXPECT_NE(std::string(result.message()).find(fault.says), std::string::npos)
            << result.message();
    }
}

// The shipped GIF built with ANIMATION_COMPRESS=stream: step 0's frame drawn whole from its
// stream, every other step (and step 0 of the next loops) as its changes, sent where they go.
// The same frames at the same times, over two loops, with far fewer bytes on the bus and in
// flash, and no frame in RAM. Faulty copies fail: the delays ignored or all the first one's, a
// step's changes sent again in place of the next one's, the display's address left where the
// first change put it.
TEST_F(Ssd1306Set, PlaysTheCompressedSetWithoutAFrameBuffer) {
    if (!fs::exists(kImageMagick) || !fs::exists(kIdentify)) MISSING_TOOL("ImageMagick");
    const Animation a = imagemagick_animation(kSourceDir + "/examples/ssd1306-set/bounce.gif");
    FirmwareCopy firmware("ssd1306-set", "main.c", "oled_animation",
                          gif_input(std::nullopt, {"-DANIMATION_COMPRESS=stream"}));
    const std::string elf = firmware.elf(firmware.original(), "compressed");
    const Recording r = record(elf, record_ms(a));
    const auto played = plays(r, a, 2);
    EXPECT_TRUE(played) << r.err;
    std::printf("SSD1306 animation, compressed: %s\n", played.message());

    const AvrSizes size = avr_sizes(elf);
    const unsigned long flash = size.flash(), ram = size.ram();
    EXPECT_LT(ram, 64u) << "data and bss: no frame buffer";
    const auto nm = must({find_program("avr-nm"), "-S", elf}).out;
    EXPECT_EQ(nm.find(" animation_frames\n"), std::string::npos) << nm;
    const unsigned long packed = symbol_bytes(elf, "animation_packed"),
                        changes = symbol_bytes(elf, "animation_changes");
    EXPECT_LT(packed + changes, distinct_frames(a).size() * kWidth * kLines);
    std::printf("SSD1306 animation, compressed: %lu bytes of stream and %lu of changes for %zu "
                "frames of 1024; %lu bytes of flash, %lu of RAM (data and bss)\n",
                packed, changes, distinct_frames(a).size(), flash, ram);

    const std::vector<Fault> faults = {
        kFaults[0],
        kFaults[1],
        {"changes_repeated", "return in_step = oled_changes(step);",
         "return in_step = oled_changes(step == 2 ? 1 : step);", "step 2"},
        {"address_not_moved", "if (offset != at || offset % WIDTH == 0) {", "if (!open) {",
         "frame"},
    };
    for (const auto &fault : faults) {
        SCOPED_TRACE(fault.name);
        const auto result = plays(
            record(firmware.elf(replaced(firmware.original(), fault.from, fault.to), fault.name),
                   record_ms(a)),
            a, 2);
        EXPECT_FALSE(result);
        std::printf("  faulty copy %s: %s\n", fault.name.c_str(), result.message());
        EXPECT_NE(std::string(result.message()).find(fault.says), std::string::npos)
            << result.message();
    }
}

// --record takes 1 to 60000 ms; anything else is a usage error.
TEST(Ssd1306Harness, RecordTakesAWholeNumberOfMilliseconds) {
    REQUIRE_HARNESS(kSsd1306);
    for (const std::string ms : {"0", "60001", "-5", "1.5", "", "x"}) {
        const auto r = run_program({kSsd1306, "--record", ms, "firmware.elf"});
        EXPECT_EQ(r.status, 2) << ms;
        EXPECT_NE(r.err.find("usage: sim-ssd1306"), std::string::npos) << r.err;
    }
    const auto missing = run_program({kSsd1306, "--record"});
    EXPECT_EQ(missing.status, 2);
}

} // namespace
