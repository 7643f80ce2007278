// engine.cpp - glimtor-prep and glimtor for the page, compiled to WebAssembly from the same
// sources as the programs: decode, fit and tone a picture, then the layout and the generated
// C text and header, byte for byte what the two programs write.
//
// The page hands a picture over once (glimtor_load with the file, or glimtor_load_rgba with the
// pixels a canvas decoded) and renders it for every change of an option (glimtor_render), the
// options and the layout named as the command lines name them. A file is decoded as
// glimtor-prep decodes it (decode_fitted), each row fitted as it comes; the picture fitted for
// a fit, size and background is kept, so that changing only the tone, the name or the layout,
// or going back to an earlier fit, does not decode a camera picture again. The results stay
// here until the next call and are read through the pointers below. A set is set_engine.cpp's.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <emscripten/emscripten.h>

#include "bmp_layout.hpp"
#include "buffers.hpp"
#include "bytes.hpp"
#include "decode/gif.hpp"
#include "engine.hpp"
#include "generate.hpp"
#include "json.hpp"
#include "layouts.hpp"
#include "lcd_convert.hpp"
#include "names.hpp"
#include "options.hpp"
#include "pack.hpp"
#include "prep.hpp"

namespace {

using engine::Buffer;
using engine::fail;
using engine::g_error;
using engine::g_header;
using engine::g_text;

// The picture as it came: its file's bytes, in the buffer the page filled, or the pixels a
// browser decoded.
Buffer g_file;
std::size_t g_file_size = 0;
std::vector<std::uint8_t> g_rgba;
std::size_t g_rgba_width = 0, g_rgba_height = 0;
bool g_loaded = false;

// Fitted pictures by fit, size and background, the oldest dropped first so that the others hold
// at most kKeptPixels (64 MiB of luminance) beside the newest.
struct Key {
    Fit fit;
    std::size_t width, height;
    Background background;
    bool colour = false; // kept for a palette
    bool operator==(const Key &) const = default;
};
constexpr std::size_t kKeptPixels = 16u << 20;
std::vector<std::pair<Key, Picture>> g_fitted;

std::string g_packing; // the sizes --compress chose by, as JSON
std::vector<std::uint8_t> g_bmp;
std::vector<std::uint8_t> g_screen; // 1 for a dark pixel, row by row; a grey layout's ink level
std::string g_screen_palette;       // a grey screen's colours by ink level, as JSON; [] for 1 bit

// The picture fitted to key, decoded now unless it is kept; nullptr with the reason in g_error.
const Picture *fitted(const Key &key) {
    for (const auto &[k, picture] : g_fitted)
        if (k == key) return &picture;
    const Geometry geometry = {
        .fit = key.fit, .width = key.width, .height = key.height, .colour = key.colour};
    Picture picture;
    if (!g_rgba.empty()) {
        Picture whole;
        picture_from_pixels(g_rgba.data(), g_rgba_width, g_rgba_height, 4, key.background,
                            geometry.colour, whole);
        picture = fit_picture(whole, geometry, key.background);
    } else if (!decode_fitted(g_file.get(), g_file_size, geometry, key.background, picture,
                              g_error)) {
        return nullptr;
    }
    std::size_t kept = 0;
    for (const auto &entry : g_fitted)
        kept += entry.second.luminance.size();
    while (!g_fitted.empty() && kept > kKeptPixels) {
        kept -= g_fitted.front().second.luminance.size();
        g_fitted.erase(g_fitted.begin());
    }
    g_fitted.emplace_back(key, std::move(picture));
    return &g_fitted.back().second;
}

bool key_of(const char *fit_name, int width, int height, const char *background_name, Key &key) {
    key = {.fit = Fit{}, .width = 0, .height = 0, .background = Background{}};
    if (!parse_choice(kFits, fit_name, key.fit))
        return fail(std::string("unknown fit ") + fit_name);
    if (!parse_choice(kBackgrounds, background_name, key.background))
        return fail(std::string("unknown background ") + background_name);
    if (width < 1 || height < 1 || static_cast<std::size_t>(width) > kMaxSide ||
        static_cast<std::size_t>(height) > kMaxSide)
        return fail("no such size");
    key.width = static_cast<std::size_t>(width);
    key.height = static_cast<std::size_t>(height);
    return true;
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

// The --compress method called name, or nullptr.
const pack::MethodInfo *find_method(const char *name) {
    for (const pack::MethodInfo &info : pack::kMethods)
        if (std::strcmp(info.name, name) == 0) return &info;
    return nullptr;
}

// A grey screen's levels (its palette entries, white first: each its ink) or a palette's black,
// white and colour through glimtor's encoder into arrayLCD, as glimtor takes glimtor-prep's
// 8-bit BMP of them: a palette's entry gives bit 0 to the black plane and bit 1 to the colour's.
void encode_indexed(const Screen &screen, Layout layout, Palette palette, bool ink) {
    const std::size_t stride = indexed_row_bytes(screen.width);
    for (std::size_t y = 0; y < screen.height; ++y)
        std::copy_n(&screen.index[y * screen.width], screen.width,
                    &arrayBmp[kPixelStart + (screen.height - 1 - y) * stride]);
    const std::size_t levels = screen.palette.size();
    for (std::size_t i = 0; i < levels; ++i) {
        const unsigned black = i == 0, tinted = i == 2; // the palette's order: black, white, colour
        const std::size_t value = palette == Palette::none ? (ink ? i : levels - 1 - i)
                                  : ink                    ? (black | tinted << 1)
                                                           : ((1u - black) | (1u - tinted) << 1);
        arrayInk[i] = static_cast<std::uint8_t>(value);
    }
    convert_indexed(layout, palette != Palette::none, screen.width, screen.height);
}

bool render(const Key &key, Tone tone, const char *name, const char *layout_name, bool progmem,
            const char *compress, bool ink) {
    if (!g_loaded) return fail("no picture");
    const LayoutInfo *layout = find_layout(layout_name);
    if (!layout) return fail(std::string("unknown layout ") + layout_name);
    const bool grey = layout->bits > 1, planes = tone.palette != Palette::none;
    if (grey) tone.levels = 1u << layout->bits;
    if (planes && layout->layout != Layout::rows)
        return fail(std::string("--palette writes rows planes, not the ") + layout->name +
                    " layout");
    const pack::MethodInfo *method = find_method(compress);
    if (!method) return fail(std::string("unknown compression ") + compress);
    if (planes && method->method != pack::Method::none)
        return fail("--compress is for one array, not --palette's planes");
    const long width = static_cast<long>(key.width), height = static_cast<long>(key.height);
    if (const char *why = size_problem(layout->layout, width, height)) return fail(why);
    if (!is_c_identifier(name, progmem)) return fail(std::string(name) + " is not a C identifier");

    const Picture *picture = fitted(key);
    if (!picture) return false;
    const Screen screen = tone_screen(*picture, tone);
    g_screen = grey || planes ? screen.index : screen.dark;
    g_screen_palette = "[";
    for (std::size_t i = 0; (grey || planes) && i < screen.palette.size(); ++i)
        g_screen_palette += (i ? "," : "") + std::to_string(screen.palette[i]);
    g_screen_palette += "]";
    g_bmp = screen_bmp(screen);

    // glimtor itself from here, as the shown command runs it: on <name>.prep.bmp, with --header.
    const std::size_t bytes = row_bytes(key.width);
    std::vector<std::uint8_t> rows(bytes * key.height);
    for (std::size_t y = 0; y < key.height; ++y)
        pack_row(&rows[y * bytes], key.width, [&](std::size_t x) { return screen(x, y); });
    const std::string prepared = prepared_file(name);
    const std::string header = std::string(name) + ".h";
    Generated what = {.layout = layout->layout,
                      .name = name,
                      .picture = prepared.c_str(),
                      .progmem = progmem,
                      .compress = method->method,
                      .palette = tone.palette,
                      .ink = ink};
    const PictureBits bits = {.width = key.width, .height = key.height, .rows = rows.data()};
    if (grey || planes) encode_indexed(screen, layout->layout, tone.palette, ink);
    const std::size_t raw = grey || planes ? layout_bytes(layout->layout, key.width, key.height)
                                           : encode_layout(bits, what.layout);
    const std::size_t stream = choose_packing(what, key.width, key.height);
    // The sizes glimtor's console gives with --compress, for the page to say what was chosen.
    g_packing = "{\"raw\":" + std::to_string(raw) + ",\"stream\":" + std::to_string(stream) +
                ",\"packed\":" + std::to_string(what.packed) +
                ",\"decoder\":" + std::to_string(pack::decoder_flash_bytes(what.compress)) +
                ",\"storedDecoder\":" + std::to_string(pack::kDecoderFlashBytes) +
                ",\"version\":" + std::to_string(unsigned{pack::kVersion}) +
                ",\"window\":" + (what.compress == pack::Method::window ? "true" : "false") +
                ",\"stored\":" + (is_stored(what) ? "true" : "false") +
                ",\"ram\":" + std::to_string(pack::kWindowDecoderRamBytes) + "}";
    return text_of(g_text,
                   [&](std::FILE *fp) { write_layout_source(fp, what, key.width, key.height); }) &&
           text_of(g_header, [&](std::FILE *fp) {
               generate_header(fp, what, key.width, key.height, header.c_str());
           });
}

// The --compress methods for the page's select, as JSON, in glimtor's order.
std::string methods_json() {
    return json_list(pack::kMethods, [](const pack::MethodInfo &info) {
        return std::pair{info.name, info.help};
    });
}

// The layouts for the page's select, as JSON: [{"name":"halves","help":"..."},...].
std::string layouts_json() {
    return json_list(kLayouts, [](const LayoutInfo &info) {
        return std::pair{info.name, info.for_text};
    });
}

} // namespace

extern "C" {

// The frames of a GIF the page holds (glimtor_load's file), 0 when it is not one that reads:
// with more than one it is a set.
EMSCRIPTEN_KEEPALIVE int glimtor_gif_frames() {
    GifScreen screen;
    std::string why;
    if (!g_file || !is_gif(g_file.get(), g_file_size) ||
        !read_gif_frames(
            g_file.get(), g_file_size, screen, [](const std::uint8_t *, std::uint32_t) {}, why))
        return 0;
    return static_cast<int>(screen.frames);
}

// 0 when the file is a picture glimtor-prep reads, decoded for this fit, size and background
// (the first preview); otherwise the reason is in glimtor_error() and the picture before stays.
// The file's bytes are in a buffer the page took from malloc and gives over to the engine,
// which keeps it for the other fits rather than a copy of it, or frees it.
EMSCRIPTEN_KEEPALIVE int glimtor_load(std::uint8_t *bytes, int size, const char *fit, int width,
                                      int height, const char *background) {
    Buffer file(bytes);
    Key key{};
    if (!key_of(fit, width, height, background, key)) return 1;
    Picture picture;
    const Geometry geometry = {.fit = key.fit, .width = key.width, .height = key.height};
    const auto file_size = static_cast<std::size_t>(size);
    if (!decode_fitted(file.get(), file_size, geometry, key.background, picture, g_error)) return 1;
    g_file = std::move(file);
    g_file_size = file_size;
    g_rgba.clear();
    g_fitted.clear();
    g_fitted.emplace_back(key, std::move(picture));
    g_loaded = true;
    return 0;
}

// Pixels a canvas decoded, 8-bit RGBA, row by row.
EMSCRIPTEN_KEEPALIVE int glimtor_load_rgba(const std::uint8_t *rgba, int width, int height) {
    if (width <= 0 || height <= 0) {
        fail("the picture has no pixels");
        return 1;
    }
    const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    g_rgba.assign(rgba, rgba + w * h * 4);
    g_rgba_width = w;
    g_rgba_height = h;
    g_file.reset();
    g_file_size = 0;
    g_fitted.clear();
    g_loaded = true;
    return 0;
}

// 0 when the screen, the bitmap, the C text and its header are made; otherwise see
// glimtor_error().
EMSCRIPTEN_KEEPALIVE int glimtor_render(const char *fit, int width, int height,
                                        const char *background, double threshold,
                                        const char *dither, int invert, const char *name,
                                        const char *layout, int progmem, const char *compress,
                                        int ink, const char *palette) {
    Key key{};
    Tone tone{.threshold = threshold, .invert = invert != 0};
    if (!key_of(fit, width, height, background, key)) return 1;
    tone.background = key.background;
    if (!parse_choice(kPaletteChoices, palette, tone.palette)) {
        fail(std::string("unknown palette ") + palette);
        return 1;
    }
    key.colour = tone.palette != Palette::none;
    if (!parse_choice(kDithers, dither, tone.dither)) {
        fail(std::string("unknown dithering ") + dither);
        return 1;
    }
    return render(key, tone, name, layout, progmem != 0, compress, ink != 0) ? 0 : 1;
}

// nullptr when the layout takes a width x height picture, else glimtor's reason.
EMSCRIPTEN_KEEPALIVE const char *glimtor_size_problem(const char *layout, int width, int height) {
    const LayoutInfo *info = find_layout(layout);
    return info ? size_problem(info->layout, width, height) : "unknown layout";
}

// "" for a name glimtor takes for its arrays, else why it does not, after the name in quotes.
EMSCRIPTEN_KEEPALIVE const char *glimtor_name_problem(const char *name, int progmem) {
    switch (name_problem(name, progmem != 0)) {
    case NameProblem::none:
        return "";
    case NameProblem::empty:
        return "is empty";
    case NameProblem::digit_first:
        return "starts with a digit, which a C name cannot";
    case NameProblem::not_identifier:
        return "is not a C name: letters, digits and _, not starting with a digit";
    case NameProblem::keyword:
        return "is a keyword of C or C++";
    case NameProblem::progmem:
        return "is the attribute that PROGMEM defines";
    }
    return "";
}

// The name glimtor_add_image makes from a picture's file name.
EMSCRIPTEN_KEEPALIVE const char *glimtor_name_of_file(const char *file) {
    static std::string name;
    name = name_of_file(file);
    return name.c_str();
}

// The programs' rules the page's controls follow, as JSON.
EMSCRIPTEN_KEEPALIVE const char *glimtor_rules() {
    static const std::string json =
        "{\"defaultName\":" + json_string(kDefaultName) +
        ",\"maxSide\":" + std::to_string(kMaxSide) +
        ",\"maxPixels\":" + std::to_string(kMaxPixels) +
        ",\"defaultThreshold\":" + std::to_string(kDefaultThreshold) +
        ",\"preparedSuffix\":" + json_string(std::string(kPreparedSuffix).c_str()) + "}";
    return json.c_str();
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
EMSCRIPTEN_KEEPALIVE const char *glimtor_methods() {
    static const std::string json = methods_json();
    return json.c_str();
}
EMSCRIPTEN_KEEPALIVE const char *glimtor_packing() {
    return g_packing.c_str();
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
// A grey layout's colours (0xRRGGBB) by the ink level glimtor_screen gives, as JSON.
EMSCRIPTEN_KEEPALIVE const char *glimtor_screen_palette() {
    return g_screen_palette.c_str();
}
}
