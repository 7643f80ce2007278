// light.hpp - pixels into linear light: 8-bit sRGB levels linearised by a table, Rec. 709
// luminance, alpha mixed with the background as coverage, and CIE lightness L* for the
// threshold.
//
//     with_luminance(row, channels, ground_of(background), [&](const auto &lum) {
//         for (std::size_t x = 0; x < width; ++x) out[x] = lum(x);
//     });
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "picture.hpp"

// Rec. 709 luminance weights, on linear light.
constexpr float kWeightR = 0.2126f, kWeightG = 0.7152f, kWeightB = 0.0722f;
constexpr std::size_t kLevels = 256;

// An 8-bit sRGB level in linear light, alone (grey) and times each luminance weight.
struct Linear {
    std::array<float, kLevels> grey{}, r{}, g{}, b{};
};

inline const Linear &linear() {
    static const Linear table = [] {
        Linear t;
        for (std::size_t i = 0; i < kLevels; ++i) {
            const double c = static_cast<double>(i) / 255.0;
            const auto v =
                static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
            t.grey[i] = v;
            t.r[i] = kWeightR * v;
            t.g[i] = kWeightG * v;
            t.b[i] = kWeightB * v;
        }
        return t;
    }();
    return table;
}

// CIE L* of a luminance, 0 ... 100.
inline double lightness(double y) {
    constexpr double kEpsilon = 216.0 / 24389.0, kKappa = 24389.0 / 27.0;
    return y > kEpsilon ? 116.0 * std::cbrt(y) - 16.0 : kKappa * y;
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
