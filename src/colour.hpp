// colour.hpp - a colour's light as every glimtor program judges it: 8-bit sRGB levels in linear
// light, Rec. 709 luminance, CIE lightness L*, the grey levels of equal lightness steps, and the
// nearest of a three-colour palette's colours.
//
//     const double y = luminance(linear_of(r), linear_of(g), linear_of(b));
//     const unsigned k = nearest_level(lightness(y), 16);  // 0 black ... 15 white
//     const Tint t = nearest_tint({linear_of(r), linear_of(g), linear_of(b)}, colour);
//
// Levels are counted from black, k = 0, to white, k = levels - 1, at L* = 100 k / (levels - 1).
// A palette's colours are black, white and its colour, compared by their distance in linear
// RGB.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

// Rec. 709 luminance weights, on linear light.
constexpr double kLumaR = 0.2126, kLumaG = 0.7152, kLumaB = 0.0722;

constexpr double kSrgbMax = 255.0;

// The sRGB transfer function, undone: a level 0 ... 1 in linear light.
inline double srgb_to_linear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

inline double linear_of(std::uint8_t level) {
    return srgb_to_linear(level / kSrgbMax);
}

// Linear light back to an 8-bit sRGB level, rounded.
inline std::uint8_t srgb_level(double v) {
    const double c = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    return static_cast<std::uint8_t>(std::lround(std::fmin(std::fmax(c, 0.0), 1.0) * kSrgbMax));
}

inline double luminance(double r, double g, double b) {
    return kLumaR * r + kLumaG * g + kLumaB * b;
}

constexpr double kLabEpsilon = 216.0 / 24389.0, kLabKappa = 24389.0 / 27.0;

// CIE L* of a luminance, 0 ... 100.
inline double lightness(double y) {
    return y > kLabEpsilon ? 116.0 * std::cbrt(y) - 16.0 : kLabKappa * y;
}

// The luminance of a lightness: lightness's inverse.
inline double luminance_of_lightness(double l) {
    const double f = (l + 16.0) / 116.0;
    return l > kLabKappa * kLabEpsilon ? f * f * f : l / kLabKappa;
}

// The grey levels: 4 for grey2, 16 for grey4.
constexpr unsigned kGrey2Levels = 4, kGrey4Levels = 16;

inline double level_lightness(unsigned k, unsigned levels) {
    return 100.0 * k / (levels - 1);
}

// The level whose lightness is nearest l.
inline unsigned nearest_level(double l, unsigned levels) {
    const long k = std::lround(l * (levels - 1) / 100.0), top = static_cast<long>(levels) - 1;
    return static_cast<unsigned>(k < 0 ? 0 : k > top ? top : k);
}

// A three-colour palette's colours, in the order glimtor-prep's 8-bit BMP lists them.
enum class Tint : std::uint8_t { black, white, colour };
using Rgb = std::array<double, 3>; // linear light

inline Rgb linear_rgb(std::uint32_t rrggbb) {
    return {linear_of(static_cast<std::uint8_t>(rrggbb >> 16)),
            linear_of(static_cast<std::uint8_t>(rrggbb >> 8)),
            linear_of(static_cast<std::uint8_t>(rrggbb))};
}

inline double distance2(const Rgb &a, const Rgb &b) {
    double d = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        d += (a[i] - b[i]) * (a[i] - b[i]);
    return d;
}

// The palette colour nearest c in linear light; a tie goes to black, then white.
inline Tint nearest_tint(const Rgb &c, const Rgb &colour) {
    const double black = distance2(c, {0, 0, 0}), white = distance2(c, {1, 1, 1}),
                 tinted = distance2(c, colour);
    if (black <= white && black <= tinted) return Tint::black;
    return white <= tinted ? Tint::white : Tint::colour;
}
