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
#include "colour.hpp"
#include "layouts.hpp"
#include "out_of_memory.hpp"

// Their names, help and defaults: options.hpp.
enum class Fit { contain, cover, stretch, none };
enum class Dither { none, floyd_steinberg, atkinson, ordered };
enum class Background { light, dark };

constexpr double kDefaultThreshold = 50;          // L*: mid grey to the eye
constexpr std::uint64_t kMaxPixels = 64'000'000;  // refused from the header, before decoding
constexpr std::size_t kMaxFileBytes = 256u << 20; // a larger input is refused unread
constexpr const char *kTooLargeFile = "too large a file, more than 256 MiB";
// libpng decodes a PNG a row at a time, and a row costs it about 50 ns of its own (a call into
// zlib, the filter, copies; more where a palette is expanded) besides its bytes, each inflated in
// about 2.5 ns: a row is worth kPngRowCost bytes more than its scanline's. A PNG whose rows so
// counted come to more than kMaxPngWork bytes is refused from its header. Only narrow rows get
// there within 64 megapixels (18823529 rows of one 8-bit pixel; 16-bit RGBA rows of 16 pixels or
// fewer): 8000 x 8000 of 16-bit RGBA is 80 % of it, and 64 million rows of a pixel, 124 KB of PNG,
// would take 3 s.
constexpr std::uint64_t kPngRowCost = 32;
constexpr std::uint64_t kMaxPngWork = 640'000'000;
inline std::uint64_t most_png_rows(std::uint64_t scanline_bytes) {
    return kMaxPngWork / (scanline_bytes + kPngRowCost);
}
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

// levels: 2 for black and white (a 1-bit screen), or 4 or 16 greys; palette: black, white
// and red or yellow. Either makes an indexed screen.
constexpr unsigned kTwoLevels = 2;

struct Tone {
    double threshold = kDefaultThreshold;
    Dither dither = Dither::none;
    bool invert = false;
    Background background = Background::light;
    unsigned levels = kTwoLevels;
    Palette palette = Palette::none;
};

// Where the picture goes: how it is fitted to a screen of width x height (1 to kMaxSide each),
// and whether its colour is kept beside its luminance (for a palette).
struct Geometry {
    Fit fit = Fit::contain;
    std::size_t width = kWidth, height = kHeight;
    bool colour = false;
};

// A picture as luminance in linear light, already over the background, row by row; with
// Geometry::colour also its linear red, green and blue.
struct Picture {
    std::size_t width = 0, height = 0;
    std::vector<float> luminance;
    std::vector<float> red{}, green{}, blue{};
};

// The result, (x, y) from the top left. An indexed screen (grey levels or a palette) also has
// each pixel's palette entry, and the palette's colours as 0xRRGGBB; dark is then the darker
// half of the levels, or every pixel that is not white.
struct Screen {
    std::size_t width = kWidth, height = kHeight;
    std::vector<std::uint8_t> dark = std::vector<std::uint8_t>(kWidth * kHeight); // 1 = dark
    std::vector<std::uint8_t> index;
    std::vector<std::uint32_t> palette;
    bool operator()(std::size_t x, std::size_t y) const { return dark[y * width + x] != 0; }
};
