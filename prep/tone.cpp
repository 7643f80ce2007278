// tone.cpp - the fitted picture into dark and light pixels: a threshold on lightness L*, error
// diffusion in linear light (Floyd-Steinberg, serpentine; Atkinson's three quarters), or the
// 8 x 8 Bayer matrix; invert last.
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

// Error diffusion over the field, in linear light. Each weight is (dx, dy, share); under
// serpentine scanning dx turns with the row.
struct Spread {
    int dx, dy;
    float share;
};

template <std::size_t N>
void diffuse(std::vector<float> &field, Screen &screen, const std::array<Spread, N> &spread,
             bool serpentine) {
    const auto w = static_cast<long>(screen.width), h = static_cast<long>(screen.height);
    for (long y = 0; y < h; ++y) {
        const bool back = serpentine && y % 2 == 1;
        for (long i = 0; i < w; ++i) {
            const long x = back ? w - 1 - i : i;
            const auto at = static_cast<std::size_t>(y * w + x);
            const float old = field[at];
            const bool light = old >= kDiffusionThreshold;
            screen.dark[at] = !light;
            const float error = old - (light ? 1.0f : 0.0f);
            for (const Spread &s : spread) {
                const long nx = x + (back ? -s.dx : s.dx), ny = y + s.dy;
                if (nx >= 0 && nx < w && ny < h)
                    field[static_cast<std::size_t>(ny * w + nx)] += error * s.share;
            }
        }
    }
}

} // namespace

Screen tone_screen(const Picture &fitted, const Tone &tone) {
    std::vector<float> field = fitted.luminance;
    Screen screen;
    screen.width = fitted.width;
    screen.height = fitted.height;
    screen.dark.assign(field.size(), 0);
    switch (tone.dither) {
    case Dither::none:
        for (std::size_t i = 0; i < field.size(); ++i)
            screen.dark[i] = lightness(field[i]) < tone.threshold;
        break;
    case Dither::floyd_steinberg:
        diffuse(field, screen,
                std::array<Spread, 4>{
                    {{1, 0, 7 / 16.0f}, {-1, 1, 3 / 16.0f}, {0, 1, 5 / 16.0f}, {1, 1, 1 / 16.0f}}},
                true);
        break;
    case Dither::atkinson:
        diffuse(field, screen,
                std::array<Spread, 6>{{{1, 0, 1 / 8.0f},
                                       {2, 0, 1 / 8.0f},
                                       {-1, 1, 1 / 8.0f},
                                       {0, 1, 1 / 8.0f},
                                       {1, 1, 1 / 8.0f},
                                       {0, 2, 1 / 8.0f}}},
                false);
        break;
    case Dither::ordered:
        for (std::size_t y = 0; y < screen.height; ++y)
            for (std::size_t x = 0; x < screen.width; ++x) {
                const double level =
                    (kBayer[y % kBayerSize][x % kBayerSize] + 0.5) / (kBayerSize * kBayerSize);
                screen.dark[y * screen.width + x] = !(field[y * screen.width + x] > level);
            }
        break;
    }
    if (tone.invert)
        for (auto &d : screen.dark)
            d = !d;
    return screen;
}
