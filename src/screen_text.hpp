// screen_text.hpp - a width x height picture as terminal text, the way glimtor-view and
// glimtor-prep --preview draw it: two pixel rows per line with the half blocks ▀ ▄ █, dark
// pixels as ink, inside a frame (an odd last row leaves the lower halves light).
//
//     const std::string text = screen_text(width, height, dark);
//
// dark(x, y) is asked for every pixel, (0, 0) at the top left.
//
// A picture of grey levels or of a palette's three colours has no half block for each mix of
// two pixels, so shade_text draws one line a pixel row (twice as tall as screen_text) in the
// shades " ░▒▓█" of ink_shade, inside the same frame:
//
//     const std::string text = shade_text(width, height, [&](x, y) { return ink_shade(ink, 15); });
//
// shade(x, y) is 0 (light) to kShadeSteps (full ink); a palette's colour is kColourShade.
#pragma once

#include <cstddef>
#include <string>

#include "bmp_layout.hpp"

template <class Dark> std::string screen_text(std::size_t width, std::size_t height, Dark &&dark) {
    static const char *const kCell[4] = {" ", "\u2580", "\u2584", "\u2588"}; // by upper|lower<<1
    std::string rule;
    for (std::size_t x = 0; x < width; ++x)
        rule += "\u2500";
    std::string text = "\u250c" + rule + "\u2510\n";
    for (std::size_t y = 0; y < height; y += 2) {
        text += "\u2502";
        for (std::size_t x = 0; x < width; ++x)
            text += kCell[(dark(x, y) ? 1 : 0) | (y + 1 < height && dark(x, y + 1) ? 2 : 0)];
        text += "\u2502\n";
    }
    return text + "\u2514" + rule + "\u2518\n";
}

inline constexpr unsigned kShadeSteps = 4;
inline constexpr unsigned kColourShade = kShadeSteps / 2;

// The shade nearest ink out of 0 (white) to top (black); 15 and 3 never fall midway.
constexpr unsigned ink_shade(unsigned ink, unsigned top) {
    return (2 * ink * kShadeSteps + top) / (2 * top);
}

template <class Shade>
std::string shade_text(std::size_t width, std::size_t height, Shade &&shade) {
    static const char *const kCell[kShadeSteps + 1] = {" ", "\u2591", "\u2592", "\u2593", "\u2588"};
    std::string rule;
    for (std::size_t x = 0; x < width; ++x)
        rule += "\u2500";
    std::string text = "\u250c" + rule + "\u2510\n";
    for (std::size_t y = 0; y < height; ++y) {
        text += "\u2502";
        for (std::size_t x = 0; x < width; ++x)
            text += kCell[shade(x, y)];
        text += "\u2502\n";
    }
    return text + "\u2514" + rule + "\u2518\n";
}

// The module's 128 x 64 screen.
template <class Dark> std::string screen_text(Dark &&dark) {
    return screen_text(kWidth, kHeight, static_cast<Dark &&>(dark));
}
