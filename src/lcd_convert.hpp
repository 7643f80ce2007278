// lcd_convert.hpp - turns the bottom-up bitmap rows in arrayBmp into display order in arrayLCD.
#pragma once

#include <cstdint>

// Fills arrayRotated from arrayBmp, then arrayLCD from arrayRotated.
void convert_1bpp();

// One column byte of the display: bit n is the pixel in column 8 * j + s of row k / 16 + n,
// read from arrayRotated. k is the band offset (128 * display line), mask is 0x80 >> s.
std::uint8_t comp_byte(int k, int j, std::uint8_t mask, int s);
