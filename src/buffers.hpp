// buffers.hpp - the three global byte buffers that carry one picture through glimtor,
// and the sizes and offsets of the bitmap layout they hold.
//
// arrayBmp     the 62 header bytes of the input file, then its 1024 bytes of pixel rows
// arrayRotated the picture top-down, one bit per pixel, a set bit is a dark pixel
// arrayLCD     the picture in display order: 128 * display line + column, bit 0 at the top
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The picture and the module.
constexpr std::size_t kWidth = 128;                       // pixels per row
constexpr std::size_t kHeight = 64;                       // pixel rows
constexpr std::size_t kRowBytes = 16;                     // bytes per stored row, 8 pixels each
constexpr std::size_t kBandRows = 8;                      // pixel rows per display line
constexpr std::size_t kLines = 8;                         // display lines
constexpr std::size_t kHalfWidth = 64;                    // columns driven by one controller
constexpr std::size_t kPixelBytes = kRowBytes * kHeight;  // 1024
constexpr std::size_t kBandBytes = kRowBytes * kBandRows; // 128, one display line of rows
constexpr std::size_t kLcdSize = kWidth * kLines;         // 1024
constexpr std::size_t kHalfSize = kHalfWidth * kLines;    // 512 values per generated array

// A 1-bit BMP with a 40-byte info header and a two-entry palette: 14 + 40 + 8 = 62 bytes
// before the rows, 62 + 1024 = 1086 bytes in all.
constexpr std::size_t kPixelStart = 62;
constexpr std::size_t kBmpSize = kPixelStart + kPixelBytes; // 1086
constexpr std::size_t kLastRowStart = kBmpSize - kRowBytes; // 1070, the top row of the picture

// Little-endian header fields of the BMP layout.
constexpr std::size_t kOffPixelOffset = 10; // 4 bytes, where the pixel rows start
constexpr std::size_t kOffInfoSize = 14;    // 4 bytes, size of the info header
constexpr std::size_t kOffWidth = 18;       // 4 bytes, signed
constexpr std::size_t kOffHeight = 22;      // 4 bytes, signed, negative when stored top-down
constexpr std::size_t kOffPlanes = 26;      // 2 bytes
constexpr std::size_t kOffBpp = 28;         // 2 bytes, bits per pixel
constexpr std::size_t kOffCompression = 30; // 4 bytes, 0 for uncompressed rows

extern std::array<std::uint8_t, kBmpSize> arrayBmp;
extern std::array<std::uint8_t, kPixelBytes> arrayRotated;
extern std::array<std::uint8_t, kLcdSize> arrayLCD;
