// bmp_layout.hpp - the sizes of the picture and the module, and the offsets of the BMP layout,
// shared by every glimtor program.
//
// A 128 x 64 picture of 1 bit per pixel, stored as a Windows BMP with a 40-byte info header and
// a two-entry palette, is 14 + 40 + 8 = 62 bytes of headers and 64 rows of 16 bytes: 1086 bytes.
// The module takes it as eight display lines of eight pixel rows, one byte per column.
//
// The layouts other than the module's take any size up to 4096 x 4096; the buffers are sized
// for the largest, whose rows are 512 bytes (already a multiple of the BMP's 4-byte padding).
#pragma once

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

// Any size, for the layouts that take one.
constexpr std::size_t kMinSide = 1;
constexpr std::size_t kMaxSide = 4096;                          // pixels, either way
constexpr std::size_t kMaxRowBytes = kMaxSide / 8;              // 512, top-down and in the BMP
constexpr std::size_t kMaxPixelBytes = kMaxRowBytes * kMaxSide; // 2 MiB
constexpr std::size_t kRowAlign = 4; // a BMP row is padded to a multiple of 4 bytes

// The bytes of one stored row of a 1-bit picture of that width.
constexpr std::size_t stored_row_bytes(std::size_t width) {
    return (width + 8 * kRowAlign - 1) / (8 * kRowAlign) * kRowAlign;
}

// An 8-bit indexed picture, as glimtor-prep writes a grey or three-colour one: a byte a pixel,
// an index into a palette of up to 256 entries.
constexpr std::uint16_t kIndexedBpp = 8;
constexpr std::size_t kMaxPaletteEntries = 256;
constexpr std::size_t kMaxIndexedPixelBytes = kMaxSide * kMaxSide; // 16 MiB
constexpr std::size_t indexed_row_bytes(std::size_t width) {
    return (width + kRowAlign - 1) / kRowAlign * kRowAlign;
}
static_assert(indexed_row_bytes(kMaxSide) * kMaxSide == kMaxIndexedPixelBytes);

// The classic layout: headers and palette, then the rows.
constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;  // the smallest Windows info header
constexpr std::size_t kPaletteEntrySize = 4; // blue, green, red, unused
constexpr std::size_t kPaletteEntries = 2;
constexpr std::size_t kPixelStart = 62;
constexpr std::size_t kBmpSize = kPixelStart + kPixelBytes; // 1086
constexpr std::size_t kLastRowStart = kBmpSize - kRowBytes; // 1070, the top row of the picture
constexpr std::size_t kMaxBmpSize = kPixelStart + kMaxIndexedPixelBytes;

// Little-endian header fields.
constexpr std::size_t kOffSignature = 0;    // 2 bytes, "BM"
constexpr std::size_t kOffFileSize = 2;     // 4 bytes
constexpr std::size_t kOffPixelOffset = 10; // 4 bytes, where the pixel rows start
constexpr std::size_t kOffInfoSize = 14;    // 4 bytes, size of the info header
constexpr std::size_t kOffWidth = 18;       // 4 bytes, signed
constexpr std::size_t kOffHeight = 22;      // 4 bytes, signed, negative when stored top-down
constexpr std::size_t kOffPlanes = 26;      // 2 bytes
constexpr std::size_t kOffBpp = 28;         // 2 bytes, bits per pixel
constexpr std::size_t kOffCompression = 30; // 4 bytes, 0 for uncompressed rows
constexpr std::size_t kOffImageSize = 34;   // 4 bytes, bytes of pixel rows
constexpr std::size_t kOffResolutionX = 38; // 4 bytes, pixels per metre
constexpr std::size_t kOffResolutionY = 42; // 4 bytes
constexpr std::size_t kOffColorsUsed = 46;  // 4 bytes, palette entries, 0 for all of them
static_assert(stored_row_bytes(kWidth) == kRowBytes);
static_assert(kPixelStart ==
              kFileHeaderSize + kInfoHeaderSize + kPaletteEntries * kPaletteEntrySize);

// Field values of the file glimtor-prep writes, which the test fixtures write too.
constexpr std::uint32_t kPixelsPerMetre = 2835; // 72 dpi
constexpr std::uint32_t kWhiteEntry = 0xFFFFFF; // a palette entry's blue, green and red

// The newer Windows info headers, which add a colour space after the 40 bytes.
constexpr std::size_t kInfoHeaderV4Size = 108;
constexpr std::size_t kInfoHeaderV5Size = 124;
constexpr std::size_t kOffColorSpace = 70;            // 4 bytes, in a 108- or 124-byte header
constexpr std::uint32_t kColorSpaceSrgb = 0x73524742; // "sRGB", as a little-endian number

// OS/2's 12-byte info header: 16-bit sizes, then a palette of three-byte entries.
constexpr std::size_t kCoreHeaderSize = 12;
constexpr std::size_t kOffCoreWidth = 18;  // 2 bytes
constexpr std::size_t kOffCoreHeight = 20; // 2 bytes
constexpr std::size_t kOffCorePlanes = 22; // 2 bytes
constexpr std::size_t kOffCoreBpp = 24;    // 2 bytes
constexpr std::size_t kCorePaletteEntrySize = 3;
