// doc_changes.hpp - a set's changes (kind 2) decoded as docs/compression.md states the format,
// written from that text alone, for the tests to hold glimtor's encoder and decoder to:
//
//     const auto changes = doc_changes(stream);    // nothing when the stream is damaged
//     const auto next = doc_apply(stream, frame);  // the frame the changes make of it
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct DocChange {
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
};

// The changes of a stream, or nothing when it is damaged.
inline std::optional<std::vector<DocChange>> doc_changes(const std::vector<std::uint8_t> &s) {
    if (s.size() < 4 || s[0] != 0x12) return std::nullopt;
    const std::size_t frame = s[1] | s[2] << 8 | s[3] << 16;
    std::vector<DocChange> changes;
    std::size_t at = 4, position = 0;
    for (;;) {
        if (at >= s.size()) return std::nullopt; // no end
        const unsigned control = s[at++];
        const std::size_t count = control & 127;
        if (count == 0) {
            if (control != 0 || at != s.size()) return std::nullopt;
            return changes;
        }
        std::size_t skip = 0;
        for (int k = 0;; ++k) {
            if (k == 4 || at >= s.size()) return std::nullopt;
            const unsigned b = s[at++];
            skip |= std::size_t{b & 127} << (7 * k);
            if (!(b & 128)) break;
        }
        const std::size_t offset = position + skip;
        if (offset + count > frame) return std::nullopt;
        DocChange c{offset, {}};
        if (control & 128) {
            if (at >= s.size()) return std::nullopt;
            c.bytes.assign(count, s[at++]);
        } else {
            if (s.size() - at < count) return std::nullopt;
            c.bytes.assign(s.begin() + static_cast<long>(at),
                           s.begin() + static_cast<long>(at + count));
            at += count;
        }
        position = offset + count;
        changes.push_back(c);
    }
}

inline std::optional<std::vector<std::uint8_t>> doc_apply(const std::vector<std::uint8_t> &s,
                                                          std::vector<std::uint8_t> frame) {
    const auto changes = doc_changes(s);
    if (!changes) return std::nullopt;
    for (const DocChange &c : *changes)
        std::copy(c.bytes.begin(), c.bytes.end(), frame.begin() + static_cast<long>(c.offset));
    return frame;
}
