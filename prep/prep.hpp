// prep.hpp - turns any picture into the 1-bit screen glimtor takes (128 x 64 unless asked for
// another size): decode, fit, tone.
//
//     Tone tone = {.background = Background::light};
//     const Geometry geometry = {.fit = Fit::contain, .width = 128, .height = 64};
//     Picture fitted;
//     std::string why;
//     if (!decode_fitted(bytes, size, geometry, tone.background, fitted, why)) fail(why);
//     const Screen screen = tone_screen(fitted, tone);
//     const auto bmp = screen_bmp(screen); // the 1086-byte file glimtor reads, at 128 x 64
//
// decode_fitted makes no full-size copy of the picture: each row, as the decoder gives it, is
// turned into linear luminance and added into the shrunk picture, so memory is the decoder's own
// plus the screen's (on a large picture the shrink runs in a second thread, behind the decoder,
// with the same result). A caller that fits one picture many ways (the page) decodes it whole once
// with decode_picture (or picture_from_pixels) and calls prepare for each try; both give the same
// screen.
//
// Decoders: libpng (PNG, a row at a time), libjpeg-turbo through the libjpeg API (JPEG, a few
// rows at a time), stb_image (GIF's first frame, BMP, TGA, each whole) and a small netpbm reader
// here (P1-P6). A file that ends before its last pixel is refused, whatever the format.
// Everything after decoding works on linear light: each pixel's luminance Y (Rec. 709 weights
// on linearised sRGB, 0 black to 1 white), composited over the background by its alpha.
//
// Geometry: contain fits the picture inside the screen keeping its aspect ratio, cover fills
// the screen and crops the overflow, stretch scales each axis, none centres without scaling.
// An axis that shrinks is an area average (each screen pixel the mean of the picture's area it
// covers, partial pixels by their share); one that grows takes the nearest pixel, so pixel art
// stays crisp.
//
// Tone: without dithering a pixel is dark when its CIE lightness L* is below the threshold
// (0-100). Dithering keeps the brightness in linear light: Floyd-Steinberg (serpentine) and
// 8 x 8 ordered give a flat field of luminance Y with a share Y of light pixels; Atkinson
// spreads three quarters of the error. Invert comes last.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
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

// "WxH", each side 1 to kMaxSide.
bool parse_size(const std::string &text, std::size_t &width, std::size_t &height);

// False, with the reason in why, for a file that is not a picture this reads, a damaged or
// truncated one, or one of more than kMaxPixels. Out of memory is why == kOutOfMemory.
// decode_fitted gives the picture already fitted to geometry (geometry.width x height).
bool decode_fitted(const std::uint8_t *bytes, std::size_t size, const Geometry &geometry,
                   Background background, Picture &fitted, std::string &why);
// The whole picture at its size.
bool decode_picture(const std::uint8_t *bytes, std::size_t size, Background background,
                    Picture &picture, std::string &why);

// Pixels decoded elsewhere (a browser's canvas, say): 8-bit grey, grey + alpha, RGB or RGBA.
void picture_from_pixels(const std::uint8_t *px, std::size_t width, std::size_t height,
                         int channels, Background background, Picture &picture);

// A whole picture fitted to geometry; the same as decode_fitted gives.
Picture fit_picture(const Picture &picture, const Geometry &geometry, Background background);
// A fitted picture thresholded or dithered.
Screen tone_screen(const Picture &fitted, const Tone &tone);
// Both of the above.
Screen prepare(const Picture &picture, Fit fit, const Tone &tone, std::size_t width = kWidth,
               std::size_t height = kHeight);

// The screen as glimtor reads it best: 40-byte info header, black then white, 1 bit,
// bottom-up, rows at byte 62 padded to 4 bytes (1086 bytes at 128 x 64).
std::vector<std::uint8_t> screen_bmp(const Screen &screen);
