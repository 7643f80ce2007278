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
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

enum class Layout { halves, pages, xbm, rows, st7920 };

struct LayoutInfo {
    Layout layout;
    const char *name;     // the value of --layout, and the word in the generated file's comment
    const char *for_text; // the displays and library calls that take it
    const char *suffix;   // appended to the C name: the array is <name><suffix>[] (not halves)
    bool module_size;     // 128 x 64 only
};

inline constexpr std::array<LayoutInfo, 5> kLayouts = {{
    {Layout::halves, "halves",
     "two-controller 128x64 modules (KS0108 and alike): <name>_left[], <name>_right[]", "", true},
    {Layout::pages, "pages",
     "SSD1306, SSD1309, SH1106, ST7565, ST7567, UC1701 frame buffers, u8g2 full buffers, "
     "Adafruit_SSD1306's buffer",
     "", false},
    {Layout::xbm, "xbm", "u8g2 drawXBM()/drawXBMP(), Adafruit GFX drawXBitmap(), XBM readers",
     "_bits", false},
    {Layout::rows, "rows", "u8g2 and Adafruit GFX drawBitmap(), LVGL 1-bit, PBM rasters", "",
     false},
    {Layout::st7920, "st7920", "ST7920 128x64 graphic RAM, in the order it is written", "", true},
}};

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

constexpr std::size_t layout_bytes(Layout layout, std::size_t width, std::size_t height) {
    switch (layout) {
    case Layout::halves:
    case Layout::st7920:
        return 1024; // 128 x 64
    case Layout::pages:
        return width * ((height + 7) / 8);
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
