// bytes.hpp - the byte-level work every glimtor program shares: the little- and big-endian
// fields of picture headers, read and written, and rows of 1-bit pixels, eight to a byte.
//
//     const std::uint32_t width = le32(header + kOffWidth);
//     put_le32(header + kOffWidth, width);
//     pack_row(row, kWidth, [&](std::size_t x) { return dark(x, y); });
#pragma once

#include <cstddef>
#include <cstdint>

inline std::uint32_t le16(const std::uint8_t *p) {
    return std::uint32_t{p[1]} << 8 | p[0];
}

inline std::uint32_t le32(const std::uint8_t *p) {
    return le16(p + 2) << 16 | le16(p);
}

inline std::uint32_t be32(const std::uint8_t *p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// v's low 16 or all 32 bits at p, the lowest byte first.
inline void put_le16(std::uint8_t *p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void put_le32(std::uint8_t *p, std::uint32_t v) {
    put_le16(p, v);
    put_le16(p + 2, v >> 16);
}

// Sets the bit of every pixel x of a row for which set(x) holds, the leftmost pixel in the top
// bit of the first byte, as BMP and PBM store them; the other bits stay as they are.
template <class Set> void pack_row(std::uint8_t *row, std::size_t width, Set &&set) {
    constexpr unsigned kTopBit = 0x80;
    constexpr std::size_t kPixelsPerByte = 8;
    for (std::size_t x = 0; x < width; ++x)
        if (set(x))
            row[x / kPixelsPerByte] = static_cast<std::uint8_t>(row[x / kPixelsPerByte] |
                                                                kTopBit >> (x % kPixelsPerByte));
}
