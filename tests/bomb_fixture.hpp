// bomb_fixture.hpp - pictures that are small files and huge work, written byte by byte from
// their formats' definitions (and libjpeg's encoder for a progressive scan script): PNGs of
// any size and depth whose pixels are zero, text chunks that inflate to megabytes, a
// progressive JPEG of only its DC scan, a GIF whose LZW codes each stand for one pixel more
// than the last, a run-length TGA of 128-pixel runs.
//
//     write_file(dir / "wide.png", png_of_zeros({.width = 64000000, .height = 1, .depth = 16,
//                                                .colour = kPngRgba}));
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

namespace bombs {

inline void be32(std::vector<std::uint8_t> &b, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline void le16(std::vector<std::uint8_t> &b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// count zero bytes through zlib at the level given, never more than a buffer of them at hand.
inline std::vector<std::uint8_t> deflate_zeros(std::uint64_t count, int level = 9) {
    static const std::vector<std::uint8_t> zeros(1 << 16);
    std::vector<std::uint8_t> out, chunk(1 << 16);
    z_stream z{};
    deflateInit(&z, level);
    do {
        const auto n = static_cast<uInt>(std::min<std::uint64_t>(count, zeros.size()));
        count -= n;
        z.next_in = const_cast<Bytef *>(zeros.data());
        z.avail_in = n;
        do {
            z.next_out = chunk.data();
            z.avail_out = static_cast<uInt>(chunk.size());
            deflate(&z, count == 0 ? Z_FINISH : Z_NO_FLUSH);
            out.insert(out.end(), chunk.data(), z.next_out);
        } while (z.avail_out == 0);
    } while (count > 0);
    deflateEnd(&z);
    return out;
}

inline void png_chunk(std::vector<std::uint8_t> &out, const char *type,
                      const std::vector<std::uint8_t> &data) {
    be32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    be32(out, static_cast<std::uint32_t>(
                  crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

constexpr int kPngGrey = 0, kPngRgba = 6; // colour types
constexpr int kPngChannels[] = {1, 0, 3, 1, 2, 0, 4};

struct PngShape {
    std::uint32_t width, height;
    int depth = 8, colour = kPngGrey;
    bool interlaced = false;
    std::uint64_t most_data = UINT64_MAX; // the zero bytes compressed, at most (the rest cut)
    std::vector<std::vector<std::uint8_t>> before_data = {}; // whole chunks, before IDAT
};

// The bytes of the scanlines, filter bytes included: a row of each pass of Adam7 (its pixel
// columns from 0, 4, 0, 2, 0, 1, 0 by 8, 8, 4, 4, 2, 2, 1) or of the picture.
inline std::uint64_t png_data_bytes(const PngShape &s) {
    const std::uint64_t bits = static_cast<std::uint64_t>(s.depth) * kPngChannels[s.colour];
    const auto rows = [&](std::uint64_t w, std::uint64_t h) {
        return w == 0 || h == 0 ? 0 : h * (1 + (w * bits + 7) / 8);
    };
    if (!s.interlaced) return rows(s.width, s.height);
    constexpr int kX0[] = {0, 4, 0, 2, 0, 1, 0}, kDx[] = {8, 8, 4, 4, 2, 2, 1};
    constexpr int kY0[] = {0, 0, 4, 0, 2, 0, 1}, kDy[] = {8, 8, 8, 4, 4, 2, 2};
    std::uint64_t n = 0;
    for (int p = 0; p < 7; ++p)
        n += rows((s.width + kDx[p] - 1 - kX0[p]) / kDx[p],
                  (s.height + kDy[p] - 1 - kY0[p]) / kDy[p]);
    return n;
}

// A PNG whose every sample is 0 (filter 0): black, or transparent where it has alpha.
inline std::vector<std::uint8_t> png_of_zeros(const PngShape &s) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}, ihdr;
    be32(ihdr, s.width);
    be32(ihdr, s.height);
    ihdr.insert(ihdr.end(),
                {static_cast<std::uint8_t>(s.depth), static_cast<std::uint8_t>(s.colour), 0, 0,
                 static_cast<std::uint8_t>(s.interlaced ? 1 : 0)});
    png_chunk(out, "IHDR", ihdr);
    for (const auto &chunk : s.before_data)
        out.insert(out.end(), chunk.begin(), chunk.end());
    png_chunk(out, "IDAT", deflate_zeros(std::min(png_data_bytes(s), s.most_data)));
    png_chunk(out, "IEND", {});
    return out;
}

// A compressed text chunk whose text is inflated_bytes zero bytes.
inline std::vector<std::uint8_t> ztxt_of_zeros(std::uint64_t inflated_bytes) {
    std::vector<std::uint8_t> data = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0}, chunk;
    const auto z = deflate_zeros(inflated_bytes);
    data.insert(data.end(), z.begin(), z.end());
    png_chunk(chunk, "zTXt", data);
    return chunk;
}

// A progressive JPEG of only its DC scan, every block's DC difference 0 (one bit a block, from
// a Huffman table of one code), components sampled 1 x 1.
inline std::vector<std::uint8_t> jpeg_dc_only(std::uint32_t width, std::uint32_t height,
                                              int components) {
    std::vector<std::uint8_t> b = {0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0};
    b.insert(b.end(), 64, 1); // every quantiser 1
    const auto segment = [&](std::uint8_t marker, std::uint32_t length) {
        b.insert(b.end(), {0xFF, marker});
        b.push_back(static_cast<std::uint8_t>(length >> 8));
        b.push_back(static_cast<std::uint8_t>(length));
    };
    segment(0xC2, 8 + 3 * static_cast<std::uint32_t>(components));
    b.push_back(8);
    b.push_back(static_cast<std::uint8_t>(height >> 8));
    b.push_back(static_cast<std::uint8_t>(height));
    b.push_back(static_cast<std::uint8_t>(width >> 8));
    b.push_back(static_cast<std::uint8_t>(width));
    b.push_back(static_cast<std::uint8_t>(components));
    for (int c = 1; c <= components; ++c)
        b.insert(b.end(), {static_cast<std::uint8_t>(c), 0x11, 0});
    segment(0xC4, 20);
    b.push_back(0x00); // DC table 0
    b.push_back(1);    // one code of length 1 ...
    b.insert(b.end(), 15, 0);
    b.push_back(0); // ... for category 0, a difference of 0
    segment(0xDA, 6 + 2 * static_cast<std::uint32_t>(components));
    b.push_back(static_cast<std::uint8_t>(components));
    for (int c = 1; c <= components; ++c)
        b.insert(b.end(), {static_cast<std::uint8_t>(c), 0x00});
    b.insert(b.end(), {0, 0, 0}); // Ss 0, Se 0, Ah Al 0
    const std::uint64_t blocks =
        std::uint64_t{(width + 7) / 8} * ((height + 7) / 8) * static_cast<unsigned>(components);
    b.insert(b.end(), blocks / 8, 0);
    if (blocks % 8) b.push_back(static_cast<std::uint8_t>(0xFF >> (blocks % 8))); // 1s pad
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

// A grey progressive JPEG through libjpeg's encoder with the most scans its encoder allows:
// the DC scan and each of the 63 AC coefficients alone, each first at the lowest precision it
// takes (bit 10) and then refined one bit at a time down to bit 0: 11 + 63 x 11 = 704 scans.
inline std::vector<std::uint8_t> jpeg_most_scans(std::uint32_t width, std::uint32_t height) {
    constexpr int kLowestBit = 10;
    std::vector<jpeg_scan_info> scans;
    for (int k = 0; k < 64; ++k) {
        scans.push_back({1, {0}, k, k, 0, kLowestBit});
        for (int bit = kLowestBit; bit > 0; --bit)
            scans.push_back({1, {0}, k, k, bit, bit - 1});
    }
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    info.scan_info = scans.data();
    info.num_scans = static_cast<int>(scans.size());
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row(width, 0x80); // flat: the scans hold little but their work
    while (info.next_scanline < height) {
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<std::uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

// A GIF of one frame filling a width x height screen, all colour 0 of a two-colour table, its
// LZW data as long as such a frame's can be: after each clear code one pixel, then every code
// the next one the table will hold (one pixel longer than the last), until the table is full.
inline std::vector<std::uint8_t> gif_longest_runs(std::uint16_t width, std::uint16_t height) {
    std::vector<std::uint8_t> b = {'G', 'I', 'F', '8', '9', 'a'};
    le16(b, width);
    le16(b, height);
    b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF}); // two colours: black, white
    b.push_back(',');
    le16(b, 0);
    le16(b, 0);
    le16(b, width);
    le16(b, height);
    b.push_back(0);
    constexpr unsigned kMinBits = 2, kClear = 4, kEnd = 5, kFirst = 6, kTableSize = 4096;
    b.push_back(kMinBits);
    std::vector<std::uint8_t> data;
    std::uint32_t pending = 0;
    unsigned pending_bits = 0, bits = kMinBits + 1, next = kFirst;
    const auto emit = [&](unsigned code) {
        pending |= code << pending_bits;
        for (pending_bits += bits; pending_bits >= 8; pending_bits -= 8, pending >>= 8)
            data.push_back(static_cast<std::uint8_t>(pending));
    };
    // Each code after the first since a clear adds an entry; the width grows when the next
    // entry needs another bit.
    const auto added = [&] {
        if (++next == (1u << bits) && bits < 12) ++bits;
    };
    std::uint64_t left = std::uint64_t{width} * height, run = 0; // run: the last code's pixels
    while (left > 0) {
        if (run == 0 || next == kTableSize) {
            emit(kClear);
            bits = kMinBits + 1;
            next = kFirst;
            emit(0);
            run = 1;
            --left;
        } else if (run + 1 <= left) {
            emit(next);
            added();
            left -= ++run;
        } else {
            emit(0);
            added();
            --left;
        }
    }
    emit(kEnd);
    if (pending_bits) data.push_back(static_cast<std::uint8_t>(pending));
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, data.size() - at);
        b.push_back(static_cast<std::uint8_t>(n));
        b.insert(b.end(), data.begin() + static_cast<long>(at),
                 data.begin() + static_cast<long>(at + n));
    }
    b.insert(b.end(), {0, ';'});
    return b;
}

// A run-length, colour-mapped TGA (type 9) of 32-bit palette entries, every pixel entry 0 in
// runs of 128.
inline std::vector<std::uint8_t> tga_rle_indexed(std::uint16_t width, std::uint16_t height) {
    std::vector<std::uint8_t> b = {0, 1, 9, 0, 0};
    le16(b, 2); // palette entries
    b.push_back(32);
    le16(b, 0);
    le16(b, 0);
    le16(b, width);
    le16(b, height);
    b.insert(b.end(), {8, 0x08});
    b.insert(b.end(), {0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}); // black, white
    constexpr std::uint64_t kRun = 128;
    const std::uint64_t pixels = std::uint64_t{width} * height;
    for (std::uint64_t at = 0; at < pixels; at += kRun) {
        b.push_back(static_cast<std::uint8_t>(0x80 | (std::min(kRun, pixels - at) - 1)));
        b.push_back(0);
    }
    return b;
}

} // namespace bombs
