// tone.cpp - the fitted picture into the screen's pixels: dark and light by a threshold on
// lightness L*, error diffusion in linear light (Floyd-Steinberg, serpentine; Atkinson's three
// quarters), or the 8 x 8 Bayer matrix; into grey levels of equal lightness steps the same
// ways (the nearest level, error diffusion over the levels, ordered between the two levels
// around a pixel); or into black, white and a colour (the nearest in linear light, error
// diffusion over the three, ordered by their shares); invert last.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "light.hpp"
#include "prep.hpp"

namespace {

// Linear light: the level from which error diffusion makes a pixel light.
constexpr float kDiffusionThreshold = 0.5f;

// The 8 x 8 Bayer matrix: the order in which a rising level lights the pixels of a tile.
constexpr std::size_t kBayerSize = 8;
constexpr std::uint8_t kBayer[kBayerSize][kBayerSize] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

// The share of a tile's pixels below which pixel (x, y) takes the upper of two levels.
double bayer_level(std::size_t x, std::size_t y) {
    return (kBayer[y % kBayerSize][x % kBayerSize] + 0.5) / (kBayerSize * kBayerSize);
}

// Error diffusion over the field, in linear light. Each weight is (dx, dy, share); under
// serpentine scanning dx turns with the row.
struct Spread {
    int dx, dy;
    float share;
};
constexpr std::array<Spread, 4> kFloydSteinberg = {
    {{1, 0, 7 / 16.0f}, {-1, 1, 3 / 16.0f}, {0, 1, 5 / 16.0f}, {1, 1, 1 / 16.0f}}};
constexpr std::array<Spread, 6> kAtkinson = {{{1, 0, 1 / 8.0f},
                                              {2, 0, 1 / 8.0f},
                                              {-1, 1, 1 / 8.0f},
                                              {0, 1, 1 / 8.0f},
                                              {1, 1, 1 / 8.0f},
                                              {0, 2, 1 / 8.0f}}};

// choose(at, value) gives the value pixel at is shown as (and records it); the difference
// goes on to the pixels ahead. Value is a float or a Point.
template <class Value, std::size_t N, class Choose>
void diffuse(std::vector<Value> &field, std::size_t width, std::size_t height,
             const std::array<Spread, N> &spread, bool serpentine, Choose &&choose) {
    const auto w = static_cast<long>(width), h = static_cast<long>(height);
    for (long y = 0; y < h; ++y) {
        const bool back = serpentine && y % 2 == 1;
        for (long i = 0; i < w; ++i) {
            const long x = back ? w - 1 - i : i;
            const auto at = static_cast<std::size_t>(y * w + x);
            const Value old = field[at];
            const Value error = old - choose(at, old);
            for (const Spread &s : spread) {
                const long nx = x + (back ? -s.dx : s.dx), ny = y + s.dy;
                if (nx >= 0 && nx < w && ny < h)
                    field[static_cast<std::size_t>(ny * w + nx)] += error * s.share;
            }
        }
    }
}

// Diffusion as the tone asks for it; false for none and ordered.
template <class Value, class Choose>
bool diffuse_as(Dither dither, std::vector<Value> &field, const Screen &screen, Choose &&choose) {
    if (dither == Dither::floyd_steinberg)
        diffuse(field, screen.width, screen.height, kFloydSteinberg, true, choose);
    else if (dither == Dither::atkinson)
        diffuse(field, screen.width, screen.height, kAtkinson, false, choose);
    else
        return false;
    return true;
}

void tone_bits(const Picture &fitted, const Tone &tone, Screen &screen) {
    std::vector<float> field = fitted.luminance;
    const bool diffused = diffuse_as(tone.dither, field, screen, [&](std::size_t at, float old) {
        const bool light = old >= kDiffusionThreshold;
        screen.dark[at] = !light;
        return light ? 1.0f : 0.0f;
    });
    if (diffused) return;
    for (std::size_t y = 0; y < screen.height; ++y)
        for (std::size_t x = 0; x < screen.width; ++x) {
            const std::size_t at = y * screen.width + x;
            screen.dark[at] = tone.dither == Dither::ordered
                                  ? !(field[at] > bayer_level(x, y))
                                  : lightness(field[at]) < tone.threshold;
        }
}

// Grey levels: k = 0 black to n - 1 white at equal steps of L*; the screen's palette lists them
// white first, so that entry i is the pixel's ink.
void tone_levels(const Picture &fitted, const Tone &tone, Screen &screen) {
    const unsigned n = tone.levels;
    std::vector<float> target(n); // each level's luminance
    for (unsigned k = 0; k < n; ++k) {
        target[k] = static_cast<float>(luminance_of_lightness(level_lightness(k, n)));
        const std::uint8_t grey = srgb_level(target[k]);
        screen.palette.insert(screen.palette.begin(), 0x010101u * grey);
    }
    // The level nearest v in linear light.
    const auto nearest = [&](float v) {
        unsigned k = 0;
        while (k + 1 < n && v - target[k] > target[k + 1] - v)
            ++k;
        return k;
    };
    std::vector<unsigned> level(fitted.luminance.size());
    std::vector<float> field = fitted.luminance;
    const bool diffused = diffuse_as(tone.dither, field, screen, [&](std::size_t at, float old) {
        level[at] = nearest(old);
        return target[level[at]];
    });
    if (!diffused)
        for (std::size_t y = 0; y < screen.height; ++y)
            for (std::size_t x = 0; x < screen.width; ++x) {
                const std::size_t at = y * screen.width + x;
                const float v = field[at];
                if (tone.dither == Dither::none) {
                    level[at] = nearest_level(v, n);
                    continue;
                }
                // Ordered: between the level at or below v and the one above, by v's share.
                unsigned k = 0;
                while (k + 2 < n && target[k + 1] <= v)
                    ++k;
                const double share = (v - target[k]) / (target[k + 1] - target[k]);
                level[at] = k + (share > bayer_level(x, y) ? 1 : 0);
            }
    for (std::size_t at = 0; at < level.size(); ++at) {
        const unsigned k = tone.invert ? n - 1 - level[at] : level[at];
        screen.index[at] = static_cast<std::uint8_t>(n - 1 - k);
        screen.dark[at] = 2 * k < n;
    }
}

// A colour in the plane of a palette's three colours: p the colour's own axis, q the other,
// black (0, 0), white (1, 1), the colour (1, 0).
struct Point {
    float p, q;
    Point operator-(const Point &o) const { return {p - o.p, q - o.q}; }
    Point operator*(float s) const { return {p * s, q * s}; }
    Point &operator+=(const Point &o) {
        p += o.p;
        q += o.q;
        return *this;
    }
};

// Red is (1, 0, 0), so p is red and q the green and blue, made one keeping the luminance;
// yellow is (1, 1, 0), so p is red and green made one, q blue. A colour the three cannot mix (a
// q above p: green, blue, cyan) becomes the grey of its luminance.
Point in_plane(Palette palette, float r, float g, float b) {
    Point c = palette == Palette::bwr
                  ? Point{r, static_cast<float>((kLumaG * g + kLumaB * b) / (kLumaG + kLumaB))}
                  : Point{static_cast<float>((kLumaR * r + kLumaG * g) / (kLumaR + kLumaG)), b};
    if (c.q > c.p) {
        const auto y = static_cast<float>(luminance(r, g, b));
        c = {y, y};
    }
    return c;
}

void tone_palette(const Picture &fitted, const Tone &tone, Screen &screen) {
    const PaletteInfo &info = palette_info(tone.palette);
    const Rgb colour = linear_rgb(info.rgb);
    screen.palette = {0x000000, 0xFFFFFF, info.rgb}; // in Tint's order
    std::vector<Tint> tint(fitted.luminance.size(), Tint::white);
    // The squared distance in linear RGB: the plane's axis p stands for two channels of bwy,
    // q for two of bwr.
    const float wp = tone.palette == Palette::bwy ? 2 : 1,
                wq = tone.palette == Palette::bwr ? 2 : 1;
    constexpr Point kBlack = {0, 0}, kWhite = {1, 1}, kColour = {1, 0};
    const auto nearest = [&](Point c) {
        const auto d = [&](Point o) {
            return wp * (c.p - o.p) * (c.p - o.p) + wq * (c.q - o.q) * (c.q - o.q);
        };
        const float black = d(kBlack), white = d(kWhite), tinted = d(kColour);
        if (black <= white && black <= tinted) return Tint::black;
        return white <= tinted ? Tint::white : Tint::colour;
    };
    std::vector<Point> field(tint.size());
    for (std::size_t at = 0; at < field.size(); ++at)
        field[at] = in_plane(tone.palette, fitted.red[at], fitted.green[at], fitted.blue[at]);
    const bool diffused = diffuse_as(tone.dither, field, screen, [&](std::size_t at, Point old) {
        tint[at] = nearest(old);
        return tint[at] == Tint::black ? kBlack : tint[at] == Tint::white ? kWhite : kColour;
    });
    if (!diffused)
        for (std::size_t y = 0; y < screen.height; ++y)
            for (std::size_t x = 0; x < screen.width; ++x) {
                const std::size_t at = y * screen.width + x;
                if (tone.dither == Dither::none) {
                    tint[at] =
                        nearest_tint({fitted.red[at], fitted.green[at], fitted.blue[at]}, colour);
                    continue;
                }
                // Ordered: the shares of black (1 - p), the colour (p - q) and white (q) that
                // mix the pixel, taken in that order along the tile's levels.
                const Point c = field[at];
                const double level = bayer_level(x, y);
                tint[at] = level < 1 - c.p                 ? Tint::black
                           : level < 1 - c.p + (c.p - c.q) ? Tint::colour
                                                           : Tint::white;
            }
    for (std::size_t at = 0; at < tint.size(); ++at) {
        Tint t = tint[at];
        if (tone.invert && t != Tint::colour) t = t == Tint::black ? Tint::white : Tint::black;
        screen.index[at] = static_cast<std::uint8_t>(t);
        screen.dark[at] = t != Tint::white;
    }
}

} // namespace

Screen tone_screen(const Picture &fitted, const Tone &tone) {
    Screen screen;
    screen.width = fitted.width;
    screen.height = fitted.height;
    screen.dark.assign(fitted.luminance.size(), 0);
    if (tone.palette != Palette::none || tone.levels != kTwoLevels) {
        screen.index.assign(fitted.luminance.size(), 0);
        if (tone.palette != Palette::none)
            tone_palette(fitted, tone, screen);
        else
            tone_levels(fitted, tone, screen);
        return screen;
    }
    tone_bits(fitted, tone, screen);
    if (tone.invert)
        for (auto &d : screen.dark)
            d = !d;
    return screen;
}
