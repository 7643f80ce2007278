// packed.hpp - glimtor's encoder (src/pack.hpp) for the tests, over vectors:
//
//     const std::vector<std::uint8_t> stream = packed(raw);
#pragma once

#include <cstdint>
#include <vector>

#include "pack.hpp"

inline std::vector<std::uint8_t> packed(const std::vector<std::uint8_t> &raw) {
    std::vector<std::uint8_t> out(raw.size() + pack::kHeaderBytes);
    out.resize(pack::pack(raw.data(), raw.size(), out.data()));
    return out;
}

// The window stream (kind 3, or stored where that is smaller).
inline std::vector<std::uint8_t> packed_window(const std::vector<std::uint8_t> &raw) {
    std::vector<std::uint8_t> out(raw.size() + pack::kHeaderBytes);
    out.resize(pack::pack_window(raw.data(), raw.size(), out.data()));
    return out;
}

// The window's items, even where the stored stream is smaller.
inline std::vector<std::uint8_t> packed_window_items(const std::vector<std::uint8_t> &raw) {
    std::vector<std::uint8_t> out(pack::window_room(raw.size()));
    out.resize(pack::pack_window_items(raw.data(), raw.size(), out.data()));
    return out;
}

// The items, even where the stored stream is smaller.
inline std::vector<std::uint8_t> packed_items(const std::vector<std::uint8_t> &raw) {
    std::vector<std::uint8_t> out(pack::items_room(raw.size()));
    out.resize(pack::pack_items(raw.data(), raw.size(), out.data()));
    return out;
}
