// bmp_fixture.hpp - makes 128 x 64, 1-bit BMP files for the tests, with chosen dark pixels,
// info header size and header fields, so every fixture states what it is made of; the bytes
// each layout holds for a picture; and the plain file reading and writing that the tests share.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bmp_layout.hpp"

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
    std::function<bool(std::size_t x, std::size_t y)> dark; // (0, 0) is the top-left pixel
};

inline void put_le(std::vector<std::uint8_t> &b, std::size_t off, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        b[off + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The 14-byte file header: signature, file size, where the rows start.
inline void put_file_header(std::vector<std::uint8_t> &b, std::uint32_t pixel_offset) {
    b[kOffSignature] = 'B';
    b[kOffSignature + 1] = 'M';
    put_le(b, kOffFileSize, b.size(), 4);
    put_le(b, kOffPixelOffset, pixel_offset, 4);
}

// The bytes of the file: header, black-then-white palette, 64 rows bottom-up, 0 bit = dark.
inline std::vector<std::uint8_t> make_bmp(const BmpFields &fields = {}) {
    const std::size_t entries = fields.colors_used == 1 ? 1 : kPaletteEntries;
    const std::size_t natural = kFileHeaderSize + fields.info_size + entries * kPaletteEntrySize;
    const std::uint32_t field = fields.pixel_offset.value_or(static_cast<std::uint32_t>(natural));
    const std::size_t rows = fields.rows_at.value_or(std::max<std::size_t>(field, natural));
    std::vector<std::uint8_t> b(rows + kPixelBytes, 0);

    put_file_header(b, field);
    put_le(b, kOffInfoSize, fields.info_size, 4);
    put_le(b, kOffWidth, static_cast<std::uint32_t>(fields.width), 4);
    put_le(b, kOffHeight, static_cast<std::uint32_t>(fields.height), 4);
    put_le(b, kOffPlanes, fields.planes, 2);
    put_le(b, kOffBpp, fields.bpp, 2);
    put_le(b, kOffCompression, fields.compression, 4);
    put_le(b, kOffImageSize, kPixelBytes, 4);
    put_le(b, kOffResolutionX, kPixelsPerMetre, 4);
    put_le(b, kOffResolutionY, kPixelsPerMetre, 4);
    put_le(b, kOffColorsUsed, fields.colors_used, 4);
    if (fields.info_size >= kInfoHeaderV4Size) put_le(b, kOffColorSpace, kColorSpaceSrgb, 4);
    const std::size_t palette = kFileHeaderSize + fields.info_size;
    if (entries == kPaletteEntries) // entry 0 black, entry 1 white, or the other way round
        put_le(b, palette + (fields.light_first ? 0 : kPaletteEntrySize), kWhiteEntry, 4);

    for (std::size_t y = 0; y < kHeight; ++y) {
        std::uint8_t *row = &b[rows + (kHeight - 1 - y) * kRowBytes];
        for (std::size_t x = 0; x < kWidth; ++x)
            if (!fields.dark || !fields.dark(x, y))
                row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | 0x80 >> (x % 8));
    }
    return b;
}

// A bottom-up 1-bit BMP of any size: 40-byte info header, black-then-white palette, rows
// padded to 4 bytes with 0 bits (which a reader that does not stop at the width takes for dark).
inline std::vector<std::uint8_t>
make_sized_bmp(std::size_t width, std::size_t height,
               const std::function<bool(std::size_t x, std::size_t y)> &dark) {
    const std::size_t stride = (width + 31) / 32 * 4;
    std::vector<std::uint8_t> b(kPixelStart + stride * height, 0);
    put_file_header(b, kPixelStart);
    put_le(b, kOffInfoSize, kInfoHeaderSize, 4);
    put_le(b, kOffWidth, width, 4);
    put_le(b, kOffHeight, height, 4);
    put_le(b, kOffPlanes, 1, 2);
    put_le(b, kOffBpp, 1, 2);
    put_le(b, kOffImageSize, stride * height, 4);
    put_le(b, kOffColorsUsed, kPaletteEntries, 4);
    put_le(b, kFileHeaderSize + kInfoHeaderSize + kPaletteEntrySize, kWhiteEntry, 4);
    for (std::size_t y = 0; y < height; ++y) {
        std::uint8_t *row = &b[kPixelStart + (height - 1 - y) * stride];
        for (std::size_t x = 0; x < width; ++x)
            if (!dark(x, y)) row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | 0x80 >> (x % 8));
    }
    return b;
}

// The dark pixels of a bottom-up 1-bit BMP as its own header places them: (x, y) from the top
// left, a stored 0 bit dark, whatever the palette says.
inline std::function<bool(std::size_t, std::size_t)>
stored_dark_pixels(const std::vector<std::uint8_t> &b) {
    std::uint32_t rows = 0;
    for (int i = 3; i >= 0; --i)
        rows = rows << 8 | b.at(kOffPixelOffset + static_cast<std::size_t>(i));
    if (b.size() < std::size_t{rows} + kPixelBytes) throw std::runtime_error("short BMP");
    return [b, rows](std::size_t x, std::size_t y) {
        return !(b[rows + (kHeight - 1 - y) * kRowBytes + x / 8] >> (7 - x % 8) & 1);
    };
}

// What the module's two controllers are loaded with for these dark pixels: for each half,
// eight display lines of 64 column bytes, bit 0 the line's top pixel, a set bit dark.
inline std::array<std::vector<std::uint8_t>, 2>
display_bytes(const std::function<bool(std::size_t, std::size_t)> &dark) {
    std::array<std::vector<std::uint8_t>, 2> halves;
    for (std::size_t half = 0; half < 2; ++half)
        for (std::size_t line = 0; line < kLines; ++line)
            for (std::size_t column = 0; column < kHalfWidth; ++column) {
                unsigned byte = 0;
                for (unsigned bit = 0; bit < kBandRows; ++bit)
                    if (dark(half * kHalfWidth + column, line * kBandRows + bit)) byte |= 1u << bit;
                halves[half].push_back(static_cast<std::uint8_t>(byte));
            }
    return halves;
}

// What a layout holds for the dark pixels of a width x height picture, written from the
// layouts' definitions as displays and libraries document them: a set bit dark, padding bits 0.
inline std::vector<std::uint8_t>
layout_bytes_of(const std::string &layout,
                const std::function<bool(std::size_t, std::size_t)> &dark, std::size_t width,
                std::size_t height) {
    std::vector<std::uint8_t> out;
    if (layout == "pages") { // byte p * W + x: column x of page p, bit n row 8p + n
        for (std::size_t page = 0; page < (height + 7) / 8; ++page)
            for (std::size_t x = 0; x < width; ++x) {
                unsigned v = 0;
                for (unsigned n = 0; n < 8; ++n)
                    if (page * 8 + n < height && dark(x, page * 8 + n)) v |= 1u << n;
                out.push_back(static_cast<std::uint8_t>(v));
            }
    } else if (layout == "xbm" || layout == "rows") { // rows top down, whole bytes a row
        for (std::size_t y = 0; y < height; ++y)
            for (std::size_t b = 0; b < (width + 7) / 8; ++b) {
                unsigned v = 0;
                for (unsigned i = 0; i < 8; ++i)
                    if (b * 8 + i < width && dark(b * 8 + i, y))
                        v |= layout == "xbm" ? 1u << i : 0x80u >> i;
                out.push_back(static_cast<std::uint8_t>(v));
            }
    } else if (layout == "st7920") { // line y: row y, then row y + 32, bit 7 leftmost
        for (std::size_t line = 0; line < 32; ++line)
            for (std::size_t y : {line, line + 32})
                for (std::size_t b = 0; b < 16; ++b) {
                    unsigned v = 0;
                    for (unsigned i = 0; i < 8; ++i)
                        if (dark(b * 8 + i, y)) v |= 0x80u >> i;
                    out.push_back(static_cast<std::uint8_t>(v));
                }
    } else { // halves: the left half's bytes, then the right's
        const auto halves = display_bytes(dark);
        out = halves[0];
        out.insert(out.end(), halves[1].begin(), halves[1].end());
    }
    return out;
}

inline void write_file(const std::string &path, const std::vector<std::uint8_t> &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f || (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) ||
        std::fclose(f))
        throw std::runtime_error("cannot write " + path);
}

inline std::vector<std::uint8_t> read_file(const std::string &path) {
    std::vector<std::uint8_t> bytes;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot read " + path);
    std::uint8_t buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return bytes;
}

inline std::string read_text(const std::string &path) {
    const auto bytes = read_file(path);
    return {bytes.begin(), bytes.end()};
}

// The screen the example firmwares print for these dark pixels: 64 lines of 128 characters,
// '#' dark, '.' light.
inline std::string screen_text(const std::function<bool(std::size_t, std::size_t)> &dark) {
    std::string screen;
    for (std::size_t y = 0; y < kHeight; ++y) {
        for (std::size_t x = 0; x < kWidth; ++x)
            screen += dark(x, y) ? '#' : '.';
        screen += '\n';
    }
    return screen;
}

// The same, straight from a bitmap file's rows.
inline std::string screen_of(const std::string &bmp_path) {
    return screen_text(stored_dark_pixels(read_file(bmp_path)));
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
    std::function<bool(std::size_t x, std::size_t y)> dark;
};

inline std::vector<std::uint8_t> make_any_bmp(const AnyBmp &a) {
    constexpr std::size_t kCoreInfoSize = 12, kOs2InfoSize = 64, kCoreEntrySize = 3;
    constexpr std::uint32_t kGreyStep = 0x252525; // entries other than black and white: greys
    const bool core = a.header == BmpHeader::os2_core;
    const std::size_t info = core                            ? kCoreInfoSize
                             : a.header == BmpHeader::os2_64 ? kOs2InfoSize
                                                             : kInfoHeaderSize;
    const std::size_t entries = a.bpp <= 8 ? std::size_t{1} << a.bpp : 0;
    const std::size_t entry_size = core ? kCoreEntrySize : kPaletteEntrySize;
    const std::size_t black = entries > 2 ? entries - 2 : 1, white = entries > 2 ? 3 : 0;
    const std::size_t offset = kFileHeaderSize + info + entries * entry_size;
    const std::size_t stride = (a.width * static_cast<std::size_t>(a.bpp) + 31) / 32 * 4;
    std::vector<std::uint8_t> b(offset + stride * a.height, 0);
    put_file_header(b, static_cast<std::uint32_t>(offset));
    put_le(b, kOffInfoSize, info, 4);
    const auto height = static_cast<std::int64_t>(a.height) * (a.top_down ? -1 : 1);
    if (core) {
        put_le(b, kOffWidth, a.width, 2);
        put_le(b, kOffWidth + 2, static_cast<std::uint64_t>(height), 2);
        put_le(b, kOffWidth + 4, 1, 2); // planes
        put_le(b, kOffWidth + 6, static_cast<std::uint64_t>(a.bpp), 2);
    } else {
        put_le(b, kOffWidth, a.width, 4);
        put_le(b, kOffHeight, static_cast<std::uint64_t>(height), 4);
        put_le(b, kOffPlanes, 1, 2);
        put_le(b, kOffBpp, static_cast<std::uint64_t>(a.bpp), 2);
        put_le(b, kOffColorsUsed, entries, 4);
    }
    for (std::size_t i = 0; i < entries; ++i) {
        const std::uint32_t colour = i == black   ? 0
                                     : i == white ? kWhiteEntry
                                                  : kGreyStep * static_cast<std::uint32_t>(i % 7);
        put_le(b, kFileHeaderSize + info + i * entry_size, colour,
               static_cast<int>(kCoreEntrySize));
    }
    for (std::size_t y = 0; y < a.height; ++y) {
        std::uint8_t *row = &b[offset + (a.top_down ? y : a.height - 1 - y) * stride];
        for (std::size_t x = 0; x < a.width; ++x) {
            const bool d = a.dark(x, y);
            if (a.bpp >= 24) {
                std::fill_n(row + x * static_cast<std::size_t>(a.bpp / 8), 3, d ? 0 : 0xFF);
            } else {
                const auto index = static_cast<unsigned>(d ? black : white);
                const std::size_t bit = x * static_cast<std::size_t>(a.bpp);
                const unsigned shift = 8 - static_cast<unsigned>(a.bpp) - bit % 8;
                row[bit / 8] = static_cast<std::uint8_t>(row[bit / 8] | index << shift);
            }
        }
    }
    return b;
}
