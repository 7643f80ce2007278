// c_source.cpp - writes arrayLCD as C source, and the header that declares it.
//
// The module's halves (every value written as "0x%x", lower case, no leading zeros):
//
//     /* Automagically generated with glimtor V 1.0 */
//     /* <credit> */
//     <2 empty lines>
//     /* Left half of the LCD */
//     <empty line>
//     const unsigned char <name>_left[] = {
//     0x..,0x.., ... 64 values ...,0x.., /* Line 0 */      comma after every value
//     ...
//     0x..,0x.., ... 64 values ...,0x.. /* Line 7 */       but the array's last
//     };
//     <empty line>
//     the same for the right half, then one more empty line.
//
// The other layouts, one text line per page or row:
//
//     /* glimtor V 1.0: pages layout, 16 x 16 pixels, from icon.bmp */
//     #define icon_width 16
//     #define icon_height 16
//     <empty line>
//     const unsigned char icon[] = {
//     0x0,0x3, ... 16 values ..., /* page 0 */
//     0x0,0x3, ... 16 values ... /* page 1 */
//     };
//
// except that an XBM starts with its two #define lines (XBM readers look for them first),
// writes two hex digits a value (Pillow reads "0x1" wrong) and has no 'x' in a comment after
// the array's name (Pillow takes every 'x' there for the start of a value). With PROGMEM, the
// block that defines it comes before the arrays.
//
// Compressed (--compress), the array holds the layout's bytes as a stream, 16 values a line:
//
//     /* glimtor V 1.0: pages layout, 128 x 64 pixels, from logo.bmp, compressed */
//     #define logo_width 128
//     #define logo_height 64
//     #define logo_packed_bytes 412
//     <empty line>
//     /* The layout's 1024 bytes as a stream (format 1): glimtor_unpack.h gives them back. */
//     const unsigned char logo[] = {
//     0x11,0x0,0x4,0x0, ... 16 values ...,
//     ...
//     };
#include "c_source.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "buffers.hpp"
#include "c_keywords.hpp"
#include "generate.hpp"
#include "lcd_convert.hpp"
#include "shown.hpp"
#include "version.hpp"

// The values of the longest data line: 4096 times "0xff,".
constexpr std::size_t kLineMax = kMaxSide * 5;
// Of a picture's file name, the comments show this much, then "...".
constexpr std::size_t kShownMax = 64;
constexpr std::size_t kShownBuffer = kShownMax * 4 + 4; // every byte as \xNN, and "..."

const char kProgmemBlock[] = "#ifdef __AVR__\n"
                             "#include <avr/pgmspace.h> /* PROGMEM: read with "
                             "pgm_read_byte() */\n"
                             "#else\n"
                             "#ifndef PROGMEM\n"
                             "#define PROGMEM\n"
                             "#endif\n"
                             "#endif\n";

// How glimtor_unpack.h reads a stream: on AVR from flash unless told otherwise, which a RAM
// array's header does; a translation unit cannot have both.
const char kUnpackFlash[] =
    "#include \"glimtor_unpack.h\"\n"
    "#if defined(__AVR__) && !GLIMTOR_UNPACK_READS_FLASH\n"
    "#error \"this stream is in flash (PROGMEM), but GLIMTOR_UNPACK_READ reads RAM\"\n"
    "#endif\n";
// Before those, for a window stream (kind 3): the decoder with its window, in every file that
// includes it.
const char kUnpackWindow[] =
    "#ifndef GLIMTOR_UNPACK_WINDOW\n"
    "#define GLIMTOR_UNPACK_WINDOW 1 /* the stream is a window's: 256 bytes of RAM */\n"
    "#endif\n";
const char kUnpackWindowCheck[] = "#if !GLIMTOR_UNPACK_HAS_WINDOW\n"
                                  "#error \"this stream is a window's, but glimtor_unpack.h came "
                                  "without GLIMTOR_UNPACK_WINDOW\"\n"
                                  "#endif\n";
const char kUnpackRam[] =
    "#if defined(__AVR__) && !defined(GLIMTOR_UNPACK_READ)\n"
    "#define GLIMTOR_UNPACK_READ(p) (*(p)) /* the stream is in RAM */\n"
    "#endif\n"
    "#include \"glimtor_unpack.h\"\n"
    "#if defined(__AVR__) && GLIMTOR_UNPACK_READS_FLASH\n"
    "#error \"this stream is in RAM, but GLIMTOR_UNPACK_READ reads flash (PROGMEM)\"\n"
    "#endif\n";

static const char *attribute(bool progmem) {
    return progmem ? " PROGMEM" : "";
}

constexpr char kDigits[] = "0123456789abcdef"; // lower case, as glimtor always wrote them

// "0x%x" for one byte, without a formatted write for each of the 1024 values.
static char *put_hex(char *p, std::uint8_t v) {
    *p++ = '0';
    *p++ = 'x';
    if (v >= 16) *p++ = kDigits[v >> 4];
    *p++ = kDigits[v & 15];
    return p;
}

// "0x%02x", as XBM readers want it.
static char *put_hex2(char *p, std::uint8_t v) {
    *p++ = '0';
    *p++ = 'x';
    *p++ = kDigits[v >> 4];
    *p++ = kDigits[v & 15];
    return p;
}

void write_values(std::FILE *fp, const std::uint8_t *values, std::size_t count, bool two_digits,
                  bool comma_after_last) {
    static char text[kLineMax];
    for (std::size_t first = 0; first < count; first += kMaxSide) {
        char *p = text;
        for (std::size_t i = first; i < count && i < first + kMaxSide; ++i) {
            p = two_digits ? put_hex2(p, values[i]) : put_hex(p, values[i]);
            if (i + 1 < count || comma_after_last) *p++ = ',';
        }
        std::fwrite(text, 1, static_cast<std::size_t>(p - text), fp);
    }
}

// One half of the screen: columns first .. first + 63 of every display line.
static void write_half(std::FILE *fp, const char *heading, const char *name, std::size_t half,
                       bool progmem) {
    const std::size_t first = half * kHalfWidth;
    std::fprintf(fp, "/* %s half of the LCD */\n\n", heading);
    std::fprintf(fp, "const unsigned char %s%s[]%s = {\n", name, kHalvesSuffixes[half],
                 attribute(progmem));
    // " /* Line %i */\n" put in by hand too, the line number being one digit.
    static_assert(kLines <= 10);
    constexpr std::string_view kLineOpen = " /* Line ", kLineClose = " */\n";
    for (std::size_t line = 0; line < kLines; ++line) {
        char text[kHalfWidth * 5 + kLineOpen.size() + 1 + kLineClose.size()];
        char *p = text;
        const std::uint8_t *row = &arrayLCD[line * kWidth + first];
        for (std::size_t x = 0; x < kHalfWidth; ++x) {
            p = put_hex(p, row[x]);
            if (line < kLines - 1 || x < kHalfWidth - 1) *p++ = ',';
        }
        p = std::copy(kLineOpen.begin(), kLineOpen.end(), p);
        *p++ = static_cast<char>('0' + line);
        p = std::copy(kLineClose.begin(), kLineClose.end(), p);
        std::fwrite(text, 1, static_cast<std::size_t>(p - text), fp);
    }
    std::fprintf(fp, "};\n\n");
}

static void write_halves(std::FILE *fp, const char *name, bool progmem) {
    std::fprintf(fp, "/* Automagically generated with glimtor V %s */\n", kVersion);
    std::fprintf(fp, "/* %s */\n", kCredit);
    std::fprintf(fp, "\n%s\n", progmem ? kProgmemBlock : "");
    write_half(fp, "Left", name, 0, progmem);
    write_half(fp, "Right", name, 1, progmem);
}

void write_c_source(std::FILE *fp, const char *name) {
    write_halves(fp, name, false);
}

// The file name of path, fit for a comment (see shown.hpp), with the '/' of a "*/" as \x2f so
// that the comment cannot end early, cut after kShownMax bytes.
const char *shown_name(const char *path) {
    static char shown[kShownBuffer];
    const char *base = path;
    for (const char *p = path; *p; ++p)
        if (*p == '/') base = p + 1;
    char *out = shown;
    show_bytes(
        base, std::strlen(base), kShownMax, "...",
        [&](std::size_t i) { return !(base[i] == '/' && i > 0 && base[i - 1] == '*'); },
        [&](char c) { *out++ = c; });
    *out = '\0';
    return shown;
}

static void write_sizes(std::FILE *fp, const char *name, std::size_t width, std::size_t height) {
    std::fprintf(fp, "#define %s_width %zu\n#define %s_height %zu\n", name, width, name, height);
}

// What the text line holding the first value of line n is about.
static void line_comment(std::FILE *fp, Layout layout, std::size_t n) {
    if (layout == Layout::pages)
        std::fprintf(fp, " /* page %zu */\n", n);
    else if (layout == Layout::st7920) // written rows 0, 32, 1, 33, ...
        std::fprintf(fp, " /* row %zu */\n", n / 2 + n % 2 * (kHeight / 2));
    else
        std::fprintf(fp, " /* row %zu */\n", n);
}

constexpr std::size_t kPackedPerLine = 16;

static bool holds_kind(const Generated &what, pack::Kind kind) {
    return what.packed >= pack::kHeaderBytes && pack::kind_of(arrayPacked.data()) == kind;
}

bool is_window(const Generated &what) {
    return holds_kind(what, pack::Kind::window);
}

bool is_stored(const Generated &what) {
    return holds_kind(what, pack::Kind::stored);
}

// What the stream's array holds, for the comments of both files.
static void packed_comment(std::FILE *fp, const Generated &what, std::size_t width,
                           std::size_t height) {
    if (is_window(what)) {
        std::fprintf(fp,
                     "/* The layout's %zu bytes as a window stream (format %u): glimtor_unpack.h "
                     "with\n * GLIMTOR_UNPACK_WINDOW gives them back. */\n",
                     layout_bytes(what.layout, width, height), unsigned{pack::kVersion});
        return;
    }
    std::fprintf(fp,
                 "/* The layout's %zu bytes as a stream (format %u): glimtor_unpack.h gives "
                 "them back. */\n",
                 layout_bytes(what.layout, width, height), unsigned{pack::kVersion});
}

static void ink_words(std::FILE *fp, const Generated &what);

static void write_packed_source(std::FILE *fp, const Generated &what, std::size_t width,
                                std::size_t height) {
    const LayoutInfo &info = layout_info(what.layout);
    std::fprintf(fp, "/* glimtor V %s: %s layout, %zu x %zu pixels", kVersion, info.name, width,
                 height);
    ink_words(fp, what);
    std::fprintf(fp, ", from %s, compressed */\n", shown_name(what.picture));
    write_sizes(fp, what.name, width, height);
    std::fprintf(fp, "#define %s%s_packed_bytes %zu\n", what.name, info.suffix, what.packed);
    if (what.progmem) std::fprintf(fp, "\n%s", kProgmemBlock);
    std::fprintf(fp, "\n");
    packed_comment(fp, what, width, height);
    std::fprintf(fp, "const unsigned char %s%s[]%s = {\n", what.name, info.suffix,
                 attribute(what.progmem));
    for (std::size_t first = 0; first < what.packed; first += kPackedPerLine) {
        const std::size_t count = std::min(kPackedPerLine, what.packed - first);
        write_values(fp, &arrayPacked[first], count, false, first + count < what.packed);
        std::fputc('\n', fp);
    }
    std::fprintf(fp, "};\n");
}

std::size_t choose_packing(Generated &what, std::size_t width, std::size_t height) {
    what.packed = 0;
    if (what.compress == pack::Method::none || what.layout == Layout::halves) return 0;
    const std::size_t raw = layout_bytes(what.layout, width, height);
    static_assert(kMaxPackedBytes >= kMaxPixelBytes + pack::kHeaderBytes);
    const std::size_t packed = what.compress == pack::Method::window
                                   ? pack::pack_window(arrayLCD.data(), raw, arrayPacked.data())
                                   : pack::pack(arrayLCD.data(), raw, arrayPacked.data());
    if (what.compress != pack::Method::automatic || packed + pack::kDecoderFlashBytes < raw)
        what.packed = packed;
    return packed;
}

// What a value means, for the opening comment of a grey or planes file.
static void ink_words(std::FILE *fp, const Generated &what) {
    const LayoutInfo &info = layout_info(what.layout);
    if (what.palette != Palette::none)
        std::fprintf(fp, ", %s planes, a %s bit ink", palette_info(what.palette).name,
                     what.ink ? "set" : "clear");
    else if (info.bits > 1)
        std::fprintf(fp, ", 0 %s to %u %s", what.ink ? "white" : "black", (1u << info.bits) - 1,
                     what.ink ? "black" : "white");
}

// The arrays a file defines: one, or a palette's two planes.
static std::size_t array_count(const Generated &what) {
    return what.palette == Palette::none ? 1 : 2;
}

static const char *array_suffix(const Generated &what, std::size_t i, char (&text)[16]) {
    if (what.palette == Palette::none) return layout_info(what.layout).suffix;
    std::snprintf(text, sizeof text, "_%s",
                  i == 0 ? kBlackPlane : palette_info(what.palette).colour);
    return text;
}

void write_layout_source(std::FILE *fp, const Generated &what, std::size_t width,
                         std::size_t height) {
    if (what.layout == Layout::halves) {
        write_halves(fp, what.name, what.progmem);
        return;
    }
    if (what.packed) {
        write_packed_source(fp, what, width, height);
        return;
    }
    const LayoutInfo &info = layout_info(what.layout);
    const bool xbm = what.layout == Layout::xbm;
    if (xbm) write_sizes(fp, what.name, width, height);
    std::fprintf(fp, "/* glimtor V %s: %s layout, %zu x %zu pixels", kVersion, info.name, width,
                 height);
    ink_words(fp, what);
    std::fprintf(fp, ", from %s */\n", shown_name(what.picture));
    if (!xbm) write_sizes(fp, what.name, width, height);
    if (what.progmem) std::fprintf(fp, "\n%s", kProgmemBlock);

    const std::size_t total = layout_bytes(what.layout, width, height);
    const std::size_t per_line = what.layout == Layout::pages    ? width
                                 : what.layout == Layout::st7920 ? kRowBytes
                                                                 : total / height;
    for (std::size_t a = 0; a < array_count(what); ++a) {
        char suffix[16];
        std::fprintf(fp, "\n");
        std::fprintf(fp, "const unsigned char %s%s[]%s = {\n", what.name,
                     array_suffix(what, a, suffix), attribute(what.progmem));
        const std::uint8_t *values = &arrayLCD[a * total];
        for (std::size_t first = 0; first < total; first += per_line) {
            write_values(fp, &values[first], per_line, xbm, first + per_line < total);
            line_comment(fp, what.layout, first / per_line);
        }
        std::fprintf(fp, "};\n");
    }
}

const char *size_problem(Layout layout, long width, long height) {
    if (layout_info(layout).module_size) {
        if (width != static_cast<long>(kWidth)) return "Width is not 128";
        if (height != static_cast<long>(kHeight)) return "Height is not 64";
        return nullptr;
    }
    const auto within = [](long side) {
        return side >= static_cast<long>(kMinSide) && side <= static_cast<long>(kMaxSide);
    };
    static char why[40];
    if (within(width) && within(height)) return nullptr;
    std::snprintf(why, sizeof why, "%s is not within %zu..%zu", within(width) ? "Height" : "Width",
                  kMinSide, kMaxSide);
    return why;
}

NameProblem name_problem(const char *name, bool progmem) {
    const auto letter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    };
    if (!name[0]) return NameProblem::empty;
    if (name[0] >= '0' && name[0] <= '9') return NameProblem::digit_first;
    for (const char *p = name; *p; ++p)
        if (!letter(*p) && !(*p >= '0' && *p <= '9')) return NameProblem::not_identifier;
    for (const char *keyword : kCKeywords)
        if (std::strcmp(name, keyword) == 0) return NameProblem::keyword;
    if (progmem && std::strcmp(name, kProgmemWord) == 0) return NameProblem::progmem;
    return NameProblem::none;
}

bool is_c_identifier(const char *name, bool progmem) {
    return name_problem(name, progmem) == NameProblem::none;
}

std::size_t encode_layout(const PictureBits &bits, Layout layout) {
    const std::size_t bytes = row_bytes(bits.width);
    const std::uint8_t last = last_byte_mask(bits.width);
    for (std::size_t y = 0; y < bits.height; ++y)
        for (std::size_t i = 0; i < bytes; ++i)
            arrayRotated[y * bytes + i] = static_cast<std::uint8_t>(bits.rows[y * bytes + i] &
                                                                    (i + 1 == bytes ? last : 0xFF));
    convert_layout(layout, bits.width, bits.height);
    return layout_bytes(layout, bits.width, bits.height);
}

void generate_source(std::FILE *fp, const PictureBits &bits, const Generated &what) {
    encode_layout(bits, what.layout);
    write_layout_source(fp, what, bits.width, bits.height);
}

void generate_header(std::FILE *fp, const Generated &what, std::size_t width, std::size_t height,
                     const char *header_name) {
    std::fprintf(fp, "/* %s - the display image made by glimtor from ", shown_name(header_name));
    std::fprintf(fp, "%s */\n", shown_name(what.picture));
    for (const char *line : {"#ifndef GLIMTOR_", "#define GLIMTOR_"}) {
        std::fputs(line, fp);
        for (const char *p = what.name; *p; ++p)
            std::fputc(*p >= 'a' && *p <= 'z' ? *p - 'a' + 'A' : *p, fp);
        std::fputs("_H\n", fp);
    }
    if (what.progmem) std::fprintf(fp, "\n%s", kProgmemBlock);
    if (what.packed) {
        std::fprintf(fp, "\n%s%s", is_window(what) ? kUnpackWindow : "",
                     what.progmem ? kUnpackFlash : kUnpackRam);
        if (is_window(what)) std::fputs(kUnpackWindowCheck, fp);
    }
    std::fprintf(fp, "\n#ifdef __cplusplus\nextern \"C\" {\n#endif\n\n");

    const char *attr = attribute(what.progmem);
    const char *name = what.name;
    if (what.layout != Layout::halves) write_sizes(fp, name, width, height);
    if (what.packed) {
        const char *suffix = layout_info(what.layout).suffix;
        std::fprintf(fp, "#define %s%s_packed_bytes %zu\n\n", name, suffix, what.packed);
        packed_comment(fp, what, width, height);
        std::fprintf(fp, "extern const unsigned char %s%s[%zu]%s;\n", name, suffix, what.packed,
                     attr);
        std::fprintf(fp, "\n#ifdef __cplusplus\n}\n#endif\n\n#endif\n");
        return;
    }
    switch (what.layout) {
    case Layout::halves:
        std::fprintf(fp, "/* Eight display lines of 64 column bytes each, bit 0 at the top, a "
                         "set bit dark. */\n");
        std::fprintf(fp,
                     "extern const unsigned char %s%s[512]%s;  /* columns 0-63, first "
                     "controller */\n",
                     name, kHalvesSuffixes[0], attr);
        std::fprintf(fp,
                     "extern const unsigned char %s%s[512]%s; /* columns 64-127, second "
                     "controller */\n",
                     name, kHalvesSuffixes[1], attr);
        break;
    case Layout::pages:
        std::fprintf(fp,
                     "\n/* %zu pages of %zu column bytes, bit 0 at the top, a set bit "
                     "dark. */\n",
                     (height + kBandRows - 1) / kBandRows, width);
        break;
    case Layout::xbm:
        std::fprintf(fp,
                     "\n/* %zu rows of %zu bytes, bit 0 the leftmost pixel, a set bit dark "
                     "(XBM). */\n",
                     height, row_bytes(width));
        break;
    case Layout::rows:
        if (what.palette == Palette::none)
            std::fprintf(fp,
                         "\n/* %zu rows of %zu bytes, bit 7 the leftmost pixel, a set bit "
                         "dark. */\n",
                         height, row_bytes(width));
        break;
    case Layout::st7920:
        std::fprintf(fp, "\n/* 32 lines of 32 bytes, row y then row y + 32, bit 7 the leftmost "
                         "pixel, a set bit dark. */\n");
        break;
    case Layout::grey2:
    case Layout::grey4: {
        const unsigned bits = layout_info(what.layout).bits;
        std::fprintf(fp,
                     "\n/* %zu rows of %zu bytes, %u bits a pixel, the leftmost in the top bits, "
                     "0 %s to %u %s. */\n",
                     height, layout_bytes(what.layout, width, height) / height, bits,
                     what.ink ? "white" : "black", (1u << bits) - 1, what.ink ? "black" : "white");
        break;
    }
    }
    for (std::size_t a = 0; what.layout != Layout::halves && a < array_count(what); ++a) {
        char suffix[16];
        if (what.palette != Palette::none)
            std::fprintf(fp,
                         "%s/* %zu rows of %zu bytes, bit 7 the leftmost pixel, a %s bit %s. */\n",
                         a == 0 ? "\n" : "", height, row_bytes(width), what.ink ? "set" : "clear",
                         a == 0 ? kBlackPlane : palette_info(what.palette).colour);
        std::fprintf(fp, "extern const unsigned char %s%s[%zu]%s;\n", name,
                     array_suffix(what, a, suffix), layout_bytes(what.layout, width, height), attr);
    }
    std::fprintf(fp, "\n#ifdef __cplusplus\n}\n#endif\n\n#endif\n");
}
