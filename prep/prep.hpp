// prep.hpp - turns any picture into the 128 x 64 screen glimtor takes: decode, fit, tone.
//
//     Tone tone = {.background = Background::light};
//     Picture picture;
//     std::string why;
//     if (!decode_picture(bytes, size, tone.background, picture, why)) fail(why);
//     const Screen screen = prepare(picture, Fit::contain, tone);
//     const auto bmp = screen_bmp(screen); // the 1086-byte file glimtor reads
//
// Pictures are decoded by stb_image (PNG, JPEG, GIF's first frame, BMP, TGA, PGM/PPM) and, for
// what it does not read, by a small PNM reader (PBM, and the plain-text P1-P3). Everything
// after decoding works on linear light: each pixel's luminance Y (Rec. 709 weights on
// linearised sRGB, 0 black to 1 white), composited over the background by its alpha.
//
// Geometry: contain fits the picture inside the screen keeping its aspect ratio, cover fills
// the screen and crops the overflow, stretch scales each axis, none centres without scaling.
// An axis that shrinks is averaged (a box filter, stb_image_resize); one that grows takes the
// nearest pixel, so pixel art stays crisp.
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

constexpr double kDefaultThreshold = 50;         // L*: mid grey to the eye
constexpr std::uint64_t kMaxPixels = 64'000'000; // refused from the header, before decoding

struct Tone {
    double threshold = kDefaultThreshold;
    Dither dither = Dither::none;
    bool invert = false;
    Background background = Background::light;
};

// A decoded picture: luminance in linear light, already over the background, row by row.
struct Picture {
    std::size_t width = 0, height = 0;
    std::vector<float> luminance;
};

// The result, (x, y) from the top left.
struct Screen {
    std::array<bool, kWidth * kHeight> dark{};
    bool operator()(std::size_t x, std::size_t y) const { return dark[y * kWidth + x]; }
};

// False, with the reason in why, for a file that is not a picture this reads, a damaged or
// truncated one, or one of more than kMaxPixels.
bool decode_picture(const std::uint8_t *bytes, std::size_t size, Background background,
                    Picture &picture, std::string &why);

// Pixels decoded elsewhere (a browser's canvas, say): 8-bit grey, grey + alpha, RGB or RGBA.
void picture_from_pixels(const std::uint8_t *px, std::size_t width, std::size_t height,
                         int channels, Background background, Picture &picture);

Screen prepare(const Picture &picture, Fit fit, const Tone &tone);

// prepare() in its two steps, for a caller that keeps the fitted picture while only the tone
// changes (the page): the picture fitted to the screen on the background, then its tone.
Picture fit_picture(const Picture &picture, Fit fit, Background background);
Screen tone_screen(const Picture &fitted, const Tone &tone);

// The screen as glimtor reads it best: 40-byte info header, black then white, 1 bit,
// bottom-up, rows at byte 62.
std::array<std::uint8_t, kBmpSize> screen_bmp(const Screen &screen);
