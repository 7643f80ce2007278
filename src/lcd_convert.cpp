// lcd_convert.cpp - the conversion from BMP rows to the display's column bytes.
//
// A BMP stores its rows bottom-up, 8 pixels a byte, leftmost pixel in the top bit, and a 0 bit
// for the first palette colour (black in the usual palette). The module takes bands of 8 rows,
// one byte per column, top pixel in bit 0, a set bit for a dark pixel.
#include "lcd_convert.hpp"

#include "buffers.hpp"

// Both loops are unrolled so that, once comp_byte is inlined into convert_1bpp, every shift is
// by a constant: that halves the time of a conversion.
std::uint8_t comp_byte(int k, int j, std::uint8_t mask, int s) {
    const std::uint8_t *column = &arrayRotated[static_cast<std::size_t>(k + j)];
    std::uint8_t result = 0;
#pragma GCC unroll 8
    for (std::size_t n = 0; n < kBandRows; ++n) {
        const unsigned bit = column[kRowBytes * n] & mask;
        // Move the selected pixel to bit 7, then down to bit n.
        result |= static_cast<std::uint8_t>(((bit << s) & 0xFFu) >> (7 - n));
    }
    return result;
}

void convert_1bpp() {
    // Top row first, and a stored 0 becomes a dark (set) pixel.
    for (std::size_t i = 0; i < kPixelBytes; i += kRowBytes)
        for (std::size_t j = 0; j < kRowBytes; ++j)
            arrayRotated[i + j] = static_cast<std::uint8_t>(~arrayBmp[kLastRowStart - i + j]);

    int k = 0;
    int j = 0;
    for (std::size_t i = 0; i < kLcdSize; i += 8) {
#pragma GCC unroll 8
        for (int f = 0; f < 8; ++f)
            arrayLCD[i + static_cast<std::size_t>(f)] =
                comp_byte(k, j, static_cast<std::uint8_t>(0x80 >> f), f);
        if (++j == static_cast<int>(kRowBytes)) {
            j = 0;
            k += static_cast<int>(kBandBytes);
        }
    }
}
