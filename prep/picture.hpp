// picture.hpp - the values glimtor-prep works on, from the decoded picture to the 1-bit screen,
// and the limits every decoder holds a picture to.
//
//     const Geometry geometry = {.fit = Fit::cover, .width = 128, .height = 64};
//     const Tone tone = {.dither = Dither::atkinson};
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bmp_layout.hpp"

// Their names, help and defaults: options.hpp.
enum class Fit { contain, cover, stretch, none };
enum class Dither { none, floyd_steinberg, atkinson, ordered };
enum class Background { light, dark };

constexpr double kDefaultThreshold = 50;          // L*: mid grey to the eye
constexpr std::uint64_t kMaxPixels = 64'000'000;  // refused from the header, before decoding
constexpr std::size_t kMaxFileBytes = 256u << 20; // a larger input is refused unread
constexpr const char *kTooLargeFile = "too large a file, more than 256 MiB";
// The most memory decoding a picture may hold (its rows, its whole picture or coefficients,
// the file where it is read whole); less for a small file whose size is known, which cannot
// honestly hold a huge picture: kMaxDecodeRatio times its size, but never under kMinDecodeBytes.
// Fitting to the screen needs its own, up to about 210 MiB at 4096 x 4096.
constexpr std::uint64_t kMaxDecodeBytes = kMaxFileBytes; // 256 MiB, as much as a file may be
constexpr std::uint64_t kMinDecodeBytes = std::uint64_t{64} << 20;
constexpr std::uint64_t kMaxDecodeRatio = 100;
// A progressive JPEG of more scans is refused: encoders write about ten, and each scan is a pass
// over the whole picture.
constexpr int kMaxJpegScans = 50;
constexpr const char *kOutOfMemory = "out of memory";

struct Tone {
    double threshold = kDefaultThreshold;
    Dither dither = Dither::none;
    bool invert = false;
    Background background = Background::light;
};

// Where the picture goes: how it is fitted to a screen of width x height (1 to kMaxSide each).
struct Geometry {
    Fit fit = Fit::contain;
    std::size_t width = kWidth, height = kHeight;
};

// A picture as luminance in linear light, already over the background, row by row.
struct Picture {
    std::size_t width = 0, height = 0;
    std::vector<float> luminance;
};

// The result, (x, y) from the top left.
struct Screen {
    std::size_t width = kWidth, height = kHeight;
    std::vector<std::uint8_t> dark = std::vector<std::uint8_t>(kWidth * kHeight); // 1 = dark
    bool operator()(std::size_t x, std::size_t y) const { return dark[y * width + x] != 0; }
};
