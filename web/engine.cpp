// engine.cpp - glimtor-prep and glimtor for the page, compiled to WebAssembly from the same
// sources as the programs: decode, fit and tone a picture, then the layout and the generated
// C text and header, byte for byte what the two programs write.
//
// The page loads a picture once (glimtor_load, or glimtor_load_rgba for pixels a canvas
// decoded) and renders it for every change of an option (glimtor_render), the options and the
// layout named as the command lines name them. The picture fitted to the screen is kept while
// only the tone, the name or the layout changes, so that tuning a camera picture does not fit
// it again. The results stay here until the next call and are read through the pointers below.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#include <emscripten/emscripten.h>

#include "bytes.hpp"
#include "generate.hpp"
#include "layouts.hpp"
#include "lcd_convert.hpp"
#include "options.hpp"
#include "prep.hpp"

namespace {

Picture g_picture;
bool g_loaded = false;
std::string g_error;
std::string g_text;
std::string g_header;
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

// A memory stream's text, or false when there is no memory for it.
template <class Write> bool text_of(std::string &text, Write write) {
    char *buffer = nullptr;
    std::size_t length = 0;
    std::FILE *fp = open_memstream(&buffer, &length);
    if (!fp) return fail("out of memory");
    write(fp);
    const bool written = std::fclose(fp) == 0;
    if (buffer) text.assign(buffer, length);
    std::free(buffer);
    return written || fail("out of memory");
}

bool render(const char *fit_name, double threshold, const char *dither_name, bool invert,
            const char *name, const char *layout_name, bool progmem) {
    Fit fit{};
    Tone tone{.threshold = threshold, .invert = invert, .background = g_background};
    if (!g_loaded) return fail("no picture");
    if (!parse_choice(kFits, fit_name, fit)) return fail(std::string("unknown fit ") + fit_name);
    if (!parse_choice(kDithers, dither_name, tone.dither))
        return fail(std::string("unknown dithering ") + dither_name);
    const LayoutInfo *layout = find_layout(layout_name);
    if (!layout) return fail(std::string("unknown layout ") + layout_name);
    if (!is_c_identifier(name)) return fail(std::string(name) + " is not a C identifier");

    std::optional<Picture> &fitted = g_fitted.at(static_cast<std::size_t>(fit));
    if (!fitted) fitted = fit_picture(g_picture, {.fit = fit}, tone.background);
    const Screen screen = tone_screen(*fitted, tone);
    for (std::size_t i = 0; i < g_screen.size(); ++i)
        g_screen[i] = screen.dark[i] ? 1 : 0;
    const std::vector<std::uint8_t> bmp = screen_bmp(screen);
    std::copy(bmp.begin(), bmp.end(), g_bmp.begin());

    // glimtor itself from here, as the shown command runs it: on <name>.prep.bmp, with --header.
    constexpr std::size_t kBytes = row_bytes(kWidth);
    std::array<std::uint8_t, kBytes * kHeight> rows{};
    for (std::size_t y = 0; y < kHeight; ++y)
        pack_row(&rows[y * kBytes], kWidth, [&](std::size_t x) { return screen(x, y); });
    const std::string prepared = std::string(name) + ".prep.bmp";
    const std::string header = std::string(name) + ".h";
    const Generated what = {
        .layout = layout->layout, .name = name, .picture = prepared.c_str(), .progmem = progmem};
    const PictureBits bits = {.width = kWidth, .height = kHeight, .rows = rows.data()};
    return text_of(g_text, [&](std::FILE *fp) { generate_source(fp, bits, what); }) &&
           text_of(g_header, [&](std::FILE *fp) {
               generate_header(fp, what, kWidth, kHeight, header.c_str());
           });
}

// The layouts for the page's select, as JSON: [{"name":"halves","help":"..."},...].
std::string layouts_json() {
    const auto quoted = json_string;
    std::string json = "[";
    for (const LayoutInfo &info : kLayouts)
        json += std::string(json.size() > 1 ? "," : "") + "{\"name\":" + quoted(info.name) +
                ",\"help\":" + quoted(info.for_text) + "}";
    return json + "]";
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

// 0 when the screen, the bitmap, the C text and its header are made; otherwise see
// glimtor_error().
EMSCRIPTEN_KEEPALIVE int glimtor_render(const char *fit, double threshold, const char *dither,
                                        int invert, const char *name, const char *layout,
                                        int progmem) {
    return render(fit, threshold, dither, invert != 0, name, layout, progmem != 0) ? 0 : 1;
}

// 1 for a name glimtor takes for its arrays.
EMSCRIPTEN_KEEPALIVE int glimtor_is_c_identifier(const char *name) {
    return is_c_identifier(name) ? 1 : 0;
}

// The named options and their values, default first, as JSON (options.hpp), and the layouts:
// the page's selects.
EMSCRIPTEN_KEEPALIVE const char *glimtor_options() {
    static const std::string json = options_json();
    return json.c_str();
}
EMSCRIPTEN_KEEPALIVE const char *glimtor_layouts() {
    static const std::string json = layouts_json();
    return json.c_str();
}

EMSCRIPTEN_KEEPALIVE const char *glimtor_error() {
    return g_error.c_str();
}
EMSCRIPTEN_KEEPALIVE const char *glimtor_header() {
    return g_header.c_str();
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
