// buffers.hpp - the global byte buffers that carry one picture through glimtor.
//
// arrayBmp     the 62 header bytes of the input file, then its pixel rows (1024 bytes for the
//              module's 128 x 64; a byte a pixel for an 8-bit picture)
// arrayRotated the picture top-down, one bit per pixel, a set bit is a dark pixel; rows of
//              ceil(width / 8) bytes, leftmost pixel in bit 7, padding bits clear
// arrayLCD     the picture in the layout's order; for the module 128 * display line + column,
//              bit 0 at the top
// arrayPacked  with --compress, arrayLCD's bytes as a stream (pack.hpp), at most 4 bytes more
// arrayInk     for an 8-bit picture, what each palette entry becomes: a grey layout's value, or
//              with a palette bit 0 for the black plane and bit 1 for the colour plane, each
//              already as --ink wants it
//
// Each is sized for the largest picture, 4096 x 4096.
#pragma once

#include <array>
#include <cstdint>

#include "bmp_layout.hpp"
#include "layouts.hpp"

// The most bytes a layout holds: grey4 at 4096 x 4096, or two planes of 2 MiB.
constexpr std::size_t kMaxLayoutBytes = layout_bytes(Layout::grey4, kMaxSide, kMaxSide);
static_assert(kMaxLayoutBytes >= 2 * kMaxPixelBytes);

extern std::array<std::uint8_t, kMaxBmpSize> arrayBmp;
extern std::array<std::uint8_t, kMaxPixelBytes> arrayRotated;
extern std::array<std::uint8_t, kMaxLayoutBytes> arrayLCD;
extern std::array<std::uint8_t, kMaxPaletteEntries> arrayInk;
constexpr std::size_t kMaxPackedBytes = kMaxPixelBytes + 4; // a stored stream's header
extern std::array<std::uint8_t, kMaxPackedBytes> arrayPacked;
