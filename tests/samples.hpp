// samples.hpp - the recipes of the fuzzing seeds and of the hand-made regression corpus, each
// named for what is wrong with it; and of glimtor-view's seeds: glimtor's own output, and one
// picture's array in the forms other converters write.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bmp_fixture.hpp"
#include "file_io.hpp"
#include "run_program.hpp"

struct Sample {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// A diagonal, the middle row and a column every 16 pixels.
inline bool sample_picture(std::size_t x, std::size_t y) {
    constexpr std::size_t kColumnStep = 16;
    return x == y || y == kHeight / 2 || x % kColumnStep == 0;
}

// The OS/2 sample stores no light bit.
inline bool all_dark(std::size_t, std::size_t) {
    return true;
}

inline std::vector<std::uint8_t> cut(std::vector<std::uint8_t> b, std::size_t n) {
    b.resize(n);
    return b;
}

// A w x h 8-bit BMP whose palette is the colours colour(x, y) gives, in the order first met
// (at most 256; a header count of 0 means all 256 entries, the unused ones black).
template <class Colour>
std::vector<std::uint8_t> indexed_sample(std::size_t w, std::size_t h, std::uint32_t colors_used,
                                         Colour &&colour) {
    std::vector<std::uint32_t> palette;
    const auto index = [&](std::size_t x, std::size_t y) {
        const std::uint32_t c = colour(x, y);
        const auto at = std::find(palette.begin(), palette.end(), c);
        if (at != palette.end()) return static_cast<std::uint32_t>(at - palette.begin());
        palette.push_back(c);
        return static_cast<std::uint32_t>(palette.size() - 1);
    };
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            index(x, y);
    if (colors_used == 0) palette.resize(256);
    return write_bmp({.width_field = static_cast<std::int64_t>(w),
                      .height_field = static_cast<std::int64_t>(h),
                      .bpp_field = 8,
                      .colors_used = colors_used,
                      .palette = palette,
                      .width = w,
                      .height = h,
                      .bpp = 8,
                      .pixel = index});
}

inline std::vector<Sample> seed_samples() {
    const auto dark = sample_picture;
    return {
        {"valid-40-byte-header.bmp", make_bmp({.dark = dark})},
        {"valid-108-byte-header.bmp", make_bmp({.info_size = kInfoHeaderV4Size, .dark = dark})},
        {"valid-124-byte-header.bmp", make_bmp({.info_size = kInfoHeaderV5Size, .dark = dark})},
        {"short-1000-bytes.bmp", cut(make_bmp({.dark = dark}), 1000)},
        {"width-320.bmp", make_bmp({.width = 320, .dark = dark})},
        {"4-bits-per-pixel.bmp", make_bmp({.bpp = 4, .dark = dark})},
        {"top-down.bmp", make_bmp({.height = -64, .dark = dark})},
        // Sizes that only the layouts other than halves and st7920 take.
        {"13-by-7.bmp", make_sized_bmp(13, 7, dark)},
        {"1-by-1.bmp", make_sized_bmp(1, 1, dark)},
        {"200-by-33.bmp", make_sized_bmp(200, 33, dark)},
        // 8-bit indexed pictures, for the grey layouts and the palettes: every entry of 16
        // greys, white first, as glimtor-prep writes them; black, white and red; and all 256
        // entries of a header that counts 0 colours (255 of them met), at an odd width whose rows
        // are padded.
        {"8-bit-16-greys.bmp", indexed_sample(13, 7, 16,
                                              [](std::size_t x, std::size_t y) {
                                                  return static_cast<std::uint32_t>(
                                                      0xFFFFFF - 0x111111 * ((x + 2 * y) % 16));
                                              })},
        {"8-bit-bwr.bmp",
         indexed_sample(9, 5, 3,
                        [](std::size_t x, std::size_t y) {
                            constexpr std::uint32_t kColours[] = {0x000000, 0xFFFFFF, 0xFF0000};
                            return kColours[(x + y) % 3];
                        })},
        {"8-bit-256-colours.bmp", indexed_sample(15, 17, 0,
                                                 [](std::size_t x, std::size_t y) {
                                                     return static_cast<std::uint32_t>(
                                                         ((x * 15) << 16) | ((y * 16) << 8) |
                                                         (x ^ y) * 8);
                                                 })},
    };
}

// A seed of glimtor-view: what glimtor writes for a picture with these options and array name.
struct ViewSeed {
    std::string name;
    std::vector<std::string> options;
    std::vector<std::uint8_t> picture;
    std::string array;
};

// The seed of that name.
inline std::vector<std::uint8_t> seed_named(const std::string &name) {
    for (const auto &s : seed_samples())
        if (s.name == name) return s.bytes;
    return {};
}

// Every layout, with and without --progmem and with other array names; the layouts that take
// any size from a 13 x 7 picture, so that the seeds stay small; the grey layouts, a stream of
// greys and the planes of both palettes from the 8-bit seeds.
inline std::vector<ViewSeed> view_seed_recipes() {
    const auto module = make_bmp({.dark = sample_picture});
    const auto small = make_sized_bmp(13, 7, sample_picture);
    const auto greys = seed_named("8-bit-16-greys.bmp"), bwr = seed_named("8-bit-bwr.bmp");
    return {
        {"grey2.c", {"--layout", "grey2"}, greys, "icon"},
        {"grey4-ink-0.c", {"--layout", "grey4", "--ink", "0"}, greys, "icon"},
        {"grey4-compressed.c", {"--layout", "grey4", "--compress", "stream"}, greys, "icon"},
        {"bwr.c", {"--palette", "bwr"}, bwr, "badge"},
        {"bwy-ink-0.c", {"--palette", "bwy", "--ink", "0"}, bwr, "badge"},
        {"halves.c", {}, module, "Splash"},
        {"halves-progmem.c", {"--progmem"}, module, "logo"},
        {"st7920.c", {"--layout", "st7920"}, module, "Splash"},
        {"pages.c", {"--layout", "pages"}, small, "icon"},
        {"pages-progmem.c", {"--layout=pages", "--progmem"}, small, "Splash"},
        {"xbm.c", {"--layout", "xbm"}, small, "icon"},
        {"xbm-progmem.c", {"--layout", "xbm", "--progmem"}, small, "x"},
        {"rows.c", {"--layout", "rows"}, small, "icon"},
        {"rows-1-by-1.c", {"--layout", "rows"}, make_sized_bmp(1, 1, sample_picture), "dot"},
    };
}

// The file glimtor writes for the seed, run in a scratch folder on the picture saved as
// picture.bmp; empty when glimtor fails.
inline std::vector<std::uint8_t> view_seed_bytes(const ViewSeed &seed, const std::string &glimtor) {
    ScratchDir dir;
    write_file(dir / "picture.bmp", seed.picture);
    std::vector<std::string> args = {std::filesystem::absolute(glimtor).string()};
    args.insert(args.end(), seed.options.begin(), seed.options.end());
    args.insert(args.end(), {"picture.bmp", seed.name, seed.array});
    if (run_program(args, dir.path().string()).status != 0) return {};
    return read_file(dir / seed.name);
}

// The options glimtor-view reads the array seeds with, and the picture's rows bytes.
inline constexpr std::size_t kArraySeedWidth = 16, kArraySeedHeight = 7;
inline const std::vector<std::string> kArraySeedOptions = {"--layout", "rows", "--size", "16x7"};

// One 16 x 7 picture in rows, as other converters and people write an array: PROGMEM, static
// and decimal, attributes and a length, comments and binary literals, LF, CR LF and CR line
// ends, and a file of several arrays (read with --array logo).
inline std::vector<Sample> view_array_seeds() {
    std::vector<unsigned> v;
    for (std::size_t y = 0; y < kArraySeedHeight; ++y)
        for (std::size_t b = 0; b < kArraySeedWidth / 8; ++b) {
            unsigned byte = 0;
            for (std::size_t i = 0; i < 8; ++i)
                if (sample_picture(b * 8 + i, y)) byte |= 0x80u >> i;
            v.push_back(byte);
        }
    const auto values = [&](const char *format, const char *comma) {
        std::string text;
        for (std::size_t i = 0; i < v.size(); ++i) {
            char one[16];
            std::snprintf(one, sizeof one, format, v[i]);
            text += one + std::string(i + 1 < v.size() ? comma : "");
        }
        return text;
    };
    const auto bytes = [](const std::string &text, const char *eol) {
        std::string out;
        for (const char c : text)
            out += c == '\n' ? std::string(eol) : std::string(1, c);
        return std::vector<std::uint8_t>(out.begin(), out.end());
    };
    std::string binary;
    for (std::size_t i = 0; i < v.size(); ++i) {
        binary += i ? ", /* x */ 0b" : "0b";
        for (int bit = 7; bit >= 0; --bit)
            binary += v[i] >> bit & 1 ? '1' : '0';
    }
    return {
        {"array-progmem.c",
         bytes("#include <avr/pgmspace.h>\n// 'logo', 16x7px\nconst unsigned char logo [] PROGMEM "
               "= {\n\t" +
                   values("0x%02x", ", ") + "\n};\n",
               "\n")},
        {"array-static-decimal-crlf.c",
         bytes("static const uint8_t logo[] = {" + values("%u", ",") + "};\n", "\r\n")},
        {"array-attributes-cr.c",
         bytes("const uint8_t __attribute__((used)) logo[14] __attribute__((aligned(4))) = { "
               "// rows\n" +
                   values("0X%02Xu", ",\n") + "\n};\n",
               "\r")},
        {"array-comments-binary.c",
         bytes("/* logo[] = { 1 }; */\nconst unsigned char logo[] = { " + binary + " };\n", "\n")},
        {"array-several.c",
         bytes("const uint16_t logo_size[] = {16, 7};\nconst unsigned char logo[] = {" +
                   values("0x%x", ",") + "};\nconst unsigned char *const logos[] = {logo};\n",
               "\n")},
    };
}

inline std::vector<Sample> corpus_samples() {
    const auto dark = sample_picture;
    const auto valid = make_bmp({.dark = dark});
    auto trailing = valid;
    trailing.resize(valid.size() + 500, 0xAA);
    const std::string text = "this is not a picture\n";
    return {
        {"empty.bmp", {}},
        {"61-bytes.bmp", cut(valid, 61)},
        {"header-only.bmp", cut(valid, kPixelStart)},
        {"one-byte-short.bmp", cut(valid, kBmpSize - 1)},
        {"pixel-offset-past-end.bmp",
         make_bmp({.pixel_offset = 4096, .rows_at = kPixelStart, .dark = dark})},
        {"pixel-offset-ffffffff.bmp",
         make_bmp({.pixel_offset = 0xFFFFFFFF, .rows_at = kPixelStart, .dark = dark})},
        {"pixel-offset-0.bmp", make_bmp({.pixel_offset = 0, .dark = dark})},
        {"rows-short-after-124-byte-header.bmp",
         cut(make_bmp({.info_size = kInfoHeaderV5Size, .dark = dark}), 1100)},
        {"height-0.bmp", make_bmp({.height = 0, .dark = dark})},
        {"width-negative.bmp", make_bmp({.width = -128, .dark = dark})},
        {"width-384.bmp", make_bmp({.width = 384, .dark = dark})},
        {"2-colours-8-bits-per-pixel.bmp", make_bmp({.bpp = 8, .dark = dark})},
        {"bits-per-pixel-65535.bmp", make_bmp({.bpp = 0xFFFF, .dark = dark})},
        {"os2-12-byte-header.bmp", make_os2_bmp(all_dark)},
        {"huffman-compressed-1-bit.bmp", make_bmp({.compression = 3, .dark = dark})},
        {"rle8-compressed.bmp", make_bmp({.compression = 1, .dark = dark})},
        {"not-a-picture.bmp", {text.begin(), text.end()}},
        {"valid-trailing-bytes.bmp", trailing},
        {"valid-124-byte-header.bmp", make_bmp({.info_size = kInfoHeaderV5Size, .dark = dark})},
    };
}
