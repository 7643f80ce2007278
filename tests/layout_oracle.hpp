// layout_oracle.hpp - what the tests expect the programs to produce for a picture's dark
// pixels, worked out here from the definitions and not from the programs' code: the pixels a
// bottom-up 1-bit BMP stores, the bytes each layout holds, and the screen the example firmwares
// print; a three-colour picture's two planes.
//
//     const auto dark = stored_dark_pixels(read_file("splash.bmp"));
//     EXPECT_EQ(bytes, layout_bytes_of("pages", dark, kWidth, kHeight));
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bmp_layout.hpp"
#include "file_io.hpp"

// The dark pixels of a bottom-up 1-bit 128 x 64 BMP as its own header places them: (x, y) from
// the top left, a stored 0 bit dark, whatever the palette says. Read here byte by byte, apart
// from the programs' own header readers.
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

// A three-colour picture's plane of the pixels whose value is tint (values row by row: 0 white,
// 1 black, 2 the colour): a rows plane, bit 7 leftmost, padding 0, a set bit the tint (ink) or,
// for ink 0, every other pixel.
inline std::vector<std::uint8_t> plane_bytes(const std::vector<unsigned> &values, std::size_t w,
                                             std::size_t h, unsigned tint, bool ink) {
    const std::size_t row = (w + 7) / 8;
    std::vector<std::uint8_t> out(row * h, 0);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            if ((values[y * w + x] == tint) == ink)
                out[y * row + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    return out;
}

// Both planes of a three-colour picture, as glimtor's --palette writes them one after the other
// and a set's frame holds them: the black plane, then the colour plane.
inline std::vector<std::uint8_t> three_colour_planes(const std::vector<unsigned> &values,
                                                     std::size_t w, std::size_t h, bool ink) {
    std::vector<std::uint8_t> all = plane_bytes(values, w, h, 1, ink);
    const std::vector<std::uint8_t> colour = plane_bytes(values, w, h, 2, ink);
    all.insert(all.end(), colour.begin(), colour.end());
    return all;
}

// The screen the example firmwares print for these dark pixels: 64 lines of 128 characters,
// '#' dark, '.' light. (glimtor-view's half-block drawing is another thing; its tests spell
// out the text they expect.)
inline std::string firmware_screen(const std::function<bool(std::size_t, std::size_t)> &dark) {
    std::string screen;
    for (std::size_t y = 0; y < kHeight; ++y) {
        for (std::size_t x = 0; x < kWidth; ++x)
            screen += dark(x, y) ? '#' : '.';
        screen += '\n';
    }
    return screen;
}

// The same, straight from a bitmap file's rows.
inline std::string firmware_screen_of(const std::string &bmp_path) {
    return firmware_screen(stored_dark_pixels(read_file(bmp_path)));
}
