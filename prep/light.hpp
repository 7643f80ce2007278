// light.hpp - pixels into linear light: 8-bit sRGB levels linearised by a table, Rec. 709
// luminance (or each channel, for a palette), alpha mixed with the background as coverage. The
// formulas themselves, and CIE lightness L* for the threshold, are colour.hpp's.
//
//     with_luminance(row, channels, ground_of(background), [&](const auto &lum) {
//         for (std::size_t x = 0; x < width; ++x) out[x] = lum(x);
//     });
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "colour.hpp"
#include "picture.hpp"

// Rec. 709 luminance weights, on linear light.
constexpr float kWeightR = static_cast<float>(kLumaR), kWeightG = static_cast<float>(kLumaG),
                kWeightB = static_cast<float>(kLumaB);
static_assert(kWeightR == 0.2126f && kWeightG == 0.7152f && kWeightB == 0.0722f);
constexpr std::size_t kLevels = 256;

// An 8-bit sRGB level in linear light, alone (grey) and times each luminance weight.
struct Linear {
    std::array<float, kLevels> grey{}, r{}, g{}, b{};
};

inline const Linear &linear() {
    static const Linear table = [] {
        Linear t;
        for (std::size_t i = 0; i < kLevels; ++i) {
            const auto v = static_cast<float>(srgb_to_linear(static_cast<double>(i) / 255.0));
            t.grey[i] = v;
            t.r[i] = kWeightR * v;
            t.g[i] = kWeightG * v;
            t.b[i] = kWeightB * v;
        }
        return t;
    }();
    return table;
}

// The luminance of pixel i of a row of 8-bit pixels of Channels channels (grey, grey + alpha,
// RGB, RGBA) over the background; alpha is coverage, so it mixes in linear light.
template <int Channels> struct Luminance8 {
    const std::uint8_t *px;
    float ground;
    const Linear &lin = linear();
    float operator()(std::size_t i) const {
        const std::uint8_t *p = px + i * Channels;
        const float y = Channels >= 3 ? lin.r[p[0]] + lin.g[p[1]] + lin.b[p[2]] : lin.grey[p[0]];
        if constexpr (Channels == 2 || Channels == 4) {
            const float a = static_cast<float>(p[Channels - 1]) / 255.0f;
            return a * y + (1.0f - a) * ground;
        }
        return y;
    }
};

// Channel c (0 red, 1 green, 2 blue) of pixel i in linear light, over the background likewise.
template <int Channels> struct Channel8 {
    const std::uint8_t *px;
    float ground;
    int c;
    const Linear &lin = linear();
    float operator()(std::size_t i) const {
        const std::uint8_t *p = px + i * Channels;
        const float v = lin.grey[p[Channels >= 3 ? c : 0]];
        if constexpr (Channels == 2 || Channels == 4) {
            const float a = static_cast<float>(p[Channels - 1]) / 255.0f;
            return a * v + (1.0f - a) * ground;
        }
        return v;
    }
};

inline float ground_of(Background background) {
    return background == Background::light ? 1.0f : 0.0f;
}

// Calls f with the luminance functor of an 8-bit row of 1 to 4 channels.
template <class F> void with_luminance(const std::uint8_t *px, int channels, float ground, F &&f) {
    switch (channels) {
    case 1:
        return f(Luminance8<1>{px, ground});
    case 2:
        return f(Luminance8<2>{px, ground});
    case 3:
        return f(Luminance8<3>{px, ground});
    default:
        return f(Luminance8<4>{px, ground});
    }
}

// Calls f with the functor of channel c of an 8-bit row of 1 to 4 channels.
template <class F>
void with_channel(const std::uint8_t *px, int channels, float ground, int c, F &&f) {
    switch (channels) {
    case 1:
        return f(Channel8<1>{px, ground, c});
    case 2:
        return f(Channel8<2>{px, ground, c});
    case 3:
        return f(Channel8<3>{px, ground, c});
    default:
        return f(Channel8<4>{px, ground, c});
    }
}
