// size_option.hpp - a picture's size as the companions' --size takes it, "WxH", each side 1 to
// kMaxSide in decimal digits: glimtor-prep, glimtor-set and glimtor-view read it with this.
//
//     if (!parse_size(optarg, width, height)) fail(kExitUsage, ...);
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

#include "bmp_layout.hpp"

inline bool parse_size(const std::string &text, std::size_t &width, std::size_t &height) {
    const auto side = [](const std::string &digits, std::size_t &out) {
        if (digits.empty() || digits.size() > 4 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        out = std::stoul(digits);
        return out >= kMinSide && out <= kMaxSide;
    };
    const auto x = text.find('x');
    return x != std::string::npos && side(text.substr(0, x), width) &&
           side(text.substr(x + 1), height);
}
