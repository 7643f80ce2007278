// doc_window.hpp - a window stream (kind 3) decoded as docs/compression.md states the format,
// written from that text alone, for the tests to hold glimtor's encoder and decoder to:
//
//     const auto bytes = doc_window(stream); // nothing when the stream is damaged
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The bytes of a window stream, or nothing where it is damaged: groups of a flag byte, its bits
// from the lowest one for up to eight items, a clear bit a literal byte and a set one a copy
// (d, c) of the c + 1 bytes given d + 1 bytes before.
inline std::optional<std::vector<std::uint8_t>> doc_window(const std::vector<std::uint8_t> &s) {
    if (s.size() < 4 || s[0] != 0x13) return std::nullopt;
    const std::size_t n = s[1] | s[2] << 8 | s[3] << 16;
    std::vector<std::uint8_t> out;
    std::size_t at = 4;
    while (out.size() < n) {
        if (at >= s.size()) return std::nullopt;
        const unsigned flags = s[at++];
        for (unsigned bit = 0; bit < 8; ++bit) {
            if (flags >> bit & 1) {
                if (at + 2 > s.size()) return std::nullopt;
                const std::size_t back = s[at] + 1u, count = s[at + 1] + 1u;
                at += 2;
                if (back > out.size() || out.size() + count > n) return std::nullopt;
                for (std::size_t k = 0; k < count; ++k)
                    out.push_back(out[out.size() - back]);
            } else {
                if (at >= s.size()) return std::nullopt;
                out.push_back(s[at++]);
            }
            if (out.size() == n) {
                if (flags >> (bit + 1)) return std::nullopt; // the unused bits are 0
                break;
            }
        }
    }
    if (at != s.size()) return std::nullopt; // bytes after the last item
    return out;
}
