// glimtor-set on animated GIFs, against readers no one here wrote: for a table of GIFs made
// byte by byte (gif_fixture.hpp) - each disposal, a transparent sprite moving over a
// background, interlaced frames, local palettes, frames partly or wholly outside the screen or
// larger than it, delays and loop counts - every step's frame equals what glimtor-prep makes of
// the frame as ImageMagick's -coalesce (and, where it composes as browsers do, Pillow) shows
// it, with the same options; each delay is ImageMagick's in milliseconds, 0 and 1 hundredth as
// 100 ms; the loop count is Pillow's. Damaged GIFs end in one line, status 1, nothing written.
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp_layout.hpp"
#include "file_io.hpp"
#include "gif_fixture.hpp"
#include "layout_oracle.hpp"
#include "run_program.hpp"
#include "set_reader.hpp"
#include "suite.hpp"

namespace fs = std::filesystem;

namespace {

const std::string kSet = GLIMTOR_SET_EXE;
using Bytes = std::vector<std::uint8_t>;
using Dark = std::function<bool(std::size_t, std::size_t)>;

constexpr Rgb kRed = {255, 0, 0}, kBlue = {0, 0, 255}; // L* 54 and 32: light and dark

// A w x h frame at (left, top) whose index at (x, y) is index(x, y).
GifFrameSpec frame(std::size_t left, std::size_t top, std::size_t w, std::size_t h,
                   const std::function<std::uint8_t(std::size_t, std::size_t)> &index) {
    GifFrameSpec f{.left = left, .top = top, .width = w, .height = h};
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            f.pixels.push_back(index(x, y));
    return f;
}

// Patterns of two indices with no symmetry, told apart by k.
std::function<std::uint8_t(std::size_t, std::size_t)> ink(std::size_t k) {
    return [k](std::size_t x, std::size_t y) -> std::uint8_t {
        return ((x * (2 * k + 1)) ^ (y * (k + 3)) ^ (x * y * k)) % (k + 4) == 0;
    };
}

GifFrameSpec with(GifFrameSpec f, int disposal, unsigned delay = 10, int transparent = -1) {
    f.disposal = disposal;
    f.delay = delay;
    f.transparent = transparent;
    return f;
}

struct GifCase {
    std::string name;
    GifSpec gif;
    std::vector<std::string> options; // glimtor-set's and glimtor-prep's alike
    bool pillow = true;               // Pillow composes this one as browsers do
    std::size_t distinct = 0;         // when it matters: the distinct frames
};

const std::vector<Rgb> kPalette = {kWhite, kBlack, kRed, kBlue};

std::vector<GifCase> gif_cases() {
    const std::size_t w = 24, h = 12;
    const auto full = [&](std::size_t k) { return frame(0, 0, w, h, ink(k)); };
    // A 6 x 6 sprite, dark with a light middle, its corners index 2 (transparent).
    const auto sprite = [](std::size_t left, std::size_t top) {
        return frame(left, top, 6, 6, [](std::size_t x, std::size_t y) -> std::uint8_t {
            if ((x == 0 || x == 5) && (y == 0 || y == 5)) return 2;
            return x > 1 && x < 4 && y > 1 && y < 4 ? 0 : 1;
        });
    };
    std::vector<GifCase> cases;
    cases.push_back({"DisposalNone",
                     {w,
                      h,
                      kPalette,
                      0,
                      {with(full(1), 1), with(frame(3, 2, 8, 6, ink(2)), 1),
                       with(frame(12, 5, 9, 7, ink(3)), 0)}},
                     {"--size", "48x24"}});
    cases.push_back({"DisposalBackground",
                     {w,
                      h,
                      kPalette,
                      0,
                      {with(full(1), 2), with(frame(3, 2, 8, 6, ink(2)), 2),
                       with(frame(12, 5, 9, 7, ink(3)), 1)}},
                     {"--size", "48x24"}});
    cases.push_back({"DisposalPrevious",
                     {w,
                      h,
                      kPalette,
                      0,
                      {with(full(1), 1), with(frame(3, 2, 8, 6, ink(2)), 3),
                       with(frame(12, 5, 9, 7, ink(3)), 3), with(frame(0, 0, 4, 4, ink(4)), 1)}},
                     {"--size", "48x24"}});
    cases.push_back({"PreviousOnTheFirstFrame",
                     {w,
                      h,
                      kPalette,
                      0,
                      {with(frame(2, 2, 10, 8, ink(1)), 3), with(frame(5, 1, 6, 6, ink(2)), 1)}},
                     {"--size", "24x12", "--background", "dark"},
                     false}); // Pillow keeps the first frame; browsers go back to the empty screen
    GifSpec moving{w, h, kPalette, 0, {with(full(5), 1)}};
    for (std::size_t step = 0; step < 4; ++step)
        moving.frames.push_back(with(sprite(step * 5, step * 2), 3, 5, 2));
    cases.push_back({"TransparentSpriteMovesOverABackground", moving, {"--size", "24x12"}});
    GifSpec cleared{w, h, kPalette, 0, {}};
    for (std::size_t step = 0; step < 3; ++step)
        cleared.frames.push_back(with(sprite(step * 7, 3), 2, 5, 2));
    cases.push_back({"TransparentSpriteClearedBehindItself",
                     cleared,
                     {"--size", "24x12", "--dither", "ordered"}});
    GifFrameSpec interlaced_full = full(6), interlaced_part = frame(4, 1, 7, 11, ink(7));
    interlaced_full.interlaced = interlaced_part.interlaced = true;
    cases.push_back({"Interlaced",
                     {w, 13, kPalette, 0, {with(interlaced_full, 1), with(interlaced_part, 1)}},
                     {"--size", "24x13"}});
    GifFrameSpec swapped = full(1), four = frame(2, 2, 20, 8, ink(8));
    swapped.palette = {kBlack, kWhite};
    four.palette = {kBlue, kRed, kBlack, kWhite, kRed};
    cases.push_back({"LocalPalettes",
                     {w, h, kPalette, 0, {with(full(1), 1), with(swapped, 1), with(four, 1)}},
                     {"--size", "24x12"}});
    cases.push_back({"FramesOutsideTheScreen",
                     {w,
                      h,
                      kPalette,
                      0,
                      {with(full(2), 1), with(frame(20, 8, 10, 6, ink(3)), 1),
                       with(frame(30, 2, 4, 4, ink(4)), 1)}},
                     {"--size", "24x12"}});
    cases.push_back({"FrameLargerThanTheScreen",
                     {w,
                      h,
                      kPalette,
                      0,
                      {with(frame(0, 0, 30, 16, ink(3)), 1), with(frame(2, 2, 26, 12, ink(4)), 1)}},
                     {"--size", "24x12"},
                     false}); // Pillow grows its canvas to the frame; ImageMagick clips it
    cases.push_back({"Delays",
                     {w,
                      h,
                      kPalette,
                      0,
                      {with(full(1), 1, 0), with(full(2), 1, 1), with(full(3), 1, 2),
                       with(full(4), 1, 65535), with(full(5), 1, 7)}},
                     {}});
    cases.push_back({"LoopOnce", {w, h, kPalette, 1, {with(full(1), 1), with(full(2), 1)}}, {}});
    cases.push_back(
        {"NoLoopBlock", {w, h, kPalette, std::nullopt, {with(full(1), 1), with(full(2), 1)}}, {}});
    GifSpec repeated{w, h, kPalette, 0, {}};
    for (std::size_t k : {1, 2, 1, 1, 2, 3, 2})
        repeated.frames.push_back(with(full(k), 1));
    cases.push_back({"RepeatedAndAlternatingFrames", repeated, {"--layout", "xbm"}, true, 3});
    return cases;
}

void PrintTo(const GifCase &c, std::ostream *os) {
    *os << c.name;
}

// The dark pixels of a bottom-up, 1-bit BMP of any size as glimtor-prep writes it (black
// first: a 0 bit dark).
Dark bmp_dark(const Bytes &bmp, std::size_t &width, std::size_t &height) {
    const auto le32 = [&](std::size_t at) {
        return std::uint32_t{bmp.at(at)} | std::uint32_t{bmp.at(at + 1)} << 8 |
               std::uint32_t{bmp.at(at + 2)} << 16 | std::uint32_t{bmp.at(at + 3)} << 24;
    };
    width = le32(kOffWidth);
    height = le32(kOffHeight);
    const std::size_t rows = le32(kOffPixelOffset), stride = stored_row_bytes(width), h = height;
    return [bmp, rows, stride, h](std::size_t x, std::size_t y) {
        return !(bmp.at(rows + (h - 1 - y) * stride + x / 8) >> (7 - x % 8) & 1);
    };
}

// glimtor-prep's frames of the PNGs another reader wrote (<prefix>0.png, 1, ...), in the layout.
std::vector<Bytes> prepared_frames(const ScratchDir &dir, const std::string &prefix,
                                   const std::vector<std::string> &options,
                                   const std::string &layout) {
    std::vector<Bytes> frames;
    for (std::size_t i = 0; fs::exists(dir / (prefix + std::to_string(i) + ".png")); ++i) {
        const std::string png = prefix + std::to_string(i) + ".png";
        std::vector<std::string> args = {kPrep};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {png, prefix + std::to_string(i) + ".bmp"});
        const auto r = run_program(args, dir.path().string());
        EXPECT_EQ(r.status, 0) << png << "\n" << r.err;
        std::size_t w = 0, h = 0;
        const Dark dark = bmp_dark(read_file(dir / (prefix + std::to_string(i) + ".bmp")), w, h);
        frames.push_back(layout_bytes_of(layout, dark, w, h));
    }
    return frames;
}

std::string layout_of(const std::vector<std::string> &options) {
    for (std::size_t i = 0; i + 1 < options.size(); ++i)
        if (options[i] == "--layout") return options[i + 1];
    return "pages";
}

// glimtor-set's options without those glimtor-prep has not got.
std::vector<std::string> prep_options(const std::vector<std::string> &options) {
    std::vector<std::string> prep;
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i] == "--layout") {
            ++i;
            continue;
        }
        prep.push_back(options[i]);
    }
    return prep;
}

class Gifs : public testing::TestWithParam<GifCase> {
  protected:
    // glimtor-set on the case's GIF, as the compiled file holds it.
    Held run_set(const ScratchDir &dir) {
        const GifCase &c = GetParam();
        write_file(dir / "anim.gif", make_gif(c.gif));
        std::vector<std::string> args = {kSet, "-o", "set.c", "--header", "set.h"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("anim.gif");
        const auto r = run_program(args, dir.path().string());
        EXPECT_EQ(r.status, 0) << r.err;
        return compile_and_run(dir, true);
    }
    // Every step's frame, in play order.
    static std::vector<Bytes> played(const Held &h) {
        std::vector<Bytes> frames;
        for (const auto &[frame, ms] : h.steps)
            frames.push_back(frame < h.frames.size() ? h.frames[frame] : Bytes{});
        return frames;
    }
};

TEST_P(Gifs, EveryFrameIsImageMagicksCoalescedFrameAtItsDelay) {
    // ImageMagick's own programs: another convert may come first on PATH.
    const std::string convert = "/usr/bin/convert", identify_program = "/usr/bin/identify";
    if (!fs::exists(convert) || !fs::exists(identify_program)) MISSING_TOOL("ImageMagick");
    const GifCase &c = GetParam();
    ScratchDir dir;
    const Held h = run_set(dir);
    const auto coalesce =
        run_program({convert, "anim.gif", "-coalesce", "PNG32:im%d.png"}, dir.path().string());
    ASSERT_EQ(coalesce.status, 0) << coalesce.err;
    const auto expected = prepared_frames(dir, "im", prep_options(c.options), layout_of(c.options));
    ASSERT_EQ(expected.size(), c.gif.frames.size());
    EXPECT_EQ(played(h), expected);
    if (c.distinct) {
        EXPECT_EQ(h.frames.size(), c.distinct);
    }

    // ImageMagick's delays, in hundredths.
    const auto identify =
        run_program({identify_program, "-format", "%T\n", "anim.gif"}, dir.path().string());
    std::istringstream delays(identify.out);
    std::vector<unsigned long> ms;
    for (unsigned long cs; delays >> cs;)
        ms.push_back(cs <= 1 ? 100 : cs * 10);
    std::vector<unsigned long> got;
    for (const auto &[frame, step_ms] : h.steps)
        got.push_back(step_ms);
    EXPECT_EQ(got, ms);
}

TEST_P(Gifs, EveryFrameIsPillowsAndSoIsTheLoopCount) {
    const std::string python = python_with_pillow();
    if (python.empty()) MISSING_TOOL("Pillow (python3-pil)");
    const GifCase &c = GetParam();
    ScratchDir dir;
    const Held h = run_set(dir);
    const std::string script = "import sys\n"
                               "from PIL import Image\n"
                               "im = Image.open('anim.gif')\n"
                               "print(im.info.get('loop', 'none'))\n"
                               "i = 0\n"
                               "while True:\n"
                               "    im.convert('RGBA').save('pil%d.png' % i)\n"
                               "    i += 1\n"
                               "    try:\n"
                               "        im.seek(i)\n"
                               "    except EOFError:\n"
                               "        break\n";
    write_file(dir / "frames.py", {script.begin(), script.end()});
    const auto r = run_program({python, "frames.py"}, dir.path().string());
    ASSERT_EQ(r.status, 0) << r.err;
    // Pillow gives the block's count: the frames repeat that often after the first play.
    const std::string loop = r.out.substr(0, r.out.find('\n'));
    EXPECT_EQ(h.loops, loop == "none" ? 1ul : loop == "0" ? 0ul : std::stoul(loop) + 1) << loop;
    if (!c.pillow) return;
    EXPECT_EQ(played(h),
              prepared_frames(dir, "pil", prep_options(c.options), layout_of(c.options)));
}

INSTANTIATE_TEST_SUITE_P(Table, Gifs, testing::ValuesIn(gif_cases()), ByName());

// A damaged GIF: one line naming it and what is wrong, status 1, nothing written.
struct Damaged {
    std::string name;
    std::function<Bytes()> bytes;
    std::string error; // what standard error starts with, after "glimtor-set: anim.gif: "
};

// Two frames, the second with a local palette, and a loop count: every kind of block.
GifSpec two_frames() {
    GifSpec gif{24, 12, kPalette, 0, {with(frame(0, 0, 24, 12, ink(1)), 1)}};
    GifFrameSpec second = with(frame(2, 2, 20, 8, ink(2)), 1);
    second.palette = {kBlack, kWhite};
    gif.frames.push_back(second);
    return gif;
}

// The file cut at offset, given from the start of the block that block() picks.
Bytes cut_in(const std::function<std::size_t(const GifSpec &)> &at) {
    const GifSpec gif = two_frames();
    Bytes b = make_gif(gif);
    b.resize(at(gif));
    return b;
}

std::size_t frame_start(const GifSpec &gif, std::size_t n) {
    std::size_t at = gif_head(gif).size();
    for (std::size_t i = 0; i < n; ++i) {
        const GifFrameBlocks f = gif_frame_blocks(gif, gif.frames[i]);
        at += f.control.size() + f.descriptor.size() + f.data.size();
    }
    return at;
}

std::vector<Damaged> damaged() {
    const std::string cut = "truncated GIF picture: the pixels end early";
    const auto blocks = [](const GifSpec &gif, std::size_t n) {
        return gif_frame_blocks(gif, gif.frames[n]);
    };
    return {
        {"CutInTheScreenDescriptor", [] { return cut_in([](const GifSpec &) { return 9; }); }, cut},
        {"CutInTheGlobalPalette", [] { return cut_in([](const GifSpec &) { return 17; }); }, cut},
        {"CutInTheLoopBlock",
         [] { return cut_in([](const GifSpec &g) { return gif_head(g).size() - 4; }); }, cut},
        {"CutInTheControlExtension",
         [] { return cut_in([](const GifSpec &g) { return frame_start(g, 0) + 5; }); }, cut},
        {"CutInTheImageDescriptor",
         [=] {
             return cut_in([=](const GifSpec &g) {
                 return frame_start(g, 1) + blocks(g, 1).control.size() + 6;
             });
         },
         cut},
        {"CutInTheLocalPalette",
         [=] {
             return cut_in([=](const GifSpec &g) {
                 return frame_start(g, 1) + blocks(g, 1).control.size() + 12;
             });
         },
         cut},
        {"CutInTheImageData",
         [=] {
             return cut_in([=](const GifSpec &g) {
                 const GifFrameBlocks f = blocks(g, 0);
                 return frame_start(g, 0) + f.control.size() + f.descriptor.size() +
                        f.data.size() / 2;
             });
         },
         cut},
        {"NoTrailer",
         [] { return cut_in([](const GifSpec &g) { return make_gif(g).size() - 1; }); }, cut},
        {"RasterStopsBeforeTheFrameIsFull",
         [] {
             // The end code after 156 of the frame's 256 pixels, the blocks all there.
             GifSpec gif{16, 16, kPalette, 0, {with(frame(0, 0, 16, 16, ink(1)), 1)}};
             gif.frames.push_back(gif.frames[0]);
             Bytes b = gif_head(gif);
             const GifFrameBlocks f = gif_frame_blocks(gif, gif.frames[0]);
             b.insert(b.end(), f.control.begin(), f.control.end());
             b.insert(b.end(), f.descriptor.begin(), f.descriptor.end());
             const std::vector<std::uint8_t> some(gif.frames[0].pixels.begin(),
                                                  gif.frames[0].pixels.begin() + 156);
             const Bytes data = gif_image_data(2, literal_codes(2, some));
             b.insert(b.end(), data.begin(), data.end());
             b.push_back(0x3B);
             return b;
         },
         cut},
        {"NoFrame",
         [] {
             Bytes b = gif_head({24, 12, kPalette, 0, {}});
             b.push_back(0x3B);
             return b;
         },
         "damaged GIF picture: it has no frame"},
        {"ScreenOfMoreThan64Megapixels",
         [] {
             GifSpec gif{65535, 65535, kPalette, 0, {with(frame(0, 0, 1, 1, ink(1)), 1)}};
             return make_gif(gif);
         },
         "too large a picture: 65535 x 65535 pixels, more than 64 megapixels"},
        // A screen of 8000 x 8000 (4 bytes a pixel: 244.1 MiB) declared in 68 bytes, whose
        // limit is the least, 64 MiB: refused before it is made.
        {"ScreenTooLargeForTheFile",
         [] {
             GifSpec gif{8000, 8000, kPalette, 0, {with(frame(0, 0, 1, 1, ink(1)), 1)}};
             return make_gif(gif);
         },
         "too large a picture: 245 MiB needed, the limit is 64 MiB"},
        // 129 one-pixel frames, each shown on a screen of 16 megapixels: 2064 megapixels to fit
        // and tone, more than 2048, refused before the first frame is decoded.
        {"MoreFramesThanItsScreenAllows",
         [] {
             GifSpec gif{4000, 4000, kPalette, 0, {}};
             for (std::size_t i = 0; i < 129; ++i)
                 gif.frames.push_back(with(frame(i, 0, 1, 1, ink(1)), 1));
             return make_gif(gif);
         },
         "too many frames for a screen of 4000 x 4000 pixels: 129, more than 128"},
        // A frame whose data (one byte, two codes) cannot hold its 1000 x 1000 pixels, after a
        // whole first frame.
        {"LaterFrameDataTooShortForItsFrame",
         [] {
             GifSpec gif{1000, 1000, kPalette, 0, {with(frame(0, 0, 1, 1, ink(1)), 1)}};
             Bytes b = make_gif(gif);
             b.pop_back(); // the trailer
             const GifFrameBlocks f =
                 gif_frame_blocks(gif, with(frame(0, 0, 1000, 1000, ink(1)), 1));
             b.insert(b.end(), f.control.begin(), f.control.end());
             b.insert(b.end(), f.descriptor.begin(), f.descriptor.end());
             const Bytes data = gif_image_data(2, {4, 1});
             b.insert(b.end(), data.begin(), data.end());
             b.push_back(0x3B);
             return b;
         },
         "damaged GIF picture: its data is too short for its frame"},
        {"FrameWithoutColours",
         [] {
             GifSpec gif{4, 1, {}, 0, {with(frame(0, 0, 4, 1, ink(1)), 1)}};
             gif.frames.push_back(gif.frames[0]);
             gif.frames[0].palette = {kWhite, kBlack};
             return make_gif(gif);
         },
         "damaged GIF picture: a frame without colours"},
    };
}

void PrintTo(const Damaged &c, std::ostream *os) {
    *os << c.name;
}

class DamagedGifs : public testing::TestWithParam<Damaged> {};

TEST_P(DamagedGifs, OneLineStatusOneNothingWritten) {
    const Damaged &c = GetParam();
    ScratchDir dir;
    write_file(dir / "anim.gif", c.bytes());
    const auto r =
        run_program({kSet, "-o", "set.c", "--header", "set.h", "anim.gif"}, dir.path().string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "glimtor-set: anim.gif: " + c.error + "\n");
    EXPECT_FALSE(fs::exists(dir / "set.c"));
    EXPECT_FALSE(fs::exists(dir / "set.h"));
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedGifs, testing::ValuesIn(damaged()), ByName());

// A frame disposed to the screen before it needs a second screen: at 4000 x 4000 (61.0 MiB
// each) one screen is within a small file's limit of 64 MiB, two are not, and are refused before
// the copy is made; the same frame disposed otherwise makes the set.
TEST(GifMemory, ASecondScreenIsCountedWhenAFrameIsDisposedToTheOneBefore) {
    ScratchDir dir;
    for (const int disposal : {1, 3}) {
        GifSpec gif{4000, 4000, kPalette, 0, {with(frame(0, 0, 2, 2, ink(1)), disposal)}};
        write_file(dir / "anim.gif", make_gif(gif));
        const auto r = run_program({kSet, "-o", "set.c", "anim.gif"}, dir.path().string());
        if (disposal == 3) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "glimtor-set: anim.gif: too large a picture: 123 MiB needed, the "
                             "limit is 64 MiB\n");
            EXPECT_FALSE(fs::exists(dir / "set.c"));
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(fs::exists(dir / "set.c"));
            fs::remove(dir / "set.c");
        }
    }
}

// glimtor-view's fuzzing seeds of set files (fuzz/seeds-view/set-*.c) are what glimtor-set writes
// today, from fuzz/seeds-gif's animations and two of glimtor-prep's seeds, in every layout, a
// grid, an icon set and the stream; glimtor-view reads each, its steps and its first frame.
TEST(SetSeeds, ViewSeedsOfSetsAreWhatGlimtorSetWrites) {
    struct Seed {
        std::string name;
        std::vector<std::string> options, pictures; // pictures: from fuzz/
    };
    const std::vector<Seed> seeds = {
        {"set-pages.c", {"--size", "16x8"}, {"seeds-gif/two-frames-loop.gif"}},
        {"set-xbm-progmem.c",
         {"--size", "20x12", "--layout", "xbm", "--progmem"},
         {"seeds-gif/dispose-previous.gif"}},
        {"set-halves.c", {"--layout", "halves"}, {"seeds-gif/transparent.gif"}},
        {"set-st7920.c",
         {"--layout", "st7920", "--dither", "ordered"},
         {"seeds-gif/interlaced.gif"}},
        {"set-pages-stream.c",
         {"--size", "24x16", "--compress", "stream"},
         {"seeds-gif/dispose-background.gif"}},
        {"set-rows-icons.c",
         {"--size", "12x6", "--layout", "rows"},
         {"seeds-prep/gif.gif", "seeds-prep/palette.png"}},
        {"set-xbm-grid.c",
         {"--grid", "6x3", "--layout", "xbm", "--delay", "250"},
         {"seeds-prep/gif.gif"}},
    };
    const std::string fuzz = kSourceDir + "/fuzz/";
    for (const Seed &seed : seeds) {
        SCOPED_TRACE(seed.name);
        ScratchDir dir;
        std::vector<std::string> args = {kSet};
        args.insert(args.end(), seed.options.begin(), seed.options.end());
        args.insert(args.end(), {"-o", seed.name});
        for (const std::string &picture : seed.pictures)
            args.push_back(fuzz + picture);
        const auto r = run_program(args, dir.path().string());
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string committed = fuzz + "seeds-view/" + seed.name;
        EXPECT_EQ(read_file(committed), read_file(dir / seed.name))
            << "the seed is written by: glimtor-set "
            << testing::PrintToString(std::vector<std::string>(args.begin() + 1, args.end()));
        for (const std::vector<std::string> &view :
             {std::vector<std::string>{kView, committed},
              std::vector<std::string>{kView, "--frame", "0", committed, "frame.pbm"}})
            EXPECT_EQ(run_program(view, dir.path().string()).status, 0);
    }
}

// A set file that says it holds no frame (glimtor-set writes none such) is refused in one line,
// drawn, written as a picture or listed, raw or compressed; glimtor-view took frame 0 of none.
TEST(SetSeeds, GlimtorViewRefusesASetOfNoFrame) {
    ScratchDir dir;
    for (const std::string seed : {"set-pages", "set-pages-stream"}) {
        SCOPED_TRACE(seed);
        const std::string file = seed + ".c",
                          name = seed == "set-pages" ? "set_pages" : "set_pages_stream";
        std::string text = read_text(kSourceDir + "/fuzz/seeds-view/" + file);
        const std::string count = "#define " + name + "_frame_count ";
        const std::size_t at = text.find(count);
        ASSERT_NE(at, std::string::npos);
        text.replace(at + count.size(), 1, "0");
        write_file(dir / file, {text.begin(), text.end()});
        for (const std::vector<std::string> &args : {std::vector<std::string>{kView, file},
                                                     {kView, file, "out.pbm"},
                                                     {kView, "--frame", "0", file, "out.pbm"}}) {
            const auto r = run_program(args, dir.path().string());
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "glimtor-view: " + file + ": " + name +
                                 "_frame_count is 0: a set holds a frame at least\n");
            EXPECT_FALSE(fs::exists(dir / "out.pbm"));
        }
    }
}

// giflib reads a code its table does not hold yet as the pixel of the code before it, as most
// decoders do rather than give up the frame: the set is whole, each frame read.
TEST(DamagedGif, LzwCodeOutOfRangeStillGivesEveryFrame) {
    ScratchDir dir;
    GifSpec gif{4, 1, kPalette, 0, {with(frame(0, 0, 4, 1, ink(1)), 1)}};
    Bytes b = gif_head(gif);
    for (int n = 0; n < 2; ++n) {
        const GifFrameBlocks f = gif_frame_blocks(gif, gif.frames[0]);
        b.insert(b.end(), f.control.begin(), f.control.end());
        b.insert(b.end(), f.descriptor.begin(), f.descriptor.end());
        // Clear is 4, the end 5, the next free code 6: 7 names nothing yet.
        const Bytes data = gif_image_data(2, {4, 1, 7, 0, 5});
        b.insert(b.end(), data.begin(), data.end());
    }
    b.push_back(0x3B);
    write_file(dir / "anim.gif", b);
    const auto r = run_program({kSet, "-o", "set.c", "anim.gif"}, dir.path().string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "set.c: 2 frames, 1 distinct, " + std::to_string(kPixelBytes + 2 * (1 + 1)) +
                         " bytes\n");
}

// --delay replaces every delay and plays forever, a GIF's own loop count or not; a still
// picture with --delay too.
TEST(GifDelay, DelayReplacesTheDelaysAndPlaysForever) {
    for (const bool gif : {true, false}) {
        SCOPED_TRACE(gif ? "a GIF played once" : "one still picture");
        ScratchDir dir;
        GifSpec once{
            24,
            12,
            kPalette,
            1,
            {with(frame(0, 0, 24, 12, ink(1)), 1, 7), with(frame(0, 0, 24, 12, ink(2)), 1, 9)}};
        if (!gif) once.frames.resize(1);
        write_file(dir / "anim.gif", make_gif(once));
        const auto r =
            run_program({kSet, "--delay", "30", "-o", "set.c", "--header", "set.h", "anim.gif"},
                        dir.path().string());
        ASSERT_EQ(r.status, 0) << r.err;
        const Held h = compile_and_run(dir, true);
        EXPECT_EQ(h.loops, 0u);
        ASSERT_EQ(h.steps.size(), gif ? 2u : 1u);
        for (const auto &[frame, ms] : h.steps)
            EXPECT_EQ(ms, 30u);
    }
}

// Ten thousand one-pixel frames: the whole set, each of the two distinct frames once, in well
// under the time and memory of ten thousand screens.
TEST(ManyGifFrames, TenThousandOnePixelFramesMakeTheWholeSet) {
    ScratchDir dir;
    GifSpec gif{1, 1, kPalette, 0, {}};
    for (std::size_t i = 0; i < 10000; ++i)
        gif.frames.push_back(with(
            frame(0, 0, 1, 1,
                  [i](std::size_t, std::size_t) { return static_cast<std::uint8_t>(i % 3 == 0); }),
            1, 2));
    write_file(dir / "anim.gif", make_gif(gif));
    const auto r =
        run_program({kSet, "--fit", "stretch", "-o", "set.c", "--header", "set.h", "anim.gif"},
                    dir.path().string(), 120);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "set.c: 10000 frames, 2 distinct, " +
                         std::to_string(2 * kPixelBytes + 10000 * (1 + 1)) + " bytes\n");
    const Held h = compile_and_run(dir, true);
    ASSERT_EQ(h.steps.size(), 10000u);
    for (std::size_t i = 0; i < h.steps.size(); ++i)
        ASSERT_EQ(h.steps[i], (std::pair<std::size_t, unsigned long>{i % 3 == 0 ? 0 : 1, 20})) << i;
    EXPECT_EQ(h.frames[0],
              layout_bytes_of(
                  "pages", [](std::size_t, std::size_t) { return true; }, kWidth, kHeight));
}

} // namespace
