// The stream format of --compress: every picture of a table packed and given back exactly, by
// the shipped decoder (glimtor_unpack.h compiled as C99) and by a decoder written here from
// docs/compression.md alone; damaged streams reported, never read past their end (the suite
// runs under AddressSanitizer too); and the sizes on a corpus of screens drawn for the test.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp_fixture.hpp"
#include "file_io.hpp"
#include "layout_oracle.hpp"
#include "pack.hpp"
#include "pack/corpus.hpp"
#include "pack/doc_window.hpp"
#include "pack/hostile.hpp"
#include "pack/packed.hpp"
#include "pack/shipped_unpack.h"
#include "suite.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Dark = std::function<bool(std::size_t, std::size_t)>;

// ---- The format as docs/compression.md states it, decoded whole. ----

struct DocItem {
    enum { zeros, run, literal, replay } type;
    std::size_t count = 0;
    std::size_t data_at = 0; // a literal's bytes, or a run's v
    std::size_t target = 0;  // a replay's item
    std::size_t next = 0;    // the stream offset after the item
};

// The item at offset at, or nothing when the stream ends inside it or a replay points before
// the body.
std::optional<DocItem> doc_item(const Bytes &s, std::size_t at) {
    if (at >= s.size()) return std::nullopt;
    const unsigned c = s[at];
    DocItem item{};
    switch (c >> 6) {
    case 0:
        item = {DocItem::zeros, (c & 63) + 1u, 0, 0, at + 1};
        break;
    case 1:
        item = {DocItem::run, (c & 63) + 1u, at + 1, 0, at + 2};
        break;
    case 2:
        item = {DocItem::literal, (c & 63) + 1u, at + 1, 0, at + 2 + (c & 63)};
        break;
    default: {
        item.type = DocItem::replay;
        item.count = (c & 63) + 2u;
        item.next = at + 2;
        if (item.next > s.size()) return std::nullopt;
        const std::size_t d = s[at + 1];
        if (at < d + 1 + 4) return std::nullopt;
        item.target = at - (d + 1);
    }
    }
    if (item.next > s.size()) return std::nullopt;
    return item;
}

void append_item(const Bytes &s, const DocItem &item, Bytes &out) {
    for (std::size_t i = 0; i < item.count; ++i)
        out.push_back(item.type == DocItem::zeros ? 0
                      : item.type == DocItem::run ? s[item.data_at]
                                                  : s[item.data_at + i]);
}

// The first c bytes that decoding from the item at target gives; a replay met there only
// sends decoding on to its own target.
std::optional<Bytes> doc_replay(const Bytes &s, std::size_t target, std::size_t c) {
    Bytes got;
    std::size_t at = target;
    while (got.size() < c) {
        const auto item = doc_item(s, at);
        if (!item) return std::nullopt;
        if (item->type == DocItem::replay) {
            at = item->target;
            continue;
        }
        append_item(s, *item, got);
        at = item->next;
    }
    got.resize(c);
    return got;
}

std::optional<Bytes> doc_unpack(const Bytes &s) {
    if (s.size() < 4 || s[0] >> 4 != 1) return std::nullopt;
    const std::size_t n = s[1] | s[2] << 8 | s[3] << 16;
    if ((s[0] & 15) == 0) {
        if (s.size() != n + 4) return std::nullopt;
        return Bytes(s.begin() + 4, s.begin() + 4 + static_cast<std::ptrdiff_t>(n));
    }
    if ((s[0] & 15) != 1) return std::nullopt;
    Bytes out;
    std::size_t at = 4;
    while (out.size() < n) {
        const auto item = doc_item(s, at);
        if (!item || out.size() + item->count > n) return std::nullopt;
        if (item->type == DocItem::replay) {
            const auto replayed = doc_replay(s, item->target, item->count);
            if (!replayed) return std::nullopt;
            out.insert(out.end(), replayed->begin(), replayed->end());
        } else {
            append_item(s, *item, out);
        }
        at = item->next;
    }
    if (at != s.size()) return std::nullopt; // bytes after the last item
    return out;
}

// ---- The shipped decoder. ----

struct Shipped {
    Bytes bytes;
    bool failed;
};

// Decodes want bytes from a copy of exactly the stream's bytes on the heap, so that a read past
// its end is one AddressSanitizer sees.
Shipped shipped(const Bytes &stream, std::size_t want) {
    auto copy = std::make_unique<std::uint8_t[]>(stream.size());
    std::copy(stream.begin(), stream.end(), copy.get());
    Shipped got{Bytes(want), false};
    got.failed = shipped_unpack(copy.get(), stream.size(), got.bytes.data(), want) != 0;
    return got;
}

// ---- Pictures. ----

struct Picture {
    std::string name;
    std::size_t width, height;
    Dark dark;
};

Dark noise(unsigned seed, double density) {
    auto bits = std::make_shared<std::vector<bool>>();
    return [bits, seed, density](std::size_t x, std::size_t y) {
        std::mt19937 rng(static_cast<unsigned>(seed ^ (x * 7919u) ^ (y * 104729u)));
        return std::uniform_real_distribution<>(0, 1)(rng) < density;
    };
}

// Text-like: blocks of short strokes on a grid, what a screen of glyphs looks like.
bool glyphs(std::size_t x, std::size_t y) {
    const std::size_t cell = (x / 6) * 31 + (y / 9) * 17;
    const std::size_t gx = x % 6, gy = y % 9;
    if (gx == 5 || gy >= 7) return false;
    return (cell * 2654435761u >> (gx + 5 * (gy % 4))) & 1;
}

std::vector<Picture> pictures() {
    std::vector<Picture> all = {
        {"one_pixel_light", 1, 1, [](auto, auto) { return false; }},
        {"one_pixel_dark", 1, 1, [](auto, auto) { return true; }},
        {"all_light", 128, 64, [](auto, auto) { return false; }},
        {"all_dark", 128, 64, [](auto, auto) { return true; }},
        {"checker", 128, 64, [](std::size_t x, std::size_t y) { return (x + y) % 2 == 0; }},
        {"stripes", 37, 21, [](std::size_t x, std::size_t) { return x % 3 == 0; }},
        {"diagonal", 13, 70, [](std::size_t x, std::size_t y) { return (x + 2 * y) % 11 < 2; }},
        {"frame", 200, 40,
         [](std::size_t x, std::size_t y) { return x == 0 || y == 0 || x == 199 || y == 39; }},
        {"glyphs", 128, 64, glyphs},
        {"noise", 128, 64, noise(1, 0.5)},
        {"sparse_noise", 300, 100, noise(2, 0.03)},
        {"wide_glyphs", 4096, 16, glyphs},
        {"tall_noise", 3, 4096, noise(3, 0.5)},
        {"largest_lines", 4096, 4096,
         [](std::size_t x, std::size_t y) { return x % 1000 == 0 || y % 700 == 3 || x == y; }},
        {"largest_light", 4096, 4096, [](auto, auto) { return false; }},
    };
    const auto splash = read_file(kSourceDir + "/examples/splash.bmp");
    all.push_back({"example_splash", 128, 64, stored_dark_pixels(splash)});
    return all;
}

class RoundTrip : public testing::TestWithParam<Picture> {};

TEST_P(RoundTrip, BothDecodersGiveTheLayoutBack) {
    const Picture &p = GetParam();
    const bool large = p.width * p.height > 1024 * 1024;
    for (const char *layout : {"pages", "rows", "xbm"}) {
        if (large && std::string(layout) == "xbm") continue; // rows' bits reversed: no news
        SCOPED_TRACE(layout);
        const Bytes raw = layout_bytes_of(layout, p.dark, p.width, p.height);
        const Bytes stream = packed(raw);
        EXPECT_LE(stream.size(), raw.size() + 4);
        const Shipped got = shipped(stream, raw.size());
        EXPECT_FALSE(got.failed);
        EXPECT_TRUE(got.bytes == raw) << "the shipped decoder differs";
        const auto doc = doc_unpack(stream);
        ASSERT_TRUE(doc.has_value()) << "the documented format rejects the stream";
        EXPECT_TRUE(*doc == raw) << "the documented format gives other bytes";
        // The items, also where the stored stream was chosen: they decode too.
        if (stream[0] == 0x11) continue;
        const Bytes items = packed_items(raw);
        EXPECT_EQ(items[0], 0x11);
        EXPECT_TRUE(shipped(items, raw.size()).bytes == raw);
        EXPECT_TRUE(doc_unpack(items) == raw);
    }
}
INSTANTIATE_TEST_SUITE_P(Pictures, RoundTrip, testing::ValuesIn(pictures()), ByName());

// The encoder's choices that spare the decoder's time, on every picture: no replay of fewer
// than 6 bytes, and none aimed at a replay whose own item is near enough to aim at instead.
TEST_P(RoundTrip, ReplaysAreLongAndAimedPastReplays) {
    const Picture &p = GetParam();
    if (p.width * p.height > 1024 * 1024) return;
    for (const char *layout : {"pages", "rows"}) {
        SCOPED_TRACE(layout);
        const Bytes items = packed_items(layout_bytes_of(layout, p.dark, p.width, p.height));
        std::size_t replays = 0;
        for (std::size_t at = 4; at < items.size();) {
            const auto item = doc_item(items, at);
            ASSERT_TRUE(item.has_value());
            if (item->type == DocItem::replay) {
                ++replays;
                EXPECT_GE(item->count, 6u) << "the replay at " << at;
                const auto target = doc_item(items, item->target);
                if (target && target->type == DocItem::replay) {
                    EXPECT_GT(at - target->target - 1, 255u)
                        << "the replay at " << at << " could aim at " << target->target;
                }
            }
            at = item->next;
        }
        if (p.name == "sparse_noise") {
            EXPECT_GT(replays, 100u) << "a picture of repeated runs has replays";
        }
    }
}

// What packing must give for pictures whose smallest stream is known.
TEST(Pack, KnownPicturesGiveTheirSmallestStreams) {
    const Bytes light(1024, 0);
    // 16 items of 64 zeros.
    Bytes expected = {0x11, 0x00, 0x04, 0x00};
    expected.insert(expected.end(), 16, 0x3F);
    EXPECT_EQ(packed(light), expected);

    // The documented example: zeros, a run, a literal and a replay that reaches itself.
    const Bytes example = {0,    0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF,
                           0x81, 0x42, 0x81, 0x42, 0x81, 0x42, 0x81, 0x42, 0x81, 0x42};
    EXPECT_EQ(packed(example),
              (Bytes{0x11, 20, 0, 0, 0x05, 0x43, 0xFF, 0x81, 0x81, 0x42, 0xC6, 0x02}));

    // A replay shorter than 6 bytes is not worth the decoder's time: 81 42 twice more is a
    // literal of 6 bytes, not a literal of 2 and a replay of 4 (and then stored, 1 byte less).
    const Bytes short_repeat = {0x81, 0x42, 0x81, 0x42, 0x81, 0x42};
    EXPECT_EQ(packed_items(short_repeat),
              (Bytes{0x11, 6, 0, 0, 0x85, 0x81, 0x42, 0x81, 0x42, 0x81, 0x42}));

    // A replay does not aim at a replay, which would only send decoding on to that one's item:
    // A B A C A (A ten bytes, B and C three) is a literal A B, a replay of A, a literal C and a
    // replay of A that aims at the literal as the first does (d = 19), not at the first replay
    // (d = 5).
    const Bytes a = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA};
    Bytes abaca = a;
    abaca.insert(abaca.end(), {1, 2, 3});
    abaca.insert(abaca.end(), a.begin(), a.end());
    abaca.insert(abaca.end(), {4, 5, 6});
    abaca.insert(abaca.end(), a.begin(), a.end());
    Bytes expected_abaca = {0x11, 36, 0, 0, 0x8C};
    expected_abaca.insert(expected_abaca.end(), abaca.begin(), abaca.begin() + 13);
    expected_abaca.insert(expected_abaca.end(), {0xC8, 13, 0x82, 4, 5, 6, 0xC8, 19});
    EXPECT_EQ(packed(abaca), expected_abaca);

    // Bytes that no item makes smaller are stored, 4 bytes more than they are.
    Bytes noisy(300);
    std::mt19937 rng(7);
    for (auto &b : noisy)
        b = static_cast<std::uint8_t>(rng());
    const Bytes stream = packed(noisy);
    ASSERT_EQ(stream.size(), noisy.size() + 4);
    EXPECT_EQ(stream[0], 0x10);
    EXPECT_EQ(stream[1] | stream[2] << 8, 300);
    EXPECT_TRUE(std::equal(noisy.begin(), noisy.end(), stream.begin() + 4));
}

// ---- Damaged streams. ----

class Damaged : public testing::TestWithParam<Hostile> {};

TEST_P(Damaged, IsReportedWithoutReadingPastTheStream) {
    const Hostile &h = GetParam();
    const Shipped got = shipped(h.stream, h.want);
    EXPECT_TRUE(got.failed);
    // The documented format rejects it too, unless only the asking for too much is wrong.
    if (h.name.rfind("more_asked", 0) != 0) {
        EXPECT_FALSE(doc_unpack(h.stream).has_value());
    }
}
INSTANTIATE_TEST_SUITE_P(Streams, Damaged, testing::ValuesIn(hostile_streams()), ByName());

// Every stream cut short at every byte is reported damaged by both decoders once the
// picture's bytes are asked for, without a read past the cut.
TEST(Damaged, EveryTruncationIsReported) {
    for (const Picture &p : pictures()) {
        if (p.width * p.height > 128 * 64) continue;
        for (const char *layout : {"pages", "rows"}) {
            const Bytes raw = layout_bytes_of(layout, p.dark, p.width, p.height);
            const Bytes stream = packed(raw);
            for (std::size_t cut = 0; cut < stream.size(); ++cut) {
                const Bytes part(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
                SCOPED_TRACE(p.name + " " + layout + " cut at " + std::to_string(cut));
                ASSERT_TRUE(shipped(part, raw.size()).failed);
                ASSERT_FALSE(doc_unpack(part).has_value());
            }
        }
    }
}

// A stream followed by more bytes, stored or items, is damaged: both decoders give the
// picture's bytes and report it once the last one is given, or at the last item.
TEST(Damaged, BytesAfterTheStreamAreReported) {
    for (const Picture &p : pictures()) {
        if (p.width * p.height > 128 * 64) continue;
        for (const char *layout : {"pages", "rows"}) {
            const Bytes raw = layout_bytes_of(layout, p.dark, p.width, p.height);
            for (const Bytes &stream : {packed(raw), packed_items(raw)}) {
                SCOPED_TRACE(p.name + " " + layout + (stream[0] == 0x10 ? " stored" : " items"));
                ASSERT_FALSE(shipped(stream, raw.size()).failed);
                for (const Bytes &more : {Bytes{0x00}, Bytes{0xFF}, Bytes{0x3F, 0x3F}}) {
                    Bytes longer = stream;
                    longer.insert(longer.end(), more.begin(), more.end());
                    ASSERT_TRUE(shipped(longer, raw.size()).failed);
                    ASSERT_FALSE(doc_unpack(longer).has_value());
                }
            }
        }
    }
}

// A few damaged bytes anywhere: the shipped decoder stays inside the stream (the heap copy
// is exactly its size) and agrees with the documented format: the same bytes, or damage.
TEST(Damaged, FlippedBytesStayInsideTheStream) {
    const Bytes raw = layout_bytes_of("pages", glyphs, 128, 64);
    const Bytes stream = packed(raw);
    std::mt19937 rng(11);
    for (int round = 0; round < 3000; ++round) {
        Bytes bad = stream;
        for (int k = 0; k < 1 + round % 3; ++k)
            bad[4 + rng() % (bad.size() - 4)] = static_cast<std::uint8_t>(rng());
        const Shipped got = shipped(bad, raw.size());
        const auto doc = doc_unpack(bad);
        ASSERT_EQ(got.failed, !doc.has_value()) << "round " << round;
        if (doc) {
            ASSERT_TRUE(got.bytes == *doc) << "round " << round;
        }
    }
}

// ---- The window (kind 3), as docs/compression.md states it. ----

// A window method's stream is a window's or a stored one.
std::optional<Bytes> doc_any(const Bytes &s) {
    return !s.empty() && s[0] == 0x13 ? doc_window(s) : doc_unpack(s);
}

Shipped shipped_window(const Bytes &stream, std::size_t want) {
    auto copy = std::make_unique<std::uint8_t[]>(stream.size());
    std::copy(stream.begin(), stream.end(), copy.get());
    Shipped got{Bytes(want), false};
    got.failed = shipped_window_unpack(copy.get(), stream.size(), got.bytes.data(), want) != 0;
    return got;
}

TEST_P(RoundTrip, TheWindowGivesTheLayoutBack) {
    const Picture &p = GetParam();
    const bool large = p.width * p.height > 1024 * 1024;
    for (const char *layout : {"pages", "rows", "xbm"}) {
        if (large && std::string(layout) == "xbm") continue;
        SCOPED_TRACE(layout);
        const Bytes raw = layout_bytes_of(layout, p.dark, p.width, p.height);
        const Bytes stream = packed_window(raw);
        EXPECT_LE(stream.size(), raw.size() + 4);
        const Shipped got = shipped_window(stream, raw.size());
        EXPECT_FALSE(got.failed);
        EXPECT_TRUE(got.bytes == raw) << "the shipped decoder differs";
        const auto doc = doc_any(stream);
        ASSERT_TRUE(doc.has_value()) << "the documented format rejects the stream";
        EXPECT_TRUE(*doc == raw) << "the documented format gives other bytes";
        // The window's items, also where the stored stream was chosen.
        const Bytes items = packed_window_items(raw);
        ASSERT_EQ(items[0], 0x13);
        EXPECT_TRUE(shipped_window(items, raw.size()).bytes == raw);
        EXPECT_TRUE(doc_window(items) == raw);
        // Without GLIMTOR_UNPACK_WINDOW the decoder has no window: the stream is damage.
        EXPECT_TRUE(shipped(items, raw.size()).failed);
        // The window decoder still reads the other kinds.
        EXPECT_TRUE(shipped_window(packed(raw), raw.size()).bytes == raw);
    }
}

TEST(Window, KnownPicturesGiveTheirStreams) {
    // A literal 0x00, then copies from a byte back, 256 bytes at most: 256, 256, 256, 255.
    EXPECT_EQ(packed_window(Bytes(1024, 0)), (Bytes{0x13, 0x00, 0x04, 0x00, 0x1E, 0x00, 0x00, 0xFF,
                                                    0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFE}));
    // The documented example.
    const Bytes example = {0,    0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF,
                           0x81, 0x42, 0x81, 0x42, 0x81, 0x42, 0x81, 0x42, 0x81, 0x42};
    const Bytes stream = {0x13, 20,   0,    0,    0x4A, 0x00, 0x00, 0x04,
                          0xFF, 0x00, 0x02, 0x81, 0x42, 0x01, 0x07};
    EXPECT_EQ(packed_window(example), stream);
    EXPECT_EQ(doc_window(stream), example);
    const Shipped got = shipped_window(stream, example.size());
    EXPECT_FALSE(got.failed);
    EXPECT_EQ(got.bytes, example);
    // Two bytes repeated are two literals: a copy of fewer than three costs as much.
    EXPECT_EQ(packed_window_items({7, 9, 7, 9}), (Bytes{0x13, 4, 0, 0, 0x00, 7, 9, 7, 9}));
    // Bytes the window would not make smaller are stored.
    Bytes noisy(300);
    std::mt19937 rng(7);
    for (auto &b : noisy)
        b = static_cast<std::uint8_t>(rng());
    const Bytes stored = packed_window(noisy);
    ASSERT_EQ(stored.size(), noisy.size() + 4);
    EXPECT_EQ(stored[0], 0x10);
}

// A copy reaches exactly 256 bytes back: once 256 bytes have been given, not before.
TEST(Window, ACopyReachesTheWholeWindowAndNoFurther) {
    for (const std::size_t given : {255u, 256u, 300u}) {
        SCOPED_TRACE(given);
        Bytes raw(given);
        for (std::size_t i = 0; i < given; ++i)
            raw[i] = static_cast<std::uint8_t>(i * 7 + 1);
        Bytes s = {0x13, static_cast<std::uint8_t>(given + 2),
                   static_cast<std::uint8_t>((given + 2) >> 8), 0};
        for (std::size_t i = 0; i < given; ++i) {
            if (i % 8 == 0) s.push_back(0x00);
            s.push_back(raw[i]);
        }
        if (given % 8 == 0) s.push_back(0x00);
        s[s.size() - 1 - (given % 8 == 0 ? 0 : given % 8)] |=
            static_cast<std::uint8_t>(1u << (given % 8));
        s.insert(s.end(), {0xFF, 0x01}); // two bytes from 256 back
        const Shipped got = shipped_window(s, given + 2);
        const auto doc = doc_window(s);
        if (given < 256) {
            EXPECT_TRUE(got.failed);
            EXPECT_FALSE(doc.has_value());
            continue;
        }
        Bytes expected = raw;
        expected.push_back(raw[given - 256]);
        expected.push_back(raw[given - 255]);
        EXPECT_FALSE(got.failed);
        EXPECT_EQ(got.bytes, expected);
        EXPECT_EQ(doc, expected);
    }
}

class DamagedWindow : public testing::TestWithParam<Hostile> {};

TEST_P(DamagedWindow, IsReportedWithoutReadingPastTheStream) {
    const Hostile &h = GetParam();
    const Shipped got = shipped_window(h.stream, h.want);
    EXPECT_TRUE(got.failed);
    if (h.name.rfind("more_asked", 0) != 0) {
        EXPECT_FALSE(doc_window(h.stream).has_value());
    } else {
        EXPECT_TRUE(doc_window(h.stream).has_value());
    }
    // Without the window, any window stream is damage.
    EXPECT_TRUE(shipped(h.stream, h.want).failed);
}
INSTANTIATE_TEST_SUITE_P(Streams, DamagedWindow, testing::ValuesIn(hostile_windows()), ByName());

// Cut at every byte, or followed by more bytes: damage to both decoders.
TEST(DamagedWindow, EveryTruncationAndEveryByteAfterIsReported) {
    for (const Picture &p : pictures()) {
        if (p.width * p.height > 128 * 64) continue;
        for (const char *layout : {"pages", "rows"}) {
            const Bytes raw = layout_bytes_of(layout, p.dark, p.width, p.height);
            for (const Bytes &stream : {packed_window(raw), packed_window_items(raw)}) {
                SCOPED_TRACE(p.name + " " + layout + (stream[0] == 0x10 ? " stored" : " window"));
                for (std::size_t cut = 0; cut < stream.size(); ++cut) {
                    const Bytes part(stream.begin(),
                                     stream.begin() + static_cast<std::ptrdiff_t>(cut));
                    ASSERT_TRUE(shipped_window(part, raw.size()).failed) << "cut at " << cut;
                    ASSERT_FALSE(doc_any(part).has_value()) << "cut at " << cut;
                }
                ASSERT_FALSE(shipped_window(stream, raw.size()).failed);
                for (const Bytes &more : {Bytes{0x00}, Bytes{0xFF}, Bytes{0x00, 0x00}}) {
                    Bytes longer = stream;
                    longer.insert(longer.end(), more.begin(), more.end());
                    ASSERT_TRUE(shipped_window(longer, raw.size()).failed);
                    ASSERT_FALSE(doc_any(longer).has_value());
                }
            }
        }
    }
}

// Damaged bytes anywhere: the shipped decoder stays inside the stream and agrees with the
// documented format, byte for byte or in reporting damage.
TEST(DamagedWindow, FlippedBytesStayInsideTheStream) {
    for (const Dark &dark : {Dark(glyphs), noise(4, 0.1)}) {
        const Bytes raw = layout_bytes_of("pages", dark, 128, 64);
        const Bytes stream = packed_window_items(raw);
        std::mt19937 rng(12);
        for (int round = 0; round < 3000; ++round) {
            Bytes bad = stream;
            for (int k = 0; k < 1 + round % 3; ++k)
                bad[4 + rng() % (bad.size() - 4)] = static_cast<std::uint8_t>(rng());
            const Shipped got = shipped_window(bad, raw.size());
            const auto doc = doc_window(bad);
            ASSERT_EQ(got.failed, !doc.has_value()) << "round " << round;
            if (doc) {
                ASSERT_TRUE(got.bytes == *doc) << "round " << round;
            }
        }
    }
}

// The window takes 256 bytes and a few of state more than the stream's decoder.
TEST(Window, TheStateHoldsTheWindow) {
    EXPECT_GE(shipped_window_state_bytes(), shipped_unpack_state_bytes() + 256);
    EXPECT_LE(shipped_window_state_bytes(), shipped_unpack_state_bytes() + 256 + 16);
}

#ifdef GLIMTOR_PREP_EXE
TEST(Corpus, StreamsAreAtMostHalfTheRawSize) {
    ScratchDir dir;
    const std::vector<CorpusPicture> corpus = draw_corpus(dir.path().string());
    if (corpus.empty()) return; // skipped for want of a tool
    EXPECT_GE(corpus.size(), 14u) << "the corpus list is short";
    struct Total {
        std::size_t raw = 0, packed = 0;
    } totals[2];
    const char *layouts[] = {"pages", "rows"};
    std::size_t window_totals[2] = {0, 0};
    std::printf("%-14s %7s %6s %6s %6s %6s %6s %6s\n", "picture", "size", "pages", "packed",
                "window", "rows", "packed", "window");
    for (const CorpusPicture &p : corpus) {
        std::printf("%-14s %4zux%-3zu", p.name.c_str(), p.width, p.height);
        for (int l = 0; l < 2; ++l) {
            const Bytes raw = layout_bytes_of(layouts[l], p.dark, p.width, p.height);
            const Bytes stream = packed(raw);
            EXPECT_LE(stream.size(), raw.size() + 4) << p.name;
            EXPECT_TRUE(shipped(stream, raw.size()).bytes == raw) << p.name;
            const Bytes window = packed_window(raw);
            EXPECT_TRUE(shipped_window(window, raw.size()).bytes == raw) << p.name;
            EXPECT_TRUE(doc_any(window) == raw) << p.name;
            totals[l].raw += raw.size();
            totals[l].packed += stream.size();
            window_totals[l] += window.size();
            std::printf(" %6zu %6zu %6zu", raw.size(), stream.size(), window.size());
        }
        std::printf("\n");
    }
    for (int l = 0; l < 2; ++l) {
        const double ratio =
            static_cast<double>(totals[l].packed) / static_cast<double>(totals[l].raw);
        std::printf("%s: %zu bytes raw, %zu packed, %.3f of raw\n", layouts[l], totals[l].raw,
                    totals[l].packed, ratio);
        EXPECT_LE(ratio, 0.50) << layouts[l];
        const double window =
            static_cast<double>(window_totals[l]) / static_cast<double>(totals[l].raw);
        std::printf("%s window: %zu bytes, %.3f of raw, %.3f of the stream\n", layouts[l],
                    window_totals[l], window,
                    static_cast<double>(window_totals[l]) / static_cast<double>(totals[l].packed));
        // What the window's RAM buys: a clear margin over the stream, or it is not worth it.
        EXPECT_LE(window_totals[l] * 100, totals[l].packed * 93) << layouts[l];
    }
}
#endif

#ifdef GLIMTOR_PREP_EXE
// bench/pack-sizes.sh on a folder: each picture's raw and stream bytes in every layout, as the
// encoder makes them from the layouts' definitions, the totals, and the decoder's flash.
TEST(Bench, PackSizesPrintsEachPictureAndTheTotals) {
    REQUIRE_PROGRAMS("bash", "env", "awk", "sed");
    ScratchDir dir;
    std::filesystem::create_directory(dir / "pictures");
    const Dark frame = [](std::size_t x, std::size_t y) {
        return x == 0 || y == 0 || x == 127 || y == 63 || (y == 30 && x > 20);
    };
    write_file(dir / "pictures/a.bmp", make_sized_bmp(128, 64, glyphs));
    write_file(dir / "pictures/b.bmp", make_sized_bmp(128, 64, frame));
    const std::string build = std::filesystem::path(kGlimtor).parent_path().string();
    const auto r = must({find_program("env"), "GLIMTOR_BUILD=" + build, find_program("bash"),
                         kSourceDir + "/bench/pack-sizes.sh", dir / "pictures"});
    std::string expected_total = "total           ";
    for (const char *layout : {"pages", "rows", "xbm"}) {
        std::size_t packed_total = 0;
        for (const Dark &dark : {Dark(glyphs), frame})
            packed_total += packed(layout_bytes_of(layout, dark, 128, 64)).size();
        char cell[32];
        std::snprintf(cell, sizeof cell, " %7d %7zu", 2048, packed_total);
        expected_total += cell;
    }
    EXPECT_NE(r.out.find(expected_total + "\n"), std::string::npos) << r.out;
    char first[64];
    std::snprintf(first, sizeof first, "\n%-16s %7d %7zu", "a", 1024,
                  packed(layout_bytes_of("pages", glyphs, 128, 64)).size());
    EXPECT_NE(r.out.find(first), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(": " + std::to_string(pack::kDecoderFlashBytes) + " bytes of flash\n"),
              std::string::npos)
        << r.out;
}
#endif

} // namespace
