// The shipped decoder on the ATmega328P (avr-gcc -Os, run in simavr) against the same header
// compiled natively (tests/pack/shipped_unpack.c): over a table of streams, the corpus's, the
// damaged ones of the native tests, every cut of some, bytes after others and a few thousand
// pseudo-random mutations, both must give the same bytes and the same glimtor_unpack_failed()
// at every position. The firmware (fixtures/unpack_batch.c) decodes a batch of streams from
// flash and reports, for each, a CRC of the bytes and flags, the first failed position and the
// count of failed ones; the test works out the same from the native decoder. A copy of the
// header with a bound off by one must be caught.
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_io.hpp"
#include "harnesses.hpp"
#include "layout_oracle.hpp"
#include "pack/corpus.hpp"
#include "pack/hostile.hpp"
#include "pack/packed.hpp"
#include "pack/shipped_unpack.h"
#include "run_program.hpp"
#include "suite.hpp"

namespace {

#ifdef GLIMTOR_SIM_CYCLES
const std::string kCycles = GLIMTOR_SIM_CYCLES;
#else
const std::string kCycles;
#endif

using Bytes = std::vector<std::uint8_t>;

// A batch's streams fit the ATmega328P's 32 KiB of flash beside the firmware, and its
// positions its second of simulated time (about 150 cycles each, with the failed flag and the
// CRC; twice that with the window).
constexpr std::size_t kBatchFlashBytes = 24000;
constexpr std::size_t kBatchPositions = 80000;
constexpr std::size_t kWindowBatchPositions = 40000;
constexpr int kMutations = 3000;
constexpr std::size_t kMutatedStreamMost = 160; // the streams mutated: the corpus's small ones

struct Use {
    std::string name;
    std::size_t length, want; // the stream's first length bytes, want bytes asked of them
};

struct Stream {
    Bytes bytes;
    std::vector<Use> uses;
};

struct Outcome {
    unsigned crc = 0, first = 0, failures = 0;
    bool operator==(const Outcome &) const = default;
};

unsigned crc_xmodem(unsigned crc, std::uint8_t b) {
    crc ^= static_cast<unsigned>(b) << 8;
    for (int i = 0; i < 8; ++i)
        crc = (crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1) & 0xFFFF;
    return crc;
}

// busy: with the firmware's own work of UNPACK_BATCH_BUSY (fixtures/unpack_batch.c).
Outcome outcome_of(const Bytes &out, const Bytes &failed, bool busy) {
    Outcome o;
    o.first = static_cast<unsigned>(out.size());
    std::uint32_t x = 0x9E3779B9u ^ static_cast<std::uint32_t>(out.size());
    unsigned sum = 0;
    std::uint8_t asked = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (busy && ((i & 7) == 7 || i + 1 == out.size())) asked = failed[i];
        const std::uint8_t flag = busy ? asked : failed[i];
        o.crc = crc_xmodem(crc_xmodem(o.crc, out[i]), flag);
        if (busy) {
            x ^= out[i];
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            sum = (sum + out[i] * (i & 7)) & 0xFFFF;
            o.crc = crc_xmodem(crc_xmodem(o.crc, static_cast<std::uint8_t>(x >> 24)),
                               static_cast<std::uint8_t>(sum));
        }
        if (flag) {
            if (o.first == out.size()) o.first = static_cast<unsigned>(i);
            ++o.failures;
        }
    }
    return o;
}

// The native decoder over a heap copy of exactly the length bytes. A picture of more than
// 65,535 bytes, which the native size_t holds, is damage on AVR from the start.
Outcome native(const Bytes &stream, const Use &use, bool window, bool busy) {
    Bytes out(use.want), failed(use.want);
    if (use.length >= 4 && stream[3] != 0) {
        std::fill(failed.begin(), failed.end(), 1);
        return outcome_of(out, failed, busy);
    }
    auto copy = std::make_unique<std::uint8_t[]>(use.length + 1);
    std::copy(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(use.length), copy.get());
    (window ? shipped_window_trace : shipped_unpack_trace)(copy.get(), use.length, out.data(),
                                                           failed.data(), use.want);
    return outcome_of(out, failed, busy);
}

// How a batch's firmware is built and run: the part and the one simavr runs it on, the flags,
// the fixture's variant (UNPACK_BATCH_BUSY is one), and what a batch may hold.
struct Build {
    std::string mcu = "atmega328p", model = "atmega328p";
    std::vector<std::string> flags = {"-Os"};
    bool busy = false;
    bool assembly = true; // the decoder's assembly is in the firmware, not its portable C
    std::size_t flash = kBatchFlashBytes, positions = kBatchPositions;
};

struct Batch {
    Bytes bytes;
    std::vector<std::array<std::size_t, 3>> cases; // where, length, want
    std::vector<Outcome> expected;
    std::vector<std::string> names;
    std::size_t positions = 0;
};

std::vector<Batch> batches_of(const std::vector<Stream> &streams, const Build &build, bool window) {
    std::vector<Batch> batches(1);
    for (const Stream &s : streams) {
        std::size_t at = SIZE_MAX;
        for (const Use &use : s.uses) {
            Batch *b = &batches.back();
            const bool room_bytes =
                at != SIZE_MAX || b->bytes.size() + s.bytes.size() <= build.flash;
            const std::size_t most = window ? kWindowBatchPositions : build.positions;
            if (!b->cases.empty() && (!room_bytes || b->positions + use.want > most)) {
                batches.emplace_back();
                b = &batches.back();
                at = SIZE_MAX;
            }
            if (at == SIZE_MAX) {
                at = b->bytes.size();
                b->bytes.insert(b->bytes.end(), s.bytes.begin(), s.bytes.end());
            }
            b->cases.push_back({at, use.length, use.want});
            b->expected.push_back(native(s.bytes, use, window, build.busy));
            b->names.push_back(use.name);
            b->positions += use.want;
        }
    }
    return batches;
}

std::string batch_header(const Batch &b) {
    std::string text = "#include <avr/pgmspace.h>\n#include <stdint.h>\n";
    text += "#define BATCH_CASES " + std::to_string(b.cases.size()) + "u\n";
    // One byte more, so that the array is never empty.
    text += "static const uint8_t batch_bytes[] PROGMEM = {";
    for (auto v : b.bytes)
        text += std::to_string(v) + ",";
    text += "0xA5};\nstatic const uint16_t batch_cases[][3] PROGMEM = {";
    for (const auto &c : b.cases)
        text += "{" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," +
                std::to_string(c[2]) + "},";
    return text + "};\n";
}

// Runs every batch built so with the header from include_dir; the cases whose outcome differs
// from the native decoder's, by name.
std::vector<std::string> differences(const std::vector<Stream> &streams, const Build &build,
                                     bool window, const std::string &include_dir,
                                     std::size_t *cases) {
    ScratchDir dir;
    std::vector<std::string> differ;
    *cases = 0;
    for (const Batch &b : batches_of(streams, build, window)) {
        write_file(dir / "unpack_batch.h", [&] {
            const std::string t = batch_header(b);
            return Bytes(t.begin(), t.end());
        }());
        std::vector<std::string> args = {find_program("avr-gcc"),
                                         "-mmcu=" + build.mcu,
                                         "-std=c99",
                                         "-Wall",
                                         "-Wextra",
                                         "-Werror"};
        args.insert(args.end(), build.flags.begin(), build.flags.end());
        args.insert(args.end(),
                    {"-I" + dir.path().string(), "-I" + include_dir,
                     kSourceDir + "/tests/sim/fixtures/unpack_batch.c", "-o", dir / "batch.elf"});
        must(args);
        const std::string symbols = must({find_program("avr-nm"), dir / "batch.elf"}).out;
        EXPECT_EQ(symbols.find("glimtor_unpack_item_avr_") != std::string::npos, build.assembly)
            << "the assembly is " << (build.assembly ? "not " : "") << "in the firmware";
        const auto run = must({kCycles, "--mcu", build.model, dir / "batch.elf"});
        std::vector<unsigned> got;
        std::istringstream lines(run.out);
        std::string word;
        while (lines >> word) {
            unsigned v;
            if (word == "result" && lines >> v) got.push_back(v);
        }
        EXPECT_EQ(got.size(), b.cases.size() * 6) << "the firmware did not report every case";
        if (got.size() != b.cases.size() * 6) return {"(a batch did not finish)"};
        for (std::size_t i = 0; i < b.cases.size(); ++i) {
            const auto word_at = [&](std::size_t k) {
                return got[i * 6 + k] | got[i * 6 + k + 1] << 8;
            };
            const Outcome avr{word_at(0), word_at(2), word_at(4)};
            if (!(avr == b.expected[i])) {
                char line[160];
                std::snprintf(line, sizeof line,
                              "%s: crc %04X first %u failed %u on AVR, crc %04X first %u failed "
                              "%u native",
                              b.names[i].c_str(), avr.crc, avr.first, avr.failures,
                              b.expected[i].crc, b.expected[i].first, b.expected[i].failures);
                differ.push_back(line);
            }
        }
        *cases += b.cases.size();
    }
    return differ;
}

Stream stream_of(const std::string &name, const Bytes &bytes, std::size_t want) {
    return {bytes, {{name, bytes.size(), want}}};
}

// The table: every hostile stream, the corpus's streams whole, asked for one byte more and
// followed by bytes, cut at every byte where they are small (and one large), and mutated.
std::vector<Stream> item_streams(const std::vector<CorpusPicture> &corpus) {
    std::vector<Stream> streams;
    for (const Hostile &h : hostile_streams())
        streams.push_back(stream_of(h.name, h.stream, h.want));
    // More than 65,535 bytes: damage on AVR.
    streams.push_back(stream_of("picture_past_65535", {0x11, 0x00, 0x00, 0x01, 0x3F}, 3));
    streams.push_back(stream_of("stored_past_65535", {0x10, 0x01, 0x00, 0x01, 0x07}, 1));
    std::vector<std::pair<std::string, Bytes>> small;
    for (const CorpusPicture &p : corpus) {
        for (const char *layout : {"pages", "rows"}) {
            const std::string name = p.name + "_" + layout;
            const Bytes raw = layout_bytes_of(layout, p.dark, p.width, p.height);
            for (const Bytes &packed_stream : {packed(raw), packed_items(raw)}) {
                const std::string kind = name + (packed_stream[0] == 0x10 ? "_stored" : "_items");
                Stream s{packed_stream, {}};
                const std::size_t n = raw.size(), length = packed_stream.size();
                s.bytes.insert(s.bytes.end(), {0x3F, 0x3F, 0x00});
                s.uses = {{kind, length, n},
                          {kind + "_more_asked", length, n + 1},
                          {kind + "_byte_after", length + 1, n},
                          {kind + "_two_bytes_after", length + 2, n},
                          {kind + "_three_bytes_after", length + 3, n}};
                if (length <= kMutatedStreamMost || name == "boot_pages")
                    for (std::size_t cut = 0; cut < length; ++cut)
                        s.uses.push_back({kind + "_cut_at_" + std::to_string(cut), cut, n});
                streams.push_back(s);
                if (length <= kMutatedStreamMost) small.push_back({kind, packed_stream});
            }
        }
    }
    std::mt19937 rng(29);
    for (int round = 0; round < kMutations && !small.empty(); ++round) {
        const auto &[name, base] = small[static_cast<std::size_t>(round) % small.size()];
        Bytes bad = base;
        for (int k = 0; k < 1 + round % 3; ++k) {
            std::size_t at = rng() % bad.size();
            if (at == 3) at = bad.size() - 1; // the picture's top byte: above, as its own case
            bad[at] = static_cast<std::uint8_t>(rng());
        }
        const std::size_t n = static_cast<std::size_t>(base[1] | base[2] << 8);
        streams.push_back(stream_of(name + "_mutation_" + std::to_string(round), bad, n));
    }
    return streams;
}

// The window's: its hostile streams, the corpus's window streams whole and cut, with the items'.
std::vector<Stream> window_streams(const std::vector<CorpusPicture> &corpus) {
    std::vector<Stream> streams;
    for (const Hostile &h : hostile_windows())
        streams.push_back(stream_of(h.name, h.stream, h.want));
    for (const Hostile &h : hostile_streams())
        streams.push_back(stream_of(h.name, h.stream, h.want));
    for (const CorpusPicture &p : corpus) {
        for (const char *layout : {"pages", "rows"}) {
            const std::string name = p.name + "_" + layout;
            const Bytes raw = layout_bytes_of(layout, p.dark, p.width, p.height);
            for (const Bytes &packed_stream : {packed_window_items(raw), packed(raw)}) {
                const std::string kind = name + (packed_stream[0] == 0x13 ? "_window" : "_items");
                Stream s{packed_stream, {}};
                const std::size_t n = raw.size(), length = packed_stream.size();
                s.bytes.insert(s.bytes.end(), {0x00, 0x00});
                s.uses = {{kind, length, n},
                          {kind + "_more_asked", length, n + 1},
                          {kind + "_byte_after", length + 1, n}};
                if (length <= kMutatedStreamMost)
                    for (std::size_t cut = 0; cut < length; ++cut)
                        s.uses.push_back({kind + "_cut_at_" + std::to_string(cut), cut, n});
                streams.push_back(s);
            }
        }
    }
    return streams;
}

void expect_same(const std::vector<Stream> &streams, const std::vector<std::string> &defines,
                 bool window, const char *what) {
    std::size_t cases = 0;
    Build build;
    build.flags.insert(build.flags.end(), defines.begin(), defines.end());
    build.assembly = defines.empty() || window;
    const auto differ = differences(streams, build, window, kSourceDir + "/include", &cases);
    std::printf("glimtor_unpack.h on the ATmega328P, %s: %zu streams decoded as natively\n", what,
                cases - differ.size());
    EXPECT_TRUE(differ.empty()) << differ.size() << " of " << cases << " differ, the first "
                                << differ.front();
}

#define REQUIRE_AVR()                                                                              \
    do {                                                                                           \
        REQUIRE_PROGRAMS("avr-gcc", "avr-nm");                                                     \
        REQUIRE_HARNESS(kCycles);                                                                  \
    } while (0)

TEST(UnpackOnAvrDifferential, GivesTheNativeDecodersBytesAndDamage) {
    REQUIRE_AVR();
    ScratchDir dir;
    const auto corpus = draw_corpus(dir.path().string());
    if (corpus.empty()) return;
    expect_same(item_streams(corpus), {}, false, "stream");
}

TEST(UnpackOnAvrDifferential, ThePortableDecoderToo) {
    REQUIRE_AVR();
    ScratchDir dir;
    const auto corpus = draw_corpus(dir.path().string());
    if (corpus.empty()) return;
    expect_same(item_streams(corpus), {"-DGLIMTOR_UNPACK_PORTABLE=1"}, false, "portable C");
}

TEST(UnpackOnAvrDifferential, WithTheWindow) {
    REQUIRE_AVR();
    ScratchDir dir;
    const auto corpus = draw_corpus(dir.path().string());
    if (corpus.empty()) return;
    expect_same(window_streams(corpus), {"-DGLIMTOR_UNPACK_WINDOW=1"}, true, "window");
}

// A few of the table's streams, for the builds below: every stream whole, asked for more and
// followed by bytes, every ninth cut, and every tenth damaged or mutated stream.
std::vector<Stream> a_few(const std::vector<Stream> &streams) {
    std::vector<Stream> few;
    std::size_t single = 0;
    for (const Stream &s : streams) {
        if (s.uses.size() == 1) {
            if (single++ % 10 == 0) few.push_back(s);
            continue;
        }
        Stream f{s.bytes, {}};
        for (std::size_t k = 0; k < s.uses.size(); ++k)
            if (k < 5 || k % 9 == 0) f.uses.push_back(s.uses[k]);
        few.push_back(f);
    }
    return few;
}

// The same over the builds a firmware may make of the header: every optimization level, with
// and without link-time optimization, as Arduino builds, with nothing inlined, on the
// ATmega2560 (a 3-byte return address), on the ATtiny85 (rcall, 512 bytes of RAM) and on the
// ATtiny26, whose core has no movw nor lpm Rd, Z+ and so gets the portable C (run on the
// ATtiny85's model, a superset of its core), in a loop busy with work of its own, with two
// decoders taking turns, and with one more in an interrupt. The builds are run in three
// thirds, side by side.
class EveryBuildOfTheHeader : public testing::TestWithParam<int> {};

TEST_P(EveryBuildOfTheHeader, GivesTheNativeDecodersBytesAndDamage) {
    REQUIRE_AVR();
    ScratchDir dir;
    const auto corpus = draw_corpus(dir.path().string());
    if (corpus.empty()) return;
    const auto items = a_few(item_streams(corpus)), windows = a_few(window_streams(corpus));
    struct Row {
        Build build;
        bool window = false;
    };
    const auto on = [](const char *mcu, std::vector<std::string> flags) {
        Build b;
        b.mcu = b.model = mcu;
        b.flags = std::move(flags);
        return b;
    };
    std::vector<Row> rows;
    for (const char *level : {"-O0", "-Og", "-O1", "-O2", "-O3", "-Os"})
        for (const char *lto : {"", "-flto"}) {
            std::vector<std::string> flags = {level};
            if (*lto) flags.push_back(lto);
            if (!*lto || std::string(level) != "-O0") rows.push_back({on("atmega328p", flags)});
        }
    rows.push_back({on("atmega328p", {"-O3", "-DGLIMTOR_UNPACK_WINDOW=1"}), true});
    rows.push_back({on("atmega328p", {"-O1", "-flto", "-DGLIMTOR_UNPACK_WINDOW=1"}), true});
    // As Arduino builds, and with the decoder's calls kept out of line.
    rows.push_back({on("atmega328p", {"-Os", "-flto", "-ffunction-sections", "-fdata-sections",
                                      "-Wl,--gc-sections", "-mrelax"})});
    rows.push_back({on("atmega328p", {"-O2", "-fno-inline", "-mcall-prologues"})});
    rows.push_back({on("atmega2560", {"-Os"})});
    rows.push_back({on("atmega2560", {"-O2", "-flto"})});
    rows.push_back({on("attiny85", {"-Os"})});
    rows.push_back({on("attiny85", {"-O3", "-flto"})});
    // The ATtiny26's 2 KiB of flash as the ATtiny85's 8, for the batch.
    rows.push_back({on("attiny26", {"-Os", "-Wl,--defsym=__TEXT_REGION_LENGTH__=8192"})});
    rows.back().build.model = "attiny85";
    rows.back().build.assembly = false;
    rows.push_back({on("atmega328p", {"-Os", "-DUNPACK_BATCH_BUSY=1"})});
    rows.push_back({on("atmega328p", {"-O2", "-DUNPACK_BATCH_BUSY=1"})});
    rows.push_back({on("atmega328p", {"-O3", "-flto", "-DUNPACK_BATCH_BUSY=1"})});
    rows.push_back({on("atmega328p", {"-Os", "-flto", "-DUNPACK_BATCH_PAIRS=1"})});
    rows.push_back({on("atmega328p", {"-O3", "-DUNPACK_BATCH_PAIRS=1"})});
    rows.push_back({on("atmega328p", {"-Os", "-DUNPACK_BATCH_ISR=1"})});
    rows.push_back({on("atmega328p", {"-O3", "-flto", "-DUNPACK_BATCH_ISR=1"})});
    rows.push_back({on("atmega2560", {"-O3", "-DUNPACK_BATCH_BUSY=1", "-DUNPACK_BATCH_PAIRS=1"})});
    for (std::size_t k = static_cast<std::size_t>(GetParam()); k < rows.size(); k += 3) {
        Row &row = rows[k];
        if (row.build.mcu == "attiny85" || row.build.mcu == "attiny26") row.build.flash = 4000;
        // Slower builds, and the busy loop's shifts of 32 bits, take smaller batches to finish
        // in the simulator's second.
        std::string name;
        for (const std::string &f : row.build.flags) {
            name += (name.empty() ? "" : " ") + f;
            if (f == "-DUNPACK_BATCH_BUSY=1") row.build.busy = true;
            if (f == "-DUNPACK_BATCH_PAIRS=1")
                row.build.positions = std::min(row.build.positions, kBatchPositions / 2);
            if (f == "-O0" || f == "-fno-inline" || f == "-DUNPACK_BATCH_ISR=1")
                row.build.positions = kBatchPositions / 4;
        }
        if (row.build.busy) row.build.positions = kBatchPositions / 4;
        name = row.build.mcu + " " + name;
        SCOPED_TRACE(name);
        const auto start = std::chrono::steady_clock::now();
        std::size_t cases = 0;
        const auto differ = differences(row.window ? windows : items, row.build, row.window,
                                        kSourceDir + "/include", &cases);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        std::printf("glimtor_unpack.h, %s: %zu of %zu streams decoded as natively (%lld ms)\n",
                    name.c_str(), cases - std::min(cases, differ.size()), cases,
                    static_cast<long long>(ms));
        EXPECT_TRUE(differ.empty())
            << differ.size() << " of " << cases << " differ, the first " << differ.front();
        EXPECT_GT(cases, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(UnpackOnAvrDifferential, EveryBuildOfTheHeader, testing::Range(0, 3));

// A copy of the header whose call to the start of an item does not say that it changes r22 and
// r23: the busy loop at -O2 keeps its own values there, and the test must see them lost.
TEST(UnpackOnAvrDifferential, CatchesAClobberLeftOut) {
    REQUIRE_AVR();
    ScratchDir dir;
    const auto corpus = draw_corpus(dir.path().string());
    if (corpus.empty()) return;
    const std::string whole = R"(: "r0", "r18", "r19", "r20", "r21", "r22", "r23", "r24", "r25");)";
    const std::string less = R"(: "r0", "r18", "r19", "r20", "r21", "r24", "r25");)";
    const auto bytes = read_file(kSourceDir + "/include/glimtor_unpack.h");
    std::string text(bytes.begin(), bytes.end());
    const std::size_t at = text.find(whole);
    ASSERT_NE(at, std::string::npos) << "the clobbers to cut are not in the header";
    text.replace(at, whole.size(), less);
    write_file(dir / "glimtor_unpack.h", Bytes(text.begin(), text.end()));
    Build build;
    build.flags = {"-O2", "-DUNPACK_BATCH_BUSY=1"};
    build.busy = true;
    build.positions = kBatchPositions / 4;
    std::size_t cases = 0;
    const auto differ =
        differences(a_few(item_streams(corpus)), build, false, dir.path().string(), &cases);
    EXPECT_FALSE(differ.empty()) << "the clobbers left out went unnoticed";
    std::printf("r22 and r23 left out of the clobbers: %zu of %zu streams decoded otherwise\n",
                differ.size(), cases);
}

// Copies of the header whose check of an item against the picture's bytes left is off by one,
// in the assembly (it lets an item claim one byte more than is left) and in the portable C: the
// differential test must see each.
TEST(UnpackOnAvrDifferential, CatchesABoundOffByOne) {
    REQUIRE_AVR();
    struct Broken {
        const char *name;
        std::vector<std::string> defines;
        const char *bound, *broken;
    };
    const Broken copies[] = {
        {"assembly", {}, "\"7: cp r24, r18\\n", "\"7: dec r18\\n cp r24, r18\\n inc r18\\n"},
        {"portable C",
         {"-DGLIMTOR_UNPACK_PORTABLE=1"},
         "if (n > left) goto fail;\n        left -= n;",
         "if (n > left + 1) goto fail;\n        left -= n;"},
    };
    const auto bytes = read_file(kSourceDir + "/include/glimtor_unpack.h");
    for (const Broken &c : copies) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        std::string text(bytes.begin(), bytes.end());
        const std::size_t at = text.find(c.bound);
        ASSERT_NE(at, std::string::npos) << "the bound to break is not in the header";
        text.replace(at, std::string(c.bound).size(), c.broken);
        write_file(dir / "glimtor_unpack.h", Bytes(text.begin(), text.end()));
        std::vector<Stream> streams;
        for (const Hostile &h : hostile_streams())
            streams.push_back(stream_of(h.name, h.stream, h.want));
        std::size_t cases = 0;
        Build build;
        build.flags.insert(build.flags.end(), c.defines.begin(), c.defines.end());
        build.assembly = c.defines.empty();
        const auto differ = differences(streams, build, false, dir.path().string(), &cases);
        EXPECT_FALSE(differ.empty()) << "the broken copy went unnoticed";
        std::printf("A bound off by one (%s): %zu of %zu damaged streams decoded otherwise\n",
                    c.name, differ.size(), cases);
    }
}

// A firmware of two files that both include the header, one of them C++ as an Arduino sketch
// is: it links, with link-time optimization too, with one copy of each assembly function, and
// both decode.
TEST(UnpackOnAvrDifferential, TwoFilesOfAFirmwareShareTheAssembly) {
    REQUIRE_AVR();
    REQUIRE_PROGRAMS("avr-g++", "avr-nm");
    ScratchDir dir;
    const std::string main_c =
        "#include <avr/io.h>\n#include <avr/pgmspace.h>\n#include \"glimtor_unpack.h\"\n"
        "uint8_t other(void);\n"
        "static const uint8_t s[] PROGMEM = {0x11, 2, 0, 0, 0x41, 7};\n"
        "int main(void) {\n    struct glimtor_unpack u;\n    glimtor_unpack_begin(&u, s, 6);\n"
        "    GPIOR1 = glimtor_unpack_next(&u);\n    GPIOR1 = glimtor_unpack_next(&u);\n"
        "    GPIOR1 = (uint8_t)glimtor_unpack_failed(&u);\n    GPIOR1 = other();\n"
        "    for (;;) {\n    }\n}\n";
    const std::string other_cpp =
        "#include <avr/pgmspace.h>\n#include \"glimtor_unpack.h\"\n"
        "static const uint8_t s[] PROGMEM = {0x11, 2, 0, 0, 0x81, 9, 8};\n"
        "extern \"C\" uint8_t other(void) {\n    static struct glimtor_unpack v;\n"
        "    glimtor_unpack_begin(&v, s, 7);\n    const uint8_t b = glimtor_unpack_next(&v);\n"
        "    return (uint8_t)(b + 16 * glimtor_unpack_failed(&v));\n}\n";
    write_file(dir / "main.c", Bytes(main_c.begin(), main_c.end()));
    write_file(dir / "other.cpp", Bytes(other_cpp.begin(), other_cpp.end()));
    // Built as one would without link-time optimization, then with it, as Arduino builds.
    for (const std::string lto : {"", "-flto"}) {
        SCOPED_TRACE(lto.empty() ? "no -flto" : lto);
        std::vector<std::string> flags = {"-mmcu=atmega328p",
                                          "-Os",
                                          "-Wall",
                                          "-Wextra",
                                          "-Werror",
                                          "-I" + kSourceDir + "/include",
                                          "-c"};
        if (!lto.empty()) flags.push_back(lto);
        auto cc = flags;
        cc.insert(cc.begin(), find_program("avr-gcc"));
        cc.insert(cc.end(), {"-std=c99", dir / "main.c", "-o", dir / "main.o"});
        must(cc);
        auto cxx = flags;
        cxx.insert(cxx.begin(), find_program("avr-g++"));
        cxx.insert(cxx.end(), {dir / "other.cpp", "-o", dir / "other.o"});
        must(cxx);
        std::vector<std::string> link = {find_program("avr-gcc"), "-mmcu=atmega328p", "-Os",
                                         dir / "main.o",          dir / "other.o",    "-o",
                                         dir / "fw.elf"};
        if (!lto.empty()) link.push_back(lto);
        must(link);
        const std::string symbols = must({find_program("avr-nm"), dir / "fw.elf"}).out;
        for (const char *name : {"glimtor_unpack_item_avr_", "glimtor_unpack_begin_avr_",
                                 "glimtor_unpack_failed_avr_"}) {
            std::size_t copies = 0;
            for (std::size_t at = symbols.find(name); at != std::string::npos;
                 at = symbols.find(name, at + 1))
                ++copies;
            EXPECT_EQ(copies, 1u) << name;
        }
        // main: 7, 7, then not failed; other: the literal's first byte, the picture not over yet.
        EXPECT_EQ(must({kCycles, dir / "fw.elf"}).out, "result 7\nresult 7\nresult 0\nresult 9\n");
    }
}

} // namespace
