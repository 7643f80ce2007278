// layouts.hpp - the byte orders glimtor writes, one table from which the command line's
// parsing, its usage text and the names in the generated files all come.
//
// Every layout is a permutation of the same W x H bits, row 0 at the top, a set bit dark:
//
//     halves  the two-controller module: <name>_left[], <name>_right[], 8 lines of 64 column
//             bytes each, bit 0 at the top (128 x 64 only)
//     pages   one byte per column of each 8-row page, page by page, bit 0 at the top
//     xbm     rows of ceil(W / 8) bytes, bit 0 the leftmost pixel (an XBM file)
//     rows    rows of ceil(W / 8) bytes, bit 7 the leftmost pixel (a PBM raster)
//     st7920  32 lines of 32 bytes: row y then row y + 32, bit 7 leftmost (128 x 64 only)
//
// The grey layouts hold each pixel's ink, 0 white to the largest black (with --ink 0 the other
// way round), from an 8-bit indexed BMP whose palette entries are quantised to the levels:
//
//     grey2   rows of ceil(W / 4) bytes, 2 bits a pixel, the leftmost pixel in bits 7-6
//     grey4   rows of ceil(W / 2) bytes, 4 bits a pixel, the even pixel in the high nibble
//
// A palette (--palette bwr or bwy) makes two rows planes of one picture of black, white and
// red or yellow pixels: <name>_black[] and <name>_red[] (or <name>_yellow[]), a set bit ink
// (with --ink 0 a clear one), padding bits 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

enum class Layout { halves, pages, xbm, rows, st7920, grey2, grey4 };

struct LayoutInfo {
    Layout layout;
    const char *name;     // the value of --layout, and the word in the generated file's comment
    const char *for_text; // the displays and library calls that take it
    const char *suffix;   // appended to the C name: the array is <name><suffix>[] (not halves)
    bool module_size;     // 128 x 64 only
    unsigned bits;        // a pixel's bits: 1, or 2 and 4 for the grey layouts
};

inline constexpr std::array<LayoutInfo, 7> kLayouts = {{
    {Layout::halves, "halves",
     "two-controller 128x64 modules (KS0108 and alike): <name>_left[], <name>_right[]", "", true,
     1},
    {Layout::pages, "pages",
     "SSD1306, SSD1309, SH1106, ST7565, ST7567, UC1701 frame buffers, u8g2 full buffers, "
     "Adafruit_SSD1306's buffer",
     "", false, 1},
    {Layout::xbm, "xbm", "u8g2 drawXBM()/drawXBMP(), Adafruit GFX drawXBitmap(), XBM readers",
     "_bits", false, 1},
    {Layout::rows, "rows",
     "u8g2 and Adafruit GFX drawBitmap(), LVGL 1-bit, PBM rasters; e-paper planes (--palette)", "",
     false, 1},
    {Layout::st7920, "st7920", "ST7920 128x64 graphic RAM, in the order it is written", "", true,
     1},
    {Layout::grey2, "grey2",
     "four-grey e-paper buffers, 2 bits a pixel, leftmost in bits 7-6 (Waveshare's Paint at "
     "scale 4, GxEPD2_4G drawGreyPixmap depth 2)",
     "", false, 2},
    {Layout::grey4, "grey4",
     "16-grey OLED frame buffers, the even pixel in the high nibble (SSD1322, SSD1327, "
     "Adafruit_GrayOLED's buffer; --ink 0 where 0 is dark)",
     "", false, 4},
}};

// The three-colour e-paper palettes: black, white and a colour, written as two rows planes.
enum class Palette { none, bwr, bwy };

struct PaletteInfo {
    Palette palette;
    const char *name;   // the value of --palette
    const char *colour; // the colour plane's suffix, after '_': <name>_red[]
    const char *for_text;
    std::uint32_t rgb; // the colour, 0xRRGGBB
};

// The plane every palette has: the black pixels.
inline constexpr char kBlackPlane[] = "black";

inline constexpr std::array<PaletteInfo, 2> kPalettes = {{
    {Palette::bwr, "bwr", "red", "black, white and red e-paper: <name>_black[], <name>_red[]",
     0xFF0000},
    {Palette::bwy, "bwy", "yellow",
     "black, white and yellow e-paper: <name>_black[], <name>_yellow[]", 0xFFFF00},
}};

inline const PaletteInfo *find_palette(const char *name) {
    for (const PaletteInfo &info : kPalettes)
        if (std::strcmp(info.name, name) == 0) return &info;
    return nullptr;
}

inline const PaletteInfo &palette_info(Palette palette) {
    return kPalettes[static_cast<std::size_t>(palette) - 1];
}

// The module's two arrays, <name>_left[] (columns 0-63) and <name>_right[] (64-127).
inline constexpr char kHalvesSuffixes[2][7] = {"_left", "_right"};

inline const LayoutInfo &layout_info(Layout layout) {
    return kLayouts[static_cast<std::size_t>(layout)];
}

// The bytes of one top-down row of a picture, and of a layout's output.
constexpr std::size_t row_bytes(std::size_t width) {
    return (width + 7) / 8;
}

// The bits of a row's last byte that hold pixels, leftmost in bit 7; the rest is padding.
constexpr std::uint8_t last_byte_mask(std::size_t width) {
    return static_cast<std::uint8_t>(0xFF00u >> ((width - 1) % 8 + 1));
}
static_assert(last_byte_mask(1) == 0x80 && last_byte_mask(13) == 0xF8 &&
              last_byte_mask(16) == 0xFF);

// The bytes of a grey layout's row of width pixels of bits each.
constexpr std::size_t grey_row_bytes(std::size_t width, unsigned bits) {
    return (width * bits + 7) / 8;
}

constexpr std::size_t layout_bytes(Layout layout, std::size_t width, std::size_t height) {
    switch (layout) {
    case Layout::halves:
    case Layout::st7920:
        return 1024; // 128 x 64
    case Layout::pages:
        return width * ((height + 7) / 8);
    case Layout::grey2:
        return grey_row_bytes(width, 2) * height;
    case Layout::grey4:
        return grey_row_bytes(width, 4) * height;
    case Layout::xbm:
    case Layout::rows:
        break;
    }
    return row_bytes(width) * height;
}

// The layout called name, or nullptr.
inline const LayoutInfo *find_layout(const char *name) {
    for (const LayoutInfo &info : kLayouts)
        if (std::strcmp(info.name, name) == 0) return &info;
    return nullptr;
}
static_assert(
    [] {
        for (std::size_t i = 0; i < kLayouts.size(); ++i)
            if (static_cast<std::size_t>(kLayouts[i].layout) != i) return false;
        return true;
    }(),
    "kLayouts is indexed by Layout");
static_assert(
    [] {
        for (std::size_t i = 0; i < kPalettes.size(); ++i)
            if (static_cast<std::size_t>(kPalettes[i].palette) != i + 1) return false;
        return true;
    }(),
    "kPalettes is indexed by Palette, from bwr");
