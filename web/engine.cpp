// engine.cpp - glimtor-prep and glimtor for the page, compiled to WebAssembly from the same
// sources as the programs: decode, fit and tone a picture, then the line conversion and the
// generated C text, byte for byte what the two programs write.
//
// The page loads a picture once (glimtor_load, or glimtor_load_rgba for pixels a canvas
// decoded) and renders it for every change of an option (glimtor_render), the options named
// as glimtor-prep's command line names them. The picture placed on the screen is kept while
// only the tone or the name changes, so that tuning a camera picture does not fit it again.
// The results stay here until the next call and are read through the pointers below.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#include <emscripten/emscripten.h>

#include "buffers.hpp"
#include "c_source.hpp"
#include "lcd_convert.hpp"
#include "options.hpp"
#include "prep.hpp"

namespace {

Picture g_picture;
bool g_loaded = false;
std::string g_error;
std::string g_text;
std::array<std::uint8_t, kBmpSize> g_bmp{};
std::array<std::uint8_t, kWidth * kHeight> g_screen{}; // 1 for a dark pixel, row by row

// The background the picture was loaded on (a transparent pixel is decoded as it), which the
// margins take too: a new background loads the picture again.
Background g_background = Background::light;
// The picture placed by each fit, kept until the next picture, so that going back to a fit
// costs nothing.
constexpr std::size_t kFitCount = std::size(kFits);
std::array<std::optional<Picture>, kFitCount> g_fitted;

bool fail(std::string why) {
    g_error = std::move(why);
    return false;
}

bool background_of(const char *name, Background &background) {
    return parse_choice(kBackgrounds, name, background) ||
           fail(std::string("unknown background ") + name);
}

void loaded(Picture &&picture, Background background) {
    g_picture = std::move(picture);
    g_background = background;
    g_loaded = true;
    g_fitted = {};
}

bool render(const char *fit_name, double threshold, const char *dither_name, bool invert,
            const char *name) {
    Fit fit{};
    Tone tone{.threshold = threshold, .invert = invert, .background = g_background};
    if (!g_loaded) return fail("no picture");
    if (!parse_choice(kFits, fit_name, fit)) return fail(std::string("unknown fit ") + fit_name);
    if (!parse_choice(kDithers, dither_name, tone.dither))
        return fail(std::string("unknown dithering ") + dither_name);

    std::optional<Picture> &fitted = g_fitted.at(static_cast<std::size_t>(fit));
    if (!fitted) fitted = fit_picture(g_picture, fit, tone.background);
    const Screen screen = tone_screen(*fitted, tone);
    for (std::size_t i = 0; i < g_screen.size(); ++i)
        g_screen[i] = screen.dark[i] ? 1 : 0;
    g_bmp = screen_bmp(screen);

    // glimtor itself from here: the bitmap into its buffer, the conversion, the C text.
    std::copy(g_bmp.begin(), g_bmp.end(), arrayBmp.begin());
    convert_1bpp();
    char *text = nullptr;
    std::size_t length = 0;
    std::FILE *fp = open_memstream(&text, &length);
    if (!fp) return fail("out of memory");
    write_c_source(fp, name);
    std::fclose(fp);
    g_text.assign(text, length);
    std::free(text);
    return true;
}

} // namespace

extern "C" {

// 0 when the picture is read; otherwise the reason is in glimtor_error(). The background is
// needed here: a transparent pixel is decoded as the background's.
EMSCRIPTEN_KEEPALIVE int glimtor_load(const std::uint8_t *bytes, int size,
                                      const char *background_name) {
    Background background{};
    Picture picture;
    if (!background_of(background_name, background) ||
        !decode_picture(bytes, static_cast<std::size_t>(size), background, picture, g_error))
        return 1;
    loaded(std::move(picture), background);
    return 0;
}

EMSCRIPTEN_KEEPALIVE int glimtor_load_rgba(const std::uint8_t *rgba, int width, int height,
                                           const char *background_name) {
    Background background{};
    if (!background_of(background_name, background)) return 1;
    if (width <= 0 || height <= 0) {
        fail("the picture has no pixels");
        return 1;
    }
    Picture picture;
    picture_from_pixels(rgba, static_cast<std::size_t>(width), static_cast<std::size_t>(height), 4,
                        background, picture);
    loaded(std::move(picture), background);
    return 0;
}

// 0 when the screen, the bitmap and the C text are made; otherwise see glimtor_error().
EMSCRIPTEN_KEEPALIVE int glimtor_render(const char *fit, double threshold, const char *dither,
                                        int invert, const char *name) {
    return render(fit, threshold, dither, invert != 0, name) ? 0 : 1;
}

// The named options and their values, default first, as JSON (options.hpp): the page's selects.
EMSCRIPTEN_KEEPALIVE const char *glimtor_options() {
    static const std::string json = options_json();
    return json.c_str();
}

EMSCRIPTEN_KEEPALIVE const char *glimtor_error() {
    return g_error.c_str();
}
EMSCRIPTEN_KEEPALIVE const char *glimtor_c_text() {
    return g_text.c_str();
}
EMSCRIPTEN_KEEPALIVE const std::uint8_t *glimtor_bmp() {
    return g_bmp.data();
}
EMSCRIPTEN_KEEPALIVE int glimtor_bmp_size() {
    return static_cast<int>(g_bmp.size());
}
EMSCRIPTEN_KEEPALIVE const std::uint8_t *glimtor_screen() {
    return g_screen.data();
}
}
