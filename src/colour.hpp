// colour.hpp - a colour's light as every glimtor program judges it: 8-bit sRGB levels in linear
// light, Rec. 709 luminance, CIE lightness L*, the grey levels of equal lightness steps, and the
// nearest of a three-colour palette's colours.
//
//     const double y = luminance(linear_of(r), linear_of(g), linear_of(b));
//     const unsigned k = nearest_level(y, 16);  // 0 black ... 15 white, by lightness
//     const Tint t = nearest_tint({linear_of(r), linear_of(g), linear_of(b)}, colour);
//
// Levels are counted from black, k = 0, to white, k = levels - 1, at L* = 100 k / (levels - 1).
// A palette's colours are black, white and its colour, compared by their distance in linear
// RGB.
//
// What glimtor itself uses is plain arithmetic, the sRGB curve's power done by Newton's method
// at compile time: glimtor links no maths library, whose loading would cost every run.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

// Rec. 709 luminance weights, on linear light.
constexpr double kLumaR = 0.2126, kLumaG = 0.7152, kLumaB = 0.0722;

constexpr double kSrgbMax = 255.0;

// The fifth root of v, 0 < v <= 1, by Newton's method from 1 (it falls to the root).
constexpr double fifth_root(double v) {
    constexpr int kSteps = 80; // enough for the smallest v the sRGB curve gives, 0.008
    double r = 1.0;
    for (int i = 0; i < kSteps; ++i)
        r = (4 * r + v / (r * r * r * r)) / 5;
    return r;
}

// The sRGB transfer function, undone: a level 0 ... 1 in linear light. x^2.4 is x^2 times the
// fifth root of x^2.
constexpr double srgb_to_linear(double c) {
    if (c <= 0.04045) return c / 12.92;
    const double x = (c + 0.055) / 1.055;
    return x * x * fifth_root(x * x);
}

constexpr std::size_t kSrgbLevels = 256;
inline constexpr std::array<double, kSrgbLevels> kLinearLevels = [] {
    std::array<double, kSrgbLevels> t{};
    for (std::size_t i = 0; i < kSrgbLevels; ++i)
        t[i] = srgb_to_linear(static_cast<double>(i) / kSrgbMax);
    return t;
}();

constexpr double linear_of(std::uint8_t level) {
    return kLinearLevels[level];
}

// Linear light back to an 8-bit sRGB level, rounded (glimtor-prep's: it uses the maths library).
inline std::uint8_t srgb_level(double v) {
    const double c = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    return static_cast<std::uint8_t>(std::lround(std::fmin(std::fmax(c, 0.0), 1.0) * kSrgbMax));
}

constexpr double luminance(double r, double g, double b) {
    return kLumaR * r + kLumaG * g + kLumaB * b;
}

constexpr double kLabEpsilon = 216.0 / 24389.0, kLabKappa = 24389.0 / 27.0;

// CIE L* of a luminance, 0 ... 100 (glimtor-prep's: it uses the maths library).
inline double lightness(double y) {
    return y > kLabEpsilon ? 116.0 * std::cbrt(y) - 16.0 : kLabKappa * y;
}

// The luminance of a lightness: lightness's inverse.
constexpr double luminance_of_lightness(double l) {
    const double f = (l + 16.0) / 116.0;
    return l > kLabKappa * kLabEpsilon ? f * f * f : l / kLabKappa;
}

// The grey levels: 4 for grey2, 16 for grey4.
constexpr unsigned kGrey2Levels = 4, kGrey4Levels = 16;

constexpr double level_lightness(unsigned k, unsigned levels) {
    return 100.0 * k / (levels - 1);
}

// The level whose lightness is nearest that of luminance y, a middle between two going to the
// lighter: found by luminance, which rises with lightness, at the middles' luminances.
constexpr unsigned nearest_level(double y, unsigned levels) {
    unsigned k = 0;
    while (k + 1 < levels &&
           y >= luminance_of_lightness(level_lightness(2 * k + 1, 2 * levels - 1)))
        ++k;
    return k;
}
static_assert(nearest_level(0, 4) == 0 && nearest_level(1, 4) == 3 &&
              nearest_level(0.18, 16) == 7); // mid grey, L* 49.5

// A three-colour palette's colours, in the order glimtor-prep's 8-bit BMP lists them.
enum class Tint : std::uint8_t { black, white, colour };
using Rgb = std::array<double, 3>; // linear light

// What a pixel of a tint puts in the two planes (arrayInk): bit 0 the black plane's, bit 1 the
// colour plane's, each set for ink or, with ink false, clear for it.
constexpr std::uint8_t plane_bits(Tint tint, bool ink) {
    const unsigned black = tint == Tint::black ? 1u : 0u, tinted = tint == Tint::colour ? 1u : 0u;
    return static_cast<std::uint8_t>(ink ? black | tinted << 1 : (black ^ 1u) | (tinted ^ 1u) << 1);
}

constexpr Rgb linear_rgb(std::uint32_t rrggbb) {
    return {linear_of(static_cast<std::uint8_t>(rrggbb >> 16)),
            linear_of(static_cast<std::uint8_t>(rrggbb >> 8)),
            linear_of(static_cast<std::uint8_t>(rrggbb))};
}

constexpr double distance2(const Rgb &a, const Rgb &b) {
    double d = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        d += (a[i] - b[i]) * (a[i] - b[i]);
    return d;
}

// The palette colour nearest c in linear light; a tie goes to black, then white.
constexpr Tint nearest_tint(const Rgb &c, const Rgb &colour) {
    const double black = distance2(c, {0, 0, 0}), white = distance2(c, {1, 1, 1}),
                 tinted = distance2(c, colour);
    if (black <= white && black <= tinted) return Tint::black;
    return white <= tinted ? Tint::white : Tint::colour;
}
