// A set's changes (format kind 2): for a table of frame pairs in every layout's lines, the
// stream glimtor's encoder writes turns the first frame into the second through the shipped
// decoder (glimtor_unpack.h compiled as C99) and through a decoder written here from
// docs/compression.md alone; no change crosses a line. Damaged streams (a table of them, every
// truncation, random flips) are reported, never read past their end and never give a change
// past the frame (the suite runs under AddressSanitizer too).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_io.hpp"
#include "glimtor_unpack.h"
#include "layout_oracle.hpp"
#include "pack/doc_changes.hpp"
#include "pack/shipped_changes.h"
#include "pack_changes.hpp"
#include "run_program.hpp"
#include "suite.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Dark = std::function<bool(std::size_t, std::size_t)>;

// ---- The shipped decoder, on a heap copy of exactly the stream's bytes. ----

struct Shipped {
    Bytes frame;
    shipped_changes_result result;
};

Shipped shipped(const Bytes &stream, Bytes frame) {
    auto copy = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(stream.size(), 1));
    std::copy(stream.begin(), stream.end(), copy.get());
    Shipped got{std::move(frame), {}};
    got.result = shipped_changes(copy.get(), stream.size(), got.frame.data(), got.frame.size());
    return got;
}

Bytes changes_of(const Bytes &from, const Bytes &to, std::size_t line) {
    Bytes out(pack::changes_room(from.size()));
    out.resize(pack::pack_changes(from.data(), to.data(), from.size(), line, out.data()));
    return out;
}

// ---- Frame pairs. ----

Dark noise(unsigned seed, double density) {
    return [seed, density](std::size_t x, std::size_t y) {
        std::mt19937 rng(static_cast<unsigned>(seed ^ (x * 7919u) ^ (y * 104729u)));
        return std::uniform_real_distribution<>(0, 1)(rng) < density;
    };
}

Dark ball(long cx, long cy, long r) {
    return [=](std::size_t x, std::size_t y) {
        const long dx = static_cast<long>(x) - cx, dy = static_cast<long>(y) - cy;
        return dx * dx + dy * dy < r * r || y == 0;
    };
}

Dark text(std::size_t shift) {
    return [shift](std::size_t x, std::size_t y) {
        const std::size_t xs = x + shift, cell = (xs / 6) * 31 + (y / 9) * 17;
        return xs % 6 != 5 && y % 9 < 7 && ((cell * 2654435761u >> (xs % 6 + 5 * (y % 4))) & 1);
    };
}

Dark light() {
    return [](std::size_t, std::size_t) { return false; };
}
Dark dark() {
    return [](std::size_t, std::size_t) { return true; };
}

struct Pair {
    std::string name;
    std::size_t width, height;
    Dark from, to;
};

std::vector<Pair> pairs() {
    return {
        {"same", 128, 64, text(0), text(0)},
        {"one_pixel", 1, 1, light(), dark()},
        {"light_to_dark", 128, 64, light(), dark()},
        {"ball_moves", 128, 64, ball(30, 30, 9), ball(34, 28, 9)},
        {"ball_appears", 128, 64, light(), ball(100, 50, 12)},
        {"text_scrolls", 128, 64, text(0), text(1)},
        {"noise_to_noise", 128, 64, noise(1, 0.5), noise(2, 0.5)},
        {"sparse_flicker", 300, 100, noise(3, 0.02), noise(4, 0.02)},
        {"odd_size", 37, 21, ball(10, 10, 5), ball(20, 12, 6)},
        {"wide", 4096, 16, text(0), text(3)},
        // A change at each end of a 2 MiB frame: skips of three bytes.
        {"largest_two_corners", 4096, 4096, light(),
         [](std::size_t x, std::size_t y) { return (x == 0 && y == 0) || (x + y == 8190); }},
    };
}

// A layout's line, as glimtor-set gives it: a page, a row.
std::size_t line_of(const std::string &layout, std::size_t width) {
    return layout == "pages" ? width : (width + 7) / 8;
}

class RoundTrip : public testing::TestWithParam<Pair> {};

TEST_P(RoundTrip, BothDecodersTurnTheFirstFrameIntoTheSecond) {
    const Pair &p = GetParam();
    for (const char *layout : {"pages", "rows"}) {
        SCOPED_TRACE(layout);
        const Bytes from = layout_bytes_of(layout, p.from, p.width, p.height);
        const Bytes to = layout_bytes_of(layout, p.to, p.width, p.height);
        const std::size_t line = line_of(layout, p.width);
        const Bytes stream = changes_of(from, to, line);
        ASSERT_LE(stream.size(), pack::changes_room(from.size()));
        const Shipped got = shipped(stream, from);
        EXPECT_FALSE(got.result.failed);
        EXPECT_FALSE(got.result.past_the_frame);
        EXPECT_TRUE(got.frame == to) << "the shipped decoder gives another frame";
        const auto doc = doc_changes(stream);
        ASSERT_TRUE(doc.has_value()) << "the documented format rejects the stream";
        EXPECT_TRUE(doc_apply(stream, from) == to) << "the documented format gives another frame";
        EXPECT_EQ(got.result.changes, doc->size());
        std::size_t changed = 0, runs = 0, sent = 0;
        for (std::size_t i = 0; i < from.size(); ++i) {
            changed += from[i] != to[i];
            runs += from[i] != to[i] && (i % line == 0 || from[i - 1] == to[i - 1]);
        }
        for (const DocChange &c : *doc) {
            EXPECT_EQ(c.offset / line, (c.offset + c.bytes.size() - 1) / line)
                << "a change at " << c.offset << " crosses a line";
            sent += c.bytes.size();
        }
        // Unchanged bytes are sent only in short gaps between runs of changed ones.
        EXPECT_GE(sent, changed);
        EXPECT_LE(sent, changed + runs * pack::kMergeGap);
        if (from == to) {
            EXPECT_EQ(stream, (Bytes{0x12, stream[1], stream[2], stream[3], 0x00}));
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Pairs, RoundTrip, testing::ValuesIn(pairs()), ByName());

// The example of docs/compression.md, byte for byte: a literal that takes in a short unchanged
// gap, a fill at a run's end, and a change on the next line.
TEST(Changes, TheDocumentedExample) {
    Bytes from(32, 0), to(32, 0);
    to[2] = 0x81;
    to[3] = 0x42;
    std::fill(to.begin() + 8, to.begin() + 16, 0xFF);
    to[20] = 0x07;
    const Bytes expected = {0x12, 32,   0,    0,    0x06, 0x02, 0x81, 0x42, 0x00, 0x00,
                            0x00, 0x00, 0x88, 0x00, 0xFF, 0x01, 0x04, 0x07, 0x00};
    EXPECT_EQ(changes_of(from, to, 16), expected);
    EXPECT_TRUE(doc_apply(expected, from) == to);
    // Bus bytes: two runs of 14 and 1 bytes, each after a move of the display's address.
    EXPECT_EQ(pack::changes_bus_bytes(expected.data(), expected.size(), 16),
              14 + 1 + 2 * pack::kMoveBusBytes);
}

// A run longer than a change holds, and skips of more than 7 bits.
TEST(Changes, LongRunsAndLongSkips) {
    Bytes from(40000, 0), to(40000, 0);
    std::fill(to.begin() + 300, to.begin() + 700, 0x5A); // fills of 127
    for (std::size_t i = 20000; i < 20300; ++i)
        to[i] = static_cast<std::uint8_t>(i * 37 + 1); // literals of 127
    to[39999] = 1;
    const Bytes stream = changes_of(from, to, 0);
    EXPECT_TRUE(shipped(stream, from).frame == to);
    EXPECT_TRUE(doc_apply(stream, from) == to);
}

// ---- The decoder's calls. ----

TEST(Changes, NextIsDamageOutsideAChangeAndChangePassesOverUnreadBytes) {
    // A literal of 3 at 1, a fill of 2 at 6, the end; the frame is 8 bytes.
    const Bytes s = {0x12, 8, 0, 0, 0x03, 0x01, 0x0A, 0x0B, 0x0C, 0x82, 0x02, 0xEE, 0x00};
    glimtor_unpack u;
    std::uint32_t offset = 9, count = 9;
    glimtor_unpack_begin(&u, s.data(), s.size());
    ASSERT_EQ(glimtor_unpack_change(&u, &offset, &count), 1);
    EXPECT_EQ(offset, 1u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(glimtor_unpack_next(&u), 0x0A);
    ASSERT_EQ(glimtor_unpack_change(&u, &offset, &count), 1); // 0x0B 0x0C passed over
    EXPECT_EQ(offset, 6u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(glimtor_unpack_next(&u), 0xEE);
    EXPECT_EQ(glimtor_unpack_next(&u), 0xEE);
    EXPECT_FALSE(glimtor_unpack_failed(&u));
    EXPECT_EQ(glimtor_unpack_change(&u, &offset, &count), 0);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(glimtor_unpack_failed(&u)) << "the step's end is not damage";
    EXPECT_EQ(glimtor_unpack_change(&u, &offset, &count), 0) << "and stays the end";
    EXPECT_FALSE(glimtor_unpack_failed(&u));
    glimtor_unpack_next(&u);
    EXPECT_TRUE(glimtor_unpack_failed(&u)) << "a byte after the end";

    glimtor_unpack_begin(&u, s.data(), s.size());
    glimtor_unpack_next(&u);
    EXPECT_TRUE(glimtor_unpack_failed(&u)) << "a byte before the first change";
    EXPECT_EQ(glimtor_unpack_change(&u, &offset, &count), 0);

    glimtor_unpack_begin(&u, s.data(), s.size());
    ASSERT_EQ(glimtor_unpack_change(&u, &offset, &count), 1);
    for (int i = 0; i < 4; ++i)
        glimtor_unpack_next(&u);
    EXPECT_TRUE(glimtor_unpack_failed(&u)) << "a byte past the change's count";
    EXPECT_EQ(glimtor_unpack_next(&u), 0) << "zeros once damaged";
}

TEST(Changes, APicturesStreamHasNoChanges) {
    const Bytes s = {0x11, 2, 0, 0, 0x01};
    glimtor_unpack u;
    std::uint32_t offset = 5, count = 5;
    glimtor_unpack_begin(&u, s.data(), s.size());
    EXPECT_EQ(glimtor_unpack_change(&u, &offset, &count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(glimtor_unpack_failed(&u));
    EXPECT_EQ(glimtor_unpack_next(&u), 0);
    EXPECT_EQ(glimtor_unpack_next(&u), 0);
    EXPECT_FALSE(glimtor_unpack_failed(&u));
}

// ---- Damaged streams. ----

struct Hostile {
    std::string name;
    Bytes stream;
};

std::vector<Hostile> hostile_streams() {
    // A 16-byte frame.
    return {
        {"empty", {}},
        {"header_cut", {0x12, 0x10, 0x00}},
        {"version_2", {0x22, 0x10, 0x00, 0x00, 0x00}},
        {"version_0", {0x02, 0x10, 0x00, 0x00, 0x00}},
        {"kind_3", {0x13, 0x10, 0x00, 0x00, 0x00}},
        {"no_end", {0x12, 0x10, 0x00, 0x00}},
        {"no_end_after_a_change", {0x12, 0x10, 0x00, 0x00, 0x81, 0x00, 0x07}},
        {"cut_after_the_control_byte", {0x12, 0x10, 0x00, 0x00, 0x01}},
        {"skip_cut", {0x12, 0x10, 0x00, 0x00, 0x01, 0x80}},
        {"literal_cut", {0x12, 0x10, 0x00, 0x00, 0x03, 0x00, 0x01, 0x02}},
        {"fill_value_cut", {0x12, 0x10, 0x00, 0x00, 0x83, 0x00}},
        {"skip_past_the_frame", {0x12, 0x10, 0x00, 0x00, 0x01, 0x11, 0x07, 0x00}},
        {"count_past_the_frame", {0x12, 0x10, 0x00, 0x00, 0x85, 0x0C, 0x07, 0x00}},
        {"second_change_past_the_frame",
         {0x12, 0x10, 0x00, 0x00, 0x82, 0x00, 0x01, 0x8F, 0x00, 0x02, 0x00}},
        {"skip_of_five_bytes",
         {0x12, 0x10, 0x00, 0x00, 0x01, 0x80, 0x80, 0x80, 0x80, 0x00, 0x07, 0x00}},
        {"skip_of_2_to_the_28", {0x12, 0x10, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0x7F, 0x07, 0x00}},
        {"fill_of_none", {0x12, 0x10, 0x00, 0x00, 0x80, 0x00, 0x07, 0x00}},
        {"bytes_after_the_end", {0x12, 0x10, 0x00, 0x00, 0x00, 0x00}},
        {"frame_of_no_bytes", {0x12, 0x00, 0x00, 0x00, 0x01, 0x00, 0x07, 0x00}},
        {"frame_larger_than_it_is", {0x12, 0x10, 0x00, 0x00, 0x82, 0x20, 0x07, 0x00}},
    };
}

class Damaged : public testing::TestWithParam<Hostile> {};

TEST_P(Damaged, IsReportedWithNoChangePastTheFrame) {
    const Hostile &h = GetParam();
    const Shipped got = shipped(h.stream, Bytes(16, 0));
    EXPECT_TRUE(got.result.failed);
    EXPECT_FALSE(got.result.past_the_frame);
    EXPECT_FALSE(doc_changes(h.stream).has_value());
}
INSTANTIATE_TEST_SUITE_P(Streams, Damaged, testing::ValuesIn(hostile_streams()), ByName());

// A frame's size in the header above the frame a caller holds is the caller's to check (the
// stream above says 16 bytes and the frame has 16, then 48): the decoder keeps to the
// stream's own size, and within it the documented format accepts the change.
TEST(Damaged, TheHeadersSizeBoundsEveryChange) {
    const Bytes s = {0x12, 0x30, 0x00, 0x00, 0x82, 0x20, 0x07, 0x00};
    const Shipped got = shipped(s, Bytes(48, 0));
    EXPECT_FALSE(got.result.failed);
    EXPECT_EQ(got.frame[32], 7);
    EXPECT_EQ(got.frame[33], 7);
    EXPECT_TRUE(doc_changes(s).has_value());
}

// Every real stream cut short at every byte is damage to both decoders.
TEST(Damaged, EveryTruncationIsReported) {
    for (const Pair &p : pairs()) {
        if (p.width * p.height > 300 * 100) continue;
        const Bytes from = layout_bytes_of("pages", p.from, p.width, p.height);
        const Bytes to = layout_bytes_of("pages", p.to, p.width, p.height);
        const Bytes stream = changes_of(from, to, p.width);
        for (std::size_t cut = 0; cut < stream.size(); ++cut) {
            const Bytes part(stream.begin(), stream.begin() + static_cast<long>(cut));
            SCOPED_TRACE(p.name + " cut at " + std::to_string(cut));
            const Shipped got = shipped(part, from);
            ASSERT_TRUE(got.result.failed);
            ASSERT_FALSE(got.result.past_the_frame);
            ASSERT_FALSE(doc_changes(part).has_value());
        }
    }
}

// A few damaged bytes anywhere in real streams: the shipped decoder stays inside the stream
// and the frame, and agrees with the documented format: the same frame, or damage.
TEST(Damaged, FlippedBytesAgreeWithTheDocumentedFormat) {
    std::mt19937 rng(5);
    for (const Pair &p : pairs()) {
        if (p.width * p.height > 300 * 100 || p.name == "same") continue;
        const Bytes from = layout_bytes_of("pages", p.from, p.width, p.height);
        const Bytes to = layout_bytes_of("pages", p.to, p.width, p.height);
        const Bytes stream = changes_of(from, to, p.width);
        for (int round = 0; round < 1500; ++round) {
            Bytes bad = stream;
            for (int k = 0; k < 1 + round % 3; ++k)
                bad[rng() % bad.size()] = static_cast<std::uint8_t>(rng());
            const Shipped got = shipped(bad, from);
            const bool sized = bad[1] == stream[1] && bad[2] == stream[2] && bad[3] == stream[3];
            if (!sized) continue;                   // another frame's size: only the bounds hold
            if (bad[0] == 0x10 || bad[0] == 0x11) { // a picture's stream: no changes
                ASSERT_EQ(got.result.changes, 0u);
                continue;
            }
            ASSERT_FALSE(got.result.past_the_frame) << p.name << " round " << round;
            const auto doc = doc_apply(bad, from);
            ASSERT_EQ(got.result.failed != 0, !doc.has_value())
                << p.name << " round " << round << ": " << testing::PrintToString(bad);
            if (doc) {
                ASSERT_TRUE(got.frame == *doc) << p.name << " round " << round;
            }
        }
    }
}

// What glimtor_unpack_change() adds to a firmware on the ATmega328P (avr-gcc -Os), the figure
// --compress auto counts for an animation: a program that plays a step's changes from flash
// less the same program pulling a frame's bytes.
TEST(ChangesOnAvr, FlashIsWhatAutoCounts) {
    REQUIRE_PROGRAMS("avr-gcc", "avr-size");
    ScratchDir dir;
    const std::string program =
        "#include <avr/io.h>\n#include <avr/pgmspace.h>\n#include \"glimtor_unpack.h\"\n"
        "static const uint8_t s[] PROGMEM = {0x12, 8, 0, 0, 0x81, 0x02, 0x07, 0x00};\n"
        "int main(void) {\n    struct glimtor_unpack u;\n"
        "    glimtor_unpack_begin(&u, s, sizeof s);\n"
        "#ifdef CHANGES\n    uint32_t offset, count;\n"
        "    while (glimtor_unpack_change(&u, &offset, &count)) {\n"
        "        PORTD = (uint8_t)offset;\n"
        "        while (count--) PORTB = glimtor_unpack_next(&u);\n    }\n"
        "#else\n    for (uint16_t i = 0; i < PORTD; ++i) PORTB = glimtor_unpack_next(&u);\n"
        "#endif\n    PORTC = (uint8_t)glimtor_unpack_failed(&u);\n    for (;;) {\n    }\n}\n";
    write_file(dir / "main.c", {program.begin(), program.end()});
    std::size_t text[2] = {0, 0};
    for (int changes = 0; changes < 2; ++changes) {
        std::vector<std::string> cc = {find_program("avr-gcc"),
                                       "-mmcu=atmega328p",
                                       "-Os",
                                       "-std=c99",
                                       "-Wall",
                                       "-Wextra",
                                       "-pedantic",
                                       "-Werror",
                                       "-I",
                                       kSourceDir + "/include",
                                       "main.c",
                                       "-o",
                                       "fw.elf"};
        if (changes) cc.push_back("-DCHANGES");
        const auto built = run_program(cc, dir.path().string());
        ASSERT_EQ(built.status, 0) << built.err;
        const auto size = run_program({find_program("avr-size"), "fw.elf"}, dir.path().string());
        std::istringstream in(size.out.substr(size.out.find('\n') + 1));
        in >> text[changes];
    }
    const std::size_t flash = text[1] - text[0];
    std::printf("glimtor_unpack_change() on the ATmega328P (avr-gcc -Os): %zu bytes of flash\n",
                flash);
    EXPECT_LE(flash, pack::kChangesFlashBytes);
    EXPECT_GE(flash + 16, pack::kChangesFlashBytes);
}

} // namespace
