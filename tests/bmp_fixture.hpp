// bmp_fixture.hpp - makes BMP files for the tests, so that every fixture states what it is made
// of. One writer, write_bmp, turns a BmpPlan (the header's fields, the palette, where the rows
// go and what each pixel stores) into bytes; the makers below are its presets:
//
//     make_bmp({.info_size = kInfoHeaderV5Size, .dark = dark})   128 x 64, 1 bit, any field
//     make_sized_bmp(100, 50, dark)                              1 bit, any size
//     make_any_bmp({.width = 9, .height = 5, .bpp = 24, ...})    the depths and headers writers use
//     make_os2_bmp(dark)                                         OS/2 1.x's 12-byte header
//
// A 1-bit picture for glimtor stores a 0 bit for a dark pixel, whatever its palette says. The
// fields are written with bytes.hpp's put_le16/put_le32, as the programs write theirs: these
// files are only inputs, and what the tests read back to check a program (layout_oracle.hpp)
// reads bytes by itself; the committed samples pin these writers' bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "bmp_layout.hpp"
#include "bytes.hpp"

using DarkPixels = std::function<bool(std::size_t x, std::size_t y)>; // (0, 0) is the top left

// A colour's blue, green and red bytes at p, as a palette entry and a 24- or 32-bit pixel hold it.
inline void put_colour(std::uint8_t *p, std::uint32_t rgb) {
    constexpr std::size_t kColourBytes = 3;
    for (std::size_t i = 0; i < kColourBytes; ++i)
        p[i] = static_cast<std::uint8_t>(rgb >> (8 * i));
}

// The 14-byte file header: signature, file size, where the rows start.
inline void put_file_header(std::vector<std::uint8_t> &b, std::uint32_t pixel_offset) {
    b[kOffSignature] = 'B';
    b[kOffSignature + 1] = 'M';
    put_le32(&b[kOffFileSize], static_cast<std::uint32_t>(b.size()));
    put_le32(&b[kOffPixelOffset], pixel_offset);
}

// Everything a BMP file is made of. The header's fields are written as given, even where they
// disagree with the rows (a fixture of a lying header says so here); the rows are `width` x
// `height` pixels of `bpp` bits, each holding pixel(x, y): a palette index, or for 24 and 32
// bits a 0xRRGGBB colour.
struct BmpPlan {
    std::size_t info_size = kInfoHeaderSize; // kCoreHeaderSize: OS/2 1.x, 16-bit fields
    std::int64_t width_field = 0, height_field = 0;
    std::uint16_t planes = 1, bpp_field = 1;
    std::uint32_t compression = 0;
    std::optional<std::uint32_t> image_size, colors_used; // left 0 when not given
    bool resolution = false;                              // 72 dpi, else 0
    std::vector<std::uint32_t> palette;                   // 0xRRGGBB entries
    std::optional<std::uint32_t> pixel_offset;            // default: right after the palette
    std::optional<std::size_t> rows_at; // where the rows go; default: after the palette, or at
                                        // the offset field if that is further on
    std::size_t width = 0, height = 0;
    unsigned bpp = 1;
    bool top_down = false;
    std::function<std::uint32_t(std::size_t x, std::size_t y)> pixel;
};

inline std::vector<std::uint8_t> write_bmp(const BmpPlan &p) {
    const bool core = p.info_size == kCoreHeaderSize;
    const std::size_t entry_size = core ? kCorePaletteEntrySize : kPaletteEntrySize;
    const std::size_t palette = kFileHeaderSize + p.info_size;
    const std::size_t natural = palette + p.palette.size() * entry_size;
    const std::uint32_t field = p.pixel_offset.value_or(static_cast<std::uint32_t>(natural));
    const std::size_t rows = p.rows_at.value_or(std::max<std::size_t>(field, natural));
    const std::size_t stride = (p.width * p.bpp + 31) / 32 * 4;
    std::vector<std::uint8_t> b(rows + stride * p.height, 0);

    put_file_header(b, field);
    put_le32(&b[kOffInfoSize], static_cast<std::uint32_t>(p.info_size));
    if (core) {
        put_le16(&b[kOffCoreWidth], static_cast<std::uint32_t>(p.width_field));
        put_le16(&b[kOffCoreHeight], static_cast<std::uint32_t>(p.height_field));
        put_le16(&b[kOffCorePlanes], p.planes);
        put_le16(&b[kOffCoreBpp], p.bpp_field);
    } else {
        put_le32(&b[kOffWidth], static_cast<std::uint32_t>(p.width_field));
        put_le32(&b[kOffHeight], static_cast<std::uint32_t>(p.height_field));
        put_le16(&b[kOffPlanes], p.planes);
        put_le16(&b[kOffBpp], p.bpp_field);
        put_le32(&b[kOffCompression], p.compression);
        put_le32(&b[kOffImageSize], p.image_size.value_or(0));
        if (p.resolution) {
            put_le32(&b[kOffResolutionX], kPixelsPerMetre);
            put_le32(&b[kOffResolutionY], kPixelsPerMetre);
        }
        put_le32(&b[kOffColorsUsed], p.colors_used.value_or(0));
        if (p.info_size >= kInfoHeaderV4Size) put_le32(&b[kOffColorSpace], kColorSpaceSrgb);
    }
    for (std::size_t i = 0; i < p.palette.size(); ++i)
        put_colour(&b[palette + i * entry_size], p.palette[i]);

    for (std::size_t y = 0; y < p.height; ++y) {
        std::uint8_t *row = &b[rows + (p.top_down ? y : p.height - 1 - y) * stride];
        for (std::size_t x = 0; x < p.width; ++x) {
            const std::uint32_t v = p.pixel(x, y);
            if (p.bpp >= 24) { // a 32-bit pixel's fourth byte stays 0
                put_colour(row + x * p.bpp / 8, v);
            } else {
                const std::size_t bit = x * p.bpp;
                const unsigned shift = 8 - p.bpp - static_cast<unsigned>(bit % 8);
                row[bit / 8] = static_cast<std::uint8_t>(row[bit / 8] | v << shift);
            }
        }
    }
    return b;
}

// A 128 x 64, 1-bit BMP with chosen dark pixels, info header size and header fields: the
// header, a black-then-white palette, 64 rows bottom-up, 0 bit = dark. The rows stay 128 x 64
// 1-bit rows whatever width, height or depth the fields claim.
struct BmpFields {
    std::uint32_t info_size = kInfoHeaderSize; // or kInfoHeaderV4Size / V5Size, as newer editors
    std::int32_t width = static_cast<std::int32_t>(kWidth);
    std::int32_t height = static_cast<std::int32_t>(kHeight);
    std::uint16_t planes = 1;
    std::uint16_t bpp = 1;
    std::uint32_t compression = 0;
    std::uint32_t colors_used = 2;             // 1 leaves a one-entry palette
    bool light_first = false;                  // the palette lists white, then black
    std::optional<std::uint32_t> pixel_offset; // the field; default: right after the palette
    std::optional<std::size_t> rows_at;        // where the rows really go; default: the field,
                                               // or after the palette if the field is smaller
    DarkPixels dark;
};

// The stored bit of a 1-bit picture for glimtor: 0 for dark, 1 for light.
inline std::function<std::uint32_t(std::size_t, std::size_t)> light_bits(DarkPixels dark) {
    return [dark = std::move(dark)](std::size_t x, std::size_t y) -> std::uint32_t {
        return !dark || !dark(x, y) ? 1 : 0;
    };
}

inline std::vector<std::uint8_t> make_bmp(const BmpFields &fields = {}) {
    std::vector<std::uint32_t> palette = {0};
    if (fields.colors_used != 1)
        palette = fields.light_first ? std::vector<std::uint32_t>{kWhiteEntry, 0}
                                     : std::vector<std::uint32_t>{0, kWhiteEntry};
    return write_bmp({.info_size = fields.info_size,
                      .width_field = fields.width,
                      .height_field = fields.height,
                      .planes = fields.planes,
                      .bpp_field = fields.bpp,
                      .compression = fields.compression,
                      .image_size = kPixelBytes,
                      .colors_used = fields.colors_used,
                      .resolution = true,
                      .palette = palette,
                      .pixel_offset = fields.pixel_offset,
                      .rows_at = fields.rows_at,
                      .width = kWidth,
                      .height = kHeight,
                      .pixel = light_bits(fields.dark)});
}

// A bottom-up 1-bit BMP of any size: 40-byte info header, black-then-white palette, rows
// padded to 4 bytes with 0 bits (which a reader that does not stop at the width takes for dark).
inline std::vector<std::uint8_t> make_sized_bmp(std::size_t width, std::size_t height,
                                                const DarkPixels &dark) {
    return write_bmp({.width_field = static_cast<std::int64_t>(width),
                      .height_field = static_cast<std::int64_t>(height),
                      .image_size = static_cast<std::uint32_t>(stored_row_bytes(width) * height),
                      .colors_used = kPaletteEntries,
                      .palette = {0, kWhiteEntry},
                      .width = width,
                      .height = height,
                      .pixel = light_bits(dark)});
}

// An OS/2 1.x picture of 128 x 64: 12-byte info header with 16-bit sizes, three-byte palette
// entries, black then white.
inline std::vector<std::uint8_t> make_os2_bmp(const DarkPixels &dark) {
    return write_bmp({.info_size = kCoreHeaderSize,
                      .width_field = kWidth,
                      .height_field = kHeight,
                      .palette = {0, kWhiteEntry},
                      .width = kWidth,
                      .height = kHeight,
                      .pixel = light_bits(dark)});
}

// A BMP of any size, depth and header that common writers use, for the readers of any BMP
// (glimtor-prep): bpp 1, 4, 8 (palette), 24 or 32 (blue, green, red, unused); rows bottom-up or
// top-down; the Windows 40-byte header, OS/2 1.x's 12-byte one (16-bit sizes, 3-byte palette
// entries) or OS/2 2.x's 64-byte one. The palette puts black and white at entries other than
// 0 and 1 among greys (white first for 1 bit), so a reader that misplaces it shows.
enum class BmpHeader { windows, os2_core, os2_64 };
struct AnyBmp {
    std::size_t width = 0, height = 0;
    int bpp = 1;
    bool top_down = false;
    BmpHeader header = BmpHeader::windows;
    DarkPixels dark;
};

inline std::vector<std::uint8_t> make_any_bmp(const AnyBmp &a) {
    constexpr std::size_t kOs2InfoSize = 64;
    constexpr std::uint32_t kGreyStep = 0x252525; // entries other than black and white: greys
    const auto bpp = static_cast<unsigned>(a.bpp);
    const std::size_t entries = bpp <= 8 ? std::size_t{1} << bpp : 0;
    const std::size_t black = entries > 2 ? entries - 2 : 1, white = entries > 2 ? 3 : 0;
    std::vector<std::uint32_t> palette;
    for (std::size_t i = 0; i < entries; ++i)
        palette.push_back(i == black   ? 0
                          : i == white ? kWhiteEntry
                                       : kGreyStep * static_cast<std::uint32_t>(i % 7));
    const bool core = a.header == BmpHeader::os2_core;
    const auto height = static_cast<std::int64_t>(a.height);
    return write_bmp({.info_size = core                            ? kCoreHeaderSize
                                   : a.header == BmpHeader::os2_64 ? kOs2InfoSize
                                                                   : kInfoHeaderSize,
                      .width_field = static_cast<std::int64_t>(a.width),
                      .height_field = a.top_down ? -height : height,
                      .bpp_field = static_cast<std::uint16_t>(bpp),
                      .colors_used = static_cast<std::uint32_t>(entries),
                      .palette = palette,
                      .width = a.width,
                      .height = a.height,
                      .bpp = bpp,
                      .top_down = a.top_down,
                      .pixel = [&](std::size_t x, std::size_t y) -> std::uint32_t {
                          const bool d = a.dark(x, y);
                          if (entries == 0) return d ? 0 : kWhiteEntry;
                          return static_cast<std::uint32_t>(d ? black : white);
                      }});
}
