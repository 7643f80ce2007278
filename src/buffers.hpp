// buffers.hpp - the three global byte buffers that carry one picture through glimtor.
//
// arrayBmp     the 62 header bytes of the input file, then its 1024 bytes of pixel rows
// arrayRotated the picture top-down, one bit per pixel, a set bit is a dark pixel
// arrayLCD     the picture in display order: 128 * display line + column, bit 0 at the top
#pragma once

#include <array>
#include <cstdint>

#include "bmp_layout.hpp"

extern std::array<std::uint8_t, kBmpSize> arrayBmp;
extern std::array<std::uint8_t, kPixelBytes> arrayRotated;
extern std::array<std::uint8_t, kLcdSize> arrayLCD;
