// picture.cpp - the picture a file holds (see picture.hpp): the layout named or recognised, the
// arrays a layout declares read into one byte order (a compressed array's stream decoded by
// glimtor_unpack.h), and a pixel found in each layout's order.
#include "picture.hpp"

#include <cstring>
#include <string>
#include <string_view>

#include "generate.hpp"
#define GLIMTOR_UNPACK_WINDOW 1 // window streams too: a viewer has the RAM
#include "glimtor_unpack.h"
#include "program.hpp"
#include "shown.hpp"
#include "version.hpp"

// The layout of a file without glimtor's opening comment: the module's when it declares
// <name>_left[] or <name>_right[], as glimtor writes it without options; an XBM when it
// defines <name>_width or <name>_height, as every XBM writer does.
static const LayoutInfo &unnamed_layout(const Source &src) {
    if (!find_decl(src, "left").name.empty() || !find_decl(src, "right").name.empty())
        return layout_info(Layout::halves);
    for (const Define &d : read_defines(src.code))
        if (d.name.ends_with("_width") || d.name.ends_with("_height"))
            return layout_info(Layout::xbm);
    fail(kExitFail, stderr, src.path,
         "not a picture: no layout in an opening comment (/* glimtor V %s: <layout> layout, "
         "... */), no #define <name>_width and <name>_height",
         kVersion);
}

// The layout the opening comment names ("/* glimtor V 1.0: pages layout, ..."), or nullptr for a
// file without one.
const LayoutInfo *named_layout(const Source &src) {
    const std::string &text = src.text;
    const std::size_t open = text.find("/*");
    const std::size_t close = text.find("*/", open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos) return nullptr;
    const std::string comment = text.substr(open + 2, close - open - 2);
    const std::size_t colon = comment.find(':');
    if ((comment.rfind(" glimtor V ", 0) != 0 && comment.rfind(" glimtor-set V ", 0) != 0) ||
        colon == std::string::npos)
        return nullptr;
    const std::size_t word = colon + 2;
    const std::size_t end = comment.find(" layout,", word);
    if (end == std::string::npos) return nullptr;
    const std::string name = comment.substr(word, end - word);
    const LayoutInfo *info = find_layout(name.c_str());
    if (!info)
        fail(kExitFail, stderr, src.path, "unknown layout '%s' in the opening comment",
             shown(name).c_str());
    return info;
}

// The opening comment's text, "" for a file without one.
static std::string opening_comment(const Source &src) {
    const std::size_t open = src.text.find("/*");
    const std::size_t close = src.text.find("*/", open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos) return "";
    return src.text.substr(open, close - open);
}

void read_ink(const Source &src, Held &h) {
    const std::string comment = opening_comment(src);
    for (const PaletteInfo &info : kPalettes)
        if (comment.find(std::string(", ") + info.name + " planes, a ") != std::string::npos)
            h.palette = info.palette;
    h.ink = comment.find(", a clear bit ink") == std::string::npos &&
            comment.find(", 0 black to ") == std::string::npos;
}

// A palette's two rows planes, <name>_black[] and <name>_red[] (or _yellow[]).
static Held read_planes(const Source &src, Held h) {
    const char *colour = palette_info(h.palette).colour;
    const Decl black = find_decl(src, kBlackPlane);
    const Decl tinted = find_decl(src, colour);
    if (black.name.empty())
        fail(kExitFail, stderr, src.path, "no black plane (<name>_black[] = {)");
    if (tinted.name.empty())
        fail(kExitFail, stderr, src.path, "no %s plane (<name>_%s[] = {)", colour, colour);
    if (black.name != tinted.name)
        fail(kExitFail, stderr, src.path, "%s_black and %s_%s do not share a base name",
             shown(black.name).c_str(), shown(tinted.name).c_str(), colour);
    const long width = defined_value(src.code, black.name + "_width");
    const long height = defined_value(src.code, black.name + "_height");
    if (width < 0 || height < 0 || size_problem(Layout::rows, width, height))
        fail(kExitFail, stderr, src.path, "no #define %s_width and %s_height of 1 to %zu",
             shown(black.name).c_str(), shown(black.name).c_str(), kMaxSide);
    h.width = static_cast<std::size_t>(width);
    h.height = static_cast<std::size_t>(height);
    std::vector<std::uint8_t> plane(layout_bytes(Layout::rows, h.width, h.height));
    read_values(src, black, (black.name + "_black").c_str(), plane);
    h.bytes = plane;
    read_values(src, tinted, (tinted.name + "_" + colour).c_str(), plane);
    h.bytes.insert(h.bytes.end(), plane.begin(), plane.end());
    return h;
}

// Whether the opening comment ends in ", compressed", as glimtor writes it with --compress.
static bool says_compressed(const Source &src) {
    const std::size_t open = src.text.find("/*");
    const std::size_t close = src.text.find("*/", open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos) return false;
    return std::string_view(src.text).substr(open, close - open).ends_with(", compressed ");
}

// Decodes the compressed array's stream into exactly out.size() bytes of the layout, through
// the decoder glimtor ships for firmware, so that what is drawn is what a display would get.
// The stream's own byte count (bytes 1 to 3 of its header) must be the layout's: the decoder
// would give the first bytes of a larger picture without failing.
static void unpack(const Source &src, const std::string &array,
                   const std::vector<std::uint8_t> &stream, std::vector<std::uint8_t> &out) {
    glimtor_unpack u;
    glimtor_unpack_begin(&u, stream.data(), stream.size());
    for (std::uint8_t &byte : out)
        byte = glimtor_unpack_next(&u);
    const bool sized =
        stream.size() >= GLIMTOR_UNPACK_HEADER_BYTES &&
        static_cast<std::size_t>(stream[1] | stream[2] << 8 | stream[3] << 16) == out.size();
    if (!sized || glimtor_unpack_failed(&u))
        fail(kExitFail, stderr, src.path,
             "the compressed %s array is damaged: its stream does not give the layout's %zu "
             "bytes",
             shown(array).c_str(), out.size());
}

Held read_picture(const Source &src) {
    Held h;
    const LayoutInfo *named = named_layout(src);
    const LayoutInfo *info = named ? named : &unnamed_layout(src);
    if (info->layout == Layout::halves) {
        const Decl left = find_decl(src, "left");
        if (left.name.empty())
            fail(kExitFail, stderr, src.path, "no left array (<name>_left[] = {)");
        const Decl right = find_decl(src, "right");
        if (right.name.empty())
            fail(kExitFail, stderr, src.path, "no right array (<name>_right[] = {)");
        if (left.name != right.name)
            fail(kExitFail, stderr, src.path, "%s_left and %s_right do not share a base name",
                 shown(left.name).c_str(), shown(right.name).c_str());
        std::vector<std::uint8_t> half(kHalfSize);
        read_values(src, left, "left", half);
        h.bytes = half;
        read_values(src, right, "right", half);
        h.bytes.insert(h.bytes.end(), half.begin(), half.end());
        return h;
    }
    h.layout = info->layout;
    if (named) read_ink(src, h);
    if (h.palette != Palette::none) return read_planes(src, h);
    const Decl array = find_array(src, *info);
    const std::string base = array.name.substr(0, array.name.size() - std::strlen(info->suffix));
    const long width = defined_value(src.code, base + "_width");
    const long height = defined_value(src.code, base + "_height");
    if (width < 0) fail(kExitFail, stderr, src.path, "no #define %s_width", shown(base).c_str());
    if (height < 0) fail(kExitFail, stderr, src.path, "no #define %s_height", shown(base).c_str());
    if (size_problem(info->layout, width, height))
        fail(kExitFail, stderr, src.path, "a %s picture cannot be %ld x %ld pixels", info->name,
             width, height);
    h.width = static_cast<std::size_t>(width);
    h.height = static_cast<std::size_t>(height);
    h.bytes.resize(layout_bytes(h.layout, h.width, h.height));
    const long packed = defined_value(src.code, array.name + "_packed_bytes");
    if (packed < 0 && says_compressed(src))
        fail(kExitFail, stderr, src.path, "compressed, but no #define %s_packed_bytes",
             shown(array.name).c_str());
    if (packed < 0) {
        read_values(src, array, shown(array.name).c_str(), h.bytes);
        return h;
    }
    // Every value takes a character of the file at least, so no larger count can be true.
    if (static_cast<std::size_t>(packed) > src.text.size())
        fail(kExitFail, stderr, src.path, "%s_packed_bytes %ld is more than the file can hold",
             shown(array.name).c_str(), packed);
    std::vector<std::uint8_t> stream(static_cast<std::size_t>(packed));
    read_values(src, array, shown(array.name).c_str(), stream);
    unpack(src, array.name, stream, h.bytes);
    return h;
}

// Pixel (x, y) of the picture, (0, 0) at the top left.
bool dark(const Held &h, std::size_t x, std::size_t y) {
    const std::size_t row = row_bytes(h.width);
    switch (h.layout) {
    case Layout::halves:
        return h.bytes[x / kHalfWidth * kHalfSize + y / kBandRows * kHalfWidth + x % kHalfWidth] >>
                   (y % kBandRows) &
               1;
    case Layout::pages:
        return h.bytes[y / kBandRows * h.width + x] >> (y % kBandRows) & 1;
    case Layout::xbm:
        return h.bytes[y * row + x / 8] >> (x % 8) & 1;
    case Layout::rows:
        if (h.palette != Palette::none) return tint(h, x, y) != Tint::white;
        return h.bytes[y * row + x / 8] >> (7 - x % 8) & 1;
    case Layout::st7920: // line y % 32, the upper half's row then the lower half's
        return h.bytes[y % (kHeight / 2) * 2 * kRowBytes + y / (kHeight / 2) * kRowBytes + x / 8] >>
                   (7 - x % 8) &
               1;
    case Layout::grey2:
    case Layout::grey4: // the darker half of the levels
        return level(h, x, y) >= 1u << (layout_info(h.layout).bits - 1);
    }
    return false;
}

// The value of pixel (x, y): 0 or 1 (dark) in the 1-bit layouts, the ink in the grey ones.
unsigned level(const Held &h, std::size_t x, std::size_t y) {
    const unsigned bits = layout_info(h.layout).bits;
    if (bits == 1) return dark(h, x, y);
    const std::size_t bit = x * bits;
    const unsigned value =
        h.bytes[y * layout_bytes(h.layout, h.width, 1) + bit / 8] >> (8 - bits - bit % 8) &
        ((1u << bits) - 1);
    return h.ink ? value : (1u << bits) - 1 - value;
}

Tint tint(const Held &h, std::size_t x, std::size_t y) {
    const std::size_t at = y * row_bytes(h.width) + x / 8;
    const auto set = [&](std::size_t plane) {
        return (h.bytes[plane + at] >> (7 - x % 8) & 1) == (h.ink ? 1 : 0);
    };
    if (set(0)) return Tint::black;
    return set(layout_bytes(Layout::rows, h.width, h.height)) ? Tint::colour : Tint::white;
}
