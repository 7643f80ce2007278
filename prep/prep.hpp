// prep.hpp - turns any picture into the 1-bit screen glimtor takes (128 x 64 unless asked for
// another size): decode, fit, tone. glimtor-prep and the page call these.
//
//     Tone tone = {.background = Background::light};
//     const Geometry geometry = {.fit = Fit::contain, .width = 128, .height = 64};
//     Picture fitted;
//     std::string why;
//     if (!decode_fitted(bytes, size, geometry, tone.background, fitted, why)) fail(why);
//     const Screen screen = tone_screen(fitted, tone);
//     const auto bmp = screen_bmp(screen); // the 1086-byte file glimtor reads, at 128 x 64
//
// decode_fitted fits each row as the decoder gives it (fit.hpp): turned into linear luminance
// and added into the fitted picture, so that memory is the decoder's own plus the screen's (on
// a large picture the fitting runs in a second thread, behind the decoder, with the same
// result). The page decodes a file the same way, once for each fit, size and background it is
// asked for; pixels a browser decoded become a whole Picture (picture_from_pixels), fitted by
// fit_picture, which gives what decode_fitted gives.
//
// Decoders (decode/): libpng (PNG: a row at a time, but an interlaced picture whole, 8-bit
// samples), libjpeg-turbo through the libjpeg API (JPEG: a few rows at a time, but libjpeg holds
// a progressive picture's coefficients whole), stb_image (GIF's first frame, BMP, TGA, each
// decoded whole into 8-bit samples first) and a small netpbm reader (P1-P6, a row at a time).
// A file that ends before its last pixel is refused, whatever the format. Everything after
// decoding works on linear light: each pixel's luminance Y (Rec. 709 weights on linearised
// sRGB, 0 black to 1 white), composited over the background by its alpha.
//
// Geometry: contain fits the picture inside the screen keeping its aspect ratio, cover fills
// the screen and crops the overflow, stretch scales each axis, none centres without scaling.
// An axis that shrinks is an area average (each screen pixel the mean of the picture's area it
// covers, partial pixels by their share); one that grows takes the nearest pixel, so pixel art
// stays crisp.
//
// Tone (tone.cpp): without dithering a pixel is dark when its CIE lightness L* is below the
// threshold (0-100). Dithering keeps the brightness in linear light: Floyd-Steinberg
// (serpentine) and 8 x 8 ordered give a flat field of luminance Y with a share Y of light
// pixels; Atkinson spreads three quarters of the error. Invert comes last. With 4 or 16
// levels a pixel takes the level of equal L* steps nearest its lightness, or the dithering
// mixes the levels in linear light (diffusion over all of them, ordered between the two
// around it); with a palette it takes black, white or the colour nearest it in linear light,
// or the dithering mixes the three (its colour kept in their plane, luminance preserved).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "picture.hpp"
#include "size_option.hpp"

// The picture in the file open on fd (read from where it is, as the decoder asks for it, to
// its end; fd is not closed), fitted to geometry (geometry.width x height). False, with the
// reason in why, for a file that is not a picture this reads, a damaged or truncated one, one
// of more than kMaxPixels or whose decoding would need more memory than its limit (picture.hpp),
// a PNG of more rows than most_png_rows takes for their width, a failed read or too large a
// file. Out of memory is why == kOutOfMemory.
bool decode_fitted(int fd, const Geometry &geometry, Background background, Picture &fitted,
                   std::string &why);
// The same for a file already in memory.
bool decode_fitted(const std::uint8_t *bytes, std::size_t size, const Geometry &geometry,
                   Background background, Picture &fitted, std::string &why);

// The whole picture at its size, as luminance (4 bytes a pixel; with colour, for a palette, 16
// with its linear red, green and blue): for a picture cut up before it is fitted (glimtor-set's
// sprite sheets).
bool decode_picture(const std::uint8_t *bytes, std::size_t size, Background background, bool colour,
                    Picture &picture, std::string &why);

// Pixels decoded elsewhere (a browser's canvas, say): 8-bit grey, grey + alpha, RGB or RGBA;
// with colour, their channels kept too.
void picture_from_pixels(const std::uint8_t *px, std::size_t width, std::size_t height,
                         int channels, Background background, bool colour, Picture &picture);

// A whole picture fitted to geometry (its colour too with geometry.colour, which needs a
// picture that kept it); the same as decode_fitted gives.
Picture fit_picture(const Picture &picture, const Geometry &geometry, Background background);
// A fitted picture thresholded or dithered.
Screen tone_screen(const Picture &fitted, const Tone &tone);

// The screen as glimtor reads it best: 40-byte info header, black then white, 1 bit,
// bottom-up, rows at byte 62 padded to 4 bytes (1086 bytes at 128 x 64). An indexed screen
// (grey levels, a palette) is an 8-bit BMP of its palette instead: the levels' greys, white
// first, so that an entry is its pixel's ink; or black, white and the colour.
std::vector<std::uint8_t> screen_bmp(const Screen &screen);
