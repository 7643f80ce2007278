// The conversion from stored rows to display bytes, checked over all 1024 bytes of arrayLCD.
#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "bmp_fixture.hpp"
#include "buffers.hpp"
#include "lcd_convert.hpp"
#include "suite.hpp"

namespace {

// One picture and the display bytes it must become. The expectations follow one layout: pixel (x,
// y) is bit y % 8 of arrayLCD[y / 8 * 128 + x], with the top row of a band in the lowest bit.
struct ConvertCase {
    const char *name;
    // May be empty: all_light passes nullptr and expects every byte to be 0x00.
    std::function<bool(std::size_t x, std::size_t y)> dark;
    std::function<std::uint8_t(std::size_t i)> expected; // arrayLCD[i]
};

bool pixel(std::size_t x, std::size_t y, std::size_t px, std::size_t py) {
    return x == px && y == py;
}

// Worked example: x = 63, y = 8 is the top row of band 1, so the index is 128 + 63 = 191 and the
// value 0x01; x = 64 lands in the next byte, 192. In the checkerboard an even x is dark on even
// rows, giving bits 0, 2, 4 and 6, or 0x55.
const ConvertCase kCases[] = {
    {"all_light", nullptr, [](std::size_t) { return std::uint8_t{0x00}; }},
    {"all_dark", [](std::size_t, std::size_t) { return true; },
     [](std::size_t) { return std::uint8_t{0xFF}; }},
    {"top_left", [](auto x, auto y) { return pixel(x, y, 0, 0); },
     [](std::size_t i) { return std::uint8_t(i == 0 ? 0x01 : 0); }},
    {"top_right", [](auto x, auto y) { return pixel(x, y, 127, 0); },
     [](std::size_t i) { return std::uint8_t(i == 127 ? 0x01 : 0); }},
    {"bottom_left", [](auto x, auto y) { return pixel(x, y, 0, 63); },
     [](std::size_t i) { return std::uint8_t(i == 896 ? 0x80 : 0); }},
    {"bottom_right", [](auto x, auto y) { return pixel(x, y, 127, 63); },
     [](std::size_t i) { return std::uint8_t(i == 1023 ? 0x80 : 0); }},
    {"x9_y3", [](auto x, auto y) { return pixel(x, y, 9, 3); },
     [](std::size_t i) { return std::uint8_t(i == 9 ? 0x08 : 0); }},
    {"x2_y7_bottom_of_band", [](auto x, auto y) { return pixel(x, y, 2, 7); },
     [](std::size_t i) { return std::uint8_t(i == 2 ? 0x80 : 0); }},
    {"x63_y8_left_of_boundary", [](auto x, auto y) { return pixel(x, y, 63, 8); },
     [](std::size_t i) { return std::uint8_t(i == 191 ? 0x01 : 0); }},
    {"x64_y8_right_of_boundary", [](auto x, auto y) { return pixel(x, y, 64, 8); },
     [](std::size_t i) { return std::uint8_t(i == 192 ? 0x01 : 0); }},
    {"column_5", [](auto x, auto) { return x == 5; },
     [](std::size_t i) { return std::uint8_t(i % 128 == 5 ? 0xFF : 0); }},
    {"row_10", [](auto, auto y) { return y == 10; },
     [](std::size_t i) { return std::uint8_t(i / 128 == 1 ? 0x04 : 0); }},
    {"checkerboard", [](auto x, auto y) { return (x + y) % 2 == 0; },
     [](std::size_t i) { return std::uint8_t(i % 2 == 0 ? 0x55 : 0xAA); }},
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// ConvertCase; without it a failure would dump the struct's raw bytes.
void PrintTo(const ConvertCase &c, std::ostream *os) {
    *os << c.name;
}

class Convert : public testing::TestWithParam<ConvertCase> {};

TEST_P(Convert, FillsEveryDisplayByte) {
    const auto bmp = make_bmp({.dark = GetParam().dark});
    // Must come before the copy, since std::copy does not check how much room arrayBmp has.
    ASSERT_EQ(bmp.size(), kBmpSize);
    std::copy(bmp.begin(), bmp.end(), arrayBmp.begin());
    // No case expects 0x5A, so a skipped byte fails even where the picture is light.
    arrayLCD.fill(0x5A); // every byte must be overwritten

    convert_1bpp();

    // ASSERT stops at the first wrong byte rather than reporting up to 1024 of them.
    for (std::size_t i = 0; i < kLcdSize; ++i)
        ASSERT_EQ(arrayLCD[i], GetParam().expected(i)) << "arrayLCD[" << i << "]";
}

INSTANTIATE_TEST_SUITE_P(Pictures, Convert, testing::ValuesIn(kCases), ByName());

TEST(CompByte, TakesOneColumnOfEightRows) {
    // The buffer is shared, so dark pixels left by an earlier conversion would add bits to the
    // result.
    arrayRotated.fill(0);
    // Column 8 * 3 + 5 = 29 of band 2 (rows 16..23): rows 16, 19 and 23 dark.
    const int k = 2 * static_cast<int>(kBandBytes);
    const int j = 3;
    for (const int n : {0, 3, 7})
        arrayRotated[static_cast<std::size_t>(k + j) + kRowBytes * static_cast<std::size_t>(n)] =
            0x04;
    // Row n of the band becomes bit n: 0x01 + 0x08 + 0x80 = 0x89.
    EXPECT_EQ(comp_byte(k, j, 0x80 >> 5, 5), 0x89);
    EXPECT_EQ(comp_byte(k, j, 0x80 >> 4, 4), 0x00); // the neighbouring column stays empty
}

} // namespace
