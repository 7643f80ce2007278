// engine.cpp - glimtor-prep and glimtor for the page, compiled to WebAssembly from the same
// sources as the programs: decode, fit and tone a picture, then the line conversion and the
// generated C text, byte for byte what the two programs write.
//
// The page loads a picture once (glimtor_load, or glimtor_load_rgba for pixels a canvas
// decoded) and renders it for every change of an option (glimtor_render); the results stay
// here until the next call and are read through the pointers below.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

Background background_of(int code) { return code == 1 ? Background::dark : Background::light; }

} // namespace

extern "C" {

// 0 when the picture is read; otherwise the reason is in glimtor_error().
EMSCRIPTEN_KEEPALIVE int glimtor_load(const std::uint8_t *bytes, int size, int background) {
    Picture picture;
    if (!decode_picture(bytes, static_cast<std::size_t>(size), background_of(background),
                        picture, g_error))
        return 1;
    g_picture = std::move(picture);
    g_loaded = true;
    return 0;
}

EMSCRIPTEN_KEEPALIVE int glimtor_load_rgba(const std::uint8_t *rgba, int width, int height,
                                           int background) {
    if (width <= 0 || height <= 0) {
        g_error = "the picture has no pixels";
        return 1;
    }
    picture_from_pixels(rgba, static_cast<std::size_t>(width), static_cast<std::size_t>(height),
                        4, background_of(background), g_picture);
    g_loaded = true;
    return 0;
}

// fit and dither count in the order of their command-line names (contain = 0, none = 0, ...).
EMSCRIPTEN_KEEPALIVE int glimtor_render(int fit, double threshold, int dither, int invert,
                                        const char *name) {
    if (!g_loaded) {
        g_error = "no picture";
        return 1;
    }
    const Tone tone = {.threshold = threshold,
                       .dither = static_cast<Dither>(dither),
                       .invert = invert != 0};
    const Screen screen = prepare(g_picture, static_cast<Fit>(fit), tone);
    for (std::size_t i = 0; i < g_screen.size(); ++i)
        g_screen[i] = screen.dark[i] ? 1 : 0;
    g_bmp = screen_bmp(screen);

    // glimtor itself from here: the bitmap into its buffer, the conversion, the C text.
    std::copy(g_bmp.begin(), g_bmp.end(), arrayBmp.begin());
    convert_1bpp();
    char *text = nullptr;
    std::size_t length = 0;
    std::FILE *fp = open_memstream(&text, &length);
    if (!fp) {
        g_error = "out of memory";
        return 1;
    }
    write_c_source(fp, name);
    std::fclose(fp);
    g_text.assign(text, length);
    std::free(text);
    return 0;
}

// The named options and their values, default first, as JSON (options.hpp): the page's selects.
EMSCRIPTEN_KEEPALIVE const char *glimtor_options() {
    static const std::string json = options_json();
    return json.c_str();
}

EMSCRIPTEN_KEEPALIVE const char *glimtor_error() { return g_error.c_str(); }
EMSCRIPTEN_KEEPALIVE const char *glimtor_c_text() { return g_text.c_str(); }
EMSCRIPTEN_KEEPALIVE const std::uint8_t *glimtor_bmp() { return g_bmp.data(); }
EMSCRIPTEN_KEEPALIVE int glimtor_bmp_size() { return static_cast<int>(g_bmp.size()); }
EMSCRIPTEN_KEEPALIVE const std::uint8_t *glimtor_screen() { return g_screen.data(); }
}
