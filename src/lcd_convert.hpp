// lcd_convert.hpp - turns the bottom-up bitmap rows in arrayBmp into display order in arrayLCD.
#pragma once

#include <cstddef>
#include <cstdint>

#include "layouts.hpp"

// Fills arrayRotated from arrayBmp, then arrayLCD from arrayRotated: the module's 128 x 64.
void convert_1bpp();

// One column byte of the display: bit n is the pixel in column 8 * j + s of row k / 16 + n,
// read from arrayRotated. k is the band offset (128 * display line), mask is 0x80 >> s.
// Hidden, so that the position-independent library may inline it into convert_1bpp: a symbol
// another shared object could replace is never inlined.
[[gnu::visibility("hidden")]] std::uint8_t comp_byte(int k, int j, std::uint8_t mask, int s);

// Fills arrayRotated from the width x height picture whose rows start at arrayBmp[kPixelStart]
// (bottom-up, each padded to 4 bytes, a stored 0 dark).
void rotate_rows(std::size_t width, std::size_t height);

// Fills arrayLCD from arrayRotated in the layout's order: layout_bytes of them.
void convert_layout(Layout layout, std::size_t width, std::size_t height);

// Fills arrayLCD from the width x height 8-bit picture whose rows start at arrayBmp[kPixelStart]
// (bottom-up, a byte a pixel, rows padded to 4 bytes), each pixel's palette entry through
// arrayInk: the values of a grey layout; or, with planes, two rows planes one after the other,
// the first of each entry's bit 0 and the second of its bit 1. Returns the bytes written.
std::size_t convert_indexed(Layout layout, bool planes, std::size_t width, std::size_t height);
