// gif_fixture.hpp - writes GIF files for the tests byte by byte, so that every block a reader
// meets is one the test chose: the logical screen and its global palette, the NETSCAPE2.0 loop
// count (or none), and for each frame its graphic control (disposal, delay, transparent index),
// its rectangle, local palette, interlacing and pixels. The pixels are LZW codes that are all
// literals, a clear code before the table would grow a code wider, which every decoder reads.
//
//     GifSpec gif = {.width = 16, .height = 8, .palette = {kWhite, kBlack}, .loops = 0};
//     gif.frames.push_back({.width = 16, .height = 8, .pixels = indices, .delay = 10});
//     write_file(path, make_gif(gif));
//
// The pieces (gif_frame_blocks) let a test cut a file inside any block.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using Rgb = std::array<std::uint8_t, 3>;
inline constexpr Rgb kWhite = {255, 255, 255}, kBlack = {0, 0, 0};

struct GifFrameSpec {
    std::size_t left = 0, top = 0, width = 0, height = 0;
    std::vector<std::uint8_t> pixels; // palette indices, row by row from the top
    std::vector<Rgb> palette;         // a local palette; empty: the global one
    bool interlaced = false;
    bool control = true;  // a graphic control extension before the frame
    int disposal = 0;     // 0, 1 none, 2 background, 3 previous
    unsigned delay = 0;   // hundredths of a second
    int transparent = -1; // an index, or none
};

struct GifSpec {
    std::size_t width = 0, height = 0;
    std::vector<Rgb> palette;      // the global palette; empty: none
    std::optional<unsigned> loops; // the NETSCAPE2.0 count; none: no such block
    std::vector<GifFrameSpec> frames;
};

inline void put16(std::vector<std::uint8_t> &b, std::size_t v) {
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>(v >> 8 & 0xFF));
}

// The bits of a palette's size field: 2^(n + 1) entries hold it.
inline unsigned palette_bits(std::size_t entries) {
    unsigned n = 0;
    while ((std::size_t{2} << n) < entries)
        ++n;
    return n;
}

inline void put_palette(std::vector<std::uint8_t> &b, const std::vector<Rgb> &palette) {
    const std::size_t entries = std::size_t{2} << palette_bits(palette.size());
    for (std::size_t i = 0; i < entries; ++i)
        for (std::size_t c = 0; c < 3; ++c)
            b.push_back(i < palette.size() ? palette[i][c] : 0);
}

// The frame's rows in the order stored: four passes when interlaced.
inline std::vector<std::size_t> gif_row_order(std::size_t height, bool interlaced) {
    std::vector<std::size_t> rows;
    if (!interlaced) {
        for (std::size_t y = 0; y < height; ++y)
            rows.push_back(y);
        return rows;
    }
    for (const auto &[start, step] :
         {std::pair<std::size_t, std::size_t>{0, 8}, {4, 8}, {2, 4}, {1, 2}})
        for (std::size_t y = start; y < height; y += step)
            rows.push_back(y);
    return rows;
}

// Image data: the minimum code size, then LZW codes in sub-blocks, then the terminator.
// codes may be given directly (a test's damaged stream); otherwise the pixels as literals.
inline std::vector<std::uint8_t> gif_image_data(unsigned min_code_size,
                                                const std::vector<unsigned> &codes) {
    std::vector<std::uint8_t> packed;
    unsigned long long acc = 0;
    unsigned bits = 0;
    for (unsigned code : codes) {
        acc |= static_cast<unsigned long long>(code) << bits;
        bits += min_code_size + 1;
        while (bits >= 8) {
            packed.push_back(static_cast<std::uint8_t>(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits) packed.push_back(static_cast<std::uint8_t>(acc & 0xFF));
    std::vector<std::uint8_t> b = {static_cast<std::uint8_t>(min_code_size)};
    for (std::size_t at = 0; at < packed.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, packed.size() - at);
        b.push_back(static_cast<std::uint8_t>(n));
        b.insert(b.end(), packed.begin() + static_cast<long>(at),
                 packed.begin() + static_cast<long>(at + n));
    }
    b.push_back(0);
    return b;
}

// The codes of the pixels as literals: a clear first, another each time the decoder's table
// would reach the next code width, the end code last.
inline std::vector<unsigned> literal_codes(unsigned min_code_size,
                                           const std::vector<std::uint8_t> &indices) {
    const unsigned clear = 1u << min_code_size;
    const std::size_t run = (std::size_t{1} << min_code_size) - 2;
    std::vector<unsigned> codes;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (i % run == 0) codes.push_back(clear);
        codes.push_back(indices[i]);
    }
    codes.push_back(clear + 1);
    return codes;
}

inline unsigned min_code_size_of(const GifSpec &gif, const GifFrameSpec &f) {
    return std::max(2u,
                    palette_bits(f.palette.empty() ? gif.palette.size() : f.palette.size()) + 1);
}

// Each frame's blocks: the graphic control extension, the image descriptor with its palette,
// the image data.
struct GifFrameBlocks {
    std::vector<std::uint8_t> control, descriptor, data;
};

inline GifFrameBlocks gif_frame_blocks(const GifSpec &gif, const GifFrameSpec &f) {
    GifFrameBlocks blocks;
    if (f.control) {
        auto &b = blocks.control;
        b = {0x21, 0xF9, 4,
             static_cast<std::uint8_t>(f.disposal << 2 | (f.transparent >= 0 ? 1 : 0))};
        put16(b, f.delay);
        b.push_back(static_cast<std::uint8_t>(f.transparent >= 0 ? f.transparent : 0));
        b.push_back(0);
    }
    auto &d = blocks.descriptor;
    d = {0x2C};
    put16(d, f.left);
    put16(d, f.top);
    put16(d, f.width);
    put16(d, f.height);
    d.push_back(
        static_cast<std::uint8_t>((f.palette.empty() ? 0 : 0x80 | palette_bits(f.palette.size())) |
                                  (f.interlaced ? 0x40 : 0)));
    if (!f.palette.empty()) put_palette(d, f.palette);
    std::vector<std::uint8_t> stored;
    for (std::size_t y : gif_row_order(f.height, f.interlaced))
        stored.insert(stored.end(), f.pixels.begin() + static_cast<long>(y * f.width),
                      f.pixels.begin() + static_cast<long>((y + 1) * f.width));
    const unsigned size = min_code_size_of(gif, f);
    blocks.data = gif_image_data(size, literal_codes(size, stored));
    return blocks;
}

// The header, the logical screen with its palette, and the loop count's block.
inline std::vector<std::uint8_t> gif_head(const GifSpec &gif) {
    std::vector<std::uint8_t> b = {'G', 'I', 'F', '8', '9', 'a'};
    put16(b, gif.width);
    put16(b, gif.height);
    b.push_back(static_cast<std::uint8_t>(
        gif.palette.empty() ? 0 : 0x80 | palette_bits(gif.palette.size())));
    b.push_back(0); // background index
    b.push_back(0); // aspect ratio
    if (!gif.palette.empty()) put_palette(b, gif.palette);
    if (gif.loops) {
        const std::string app = "NETSCAPE2.0";
        b.insert(b.end(), {0x21, 0xFF, 11});
        b.insert(b.end(), app.begin(), app.end());
        b.insert(b.end(), {3, 1});
        put16(b, *gif.loops);
        b.push_back(0);
    }
    return b;
}

inline std::vector<std::uint8_t> make_gif(const GifSpec &gif) {
    std::vector<std::uint8_t> b = gif_head(gif);
    for (const GifFrameSpec &f : gif.frames) {
        const GifFrameBlocks blocks = gif_frame_blocks(gif, f);
        for (const auto *part : {&blocks.control, &blocks.descriptor, &blocks.data})
            b.insert(b.end(), part->begin(), part->end());
    }
    b.push_back(0x3B);
    return b;
}
