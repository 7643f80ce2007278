// The grey layouts and the e-paper planes against readers glimtor's code has no part in: 8-bit
// pictures whose palette entries' levels and colours were worked out beforehand, the generated
// files compiled by gcc, clang, avr-gcc and arm-none-eabi-gcc, the bytes they hold compared
// with an encoder written here from the documented orders; Pillow's own raw decoders ("L;2",
// "L;4") read the grey bytes back as a picture, netpbm reads each plane as a PBM.
#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp_fixture.hpp"
#include "compiled_arrays.hpp"
#include "file_io.hpp"
#include "layout_oracle.hpp"
#include "run_program.hpp"
#include "suite.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A palette entry and what it must become. Grey: its level of 4 and of 16, 0 black, from its
// CIE L* (of the Rec. 709 luminance of linearised sRGB), none within 0.05 of a step's middle.
// Colour: k black, w white, c the colour, the nearest in linear RGB by a clear margin.
struct Grey {
    std::uint32_t rgb;
    unsigned level4, level16;
};
const std::vector<Grey> kGreys = {
    {0x000000, 0, 0},  // L* 0
    {0xFFFFFF, 3, 15}, // L* 100
    {0x707070, 1, 7},  // L* 47.24: 1.42 of 3, 7.09 of 15
    {0x3B3B3B, 1, 4},  // L* 24.87: 0.75, 3.73
    {0xC6C6C6, 2, 12}, // L* 79.88: 2.40, 11.98
    {0xE0E0E0, 3, 13}, // L* 89.18: 2.68, 13.38
    {0x202020, 0, 2},  // L* 12.25: 0.37, 1.84
    {0xA0A0A0, 2, 10}, // L* 65.87: 1.98, 9.88
    {0xFF0000, 2, 8},  // red, L* 53.23: 1.60, 7.99
    {0x0000FF, 1, 5},  // blue, L* 32.30: 0.97, 4.85
};

struct Colour {
    std::uint32_t rgb;
    char tint;
};
// Red, yellow, black and white, pure and mixed: squared distances to black, white and the colour.
const std::vector<Colour> kBwr = {
    {0x000000, 'k'}, {0xFFFFFF, 'w'}, {0xFF0000, 'c'}, // 1, 2, 0
    {0xC00000, 'c'},                                   // 0.278, 2.22, 0.224
    {0x800000, 'k'},                                   // 0.047, 2.61, 0.615
    {0xFF8000, 'c'},                                   // 1.05, 1.61, 0.047
    {0xFFC0CB, 'w'},                                   // 1.63, 0.386, 0.635
    {0xA0A0A0, 'k'},                                   // 0.371, 1.26, 0.668
    {0xE0E0E0, 'w'},                                   // 1.67, 0.194, 1.18
    {0x0000FF, 'k'},                                   // 1, 2, 2
    {0xFFFF80, 'w'},                                   // 2.05, 0.615, 1.05
};
const std::vector<Colour> kBwy = {
    {0x000000, 'k'}, {0xFFFFFF, 'w'}, {0xFFFF00, 'c'}, // 2, 1, 0
    {0xFFFF80, 'c'},                                   // 2.05, 0.615, 0.047
    {0xFF8000, 'c'},                                   // 1.05, 1.61, 0.615
    {0x808000, 'k'},                                   // 0.093, 2.23, 1.23
    {0xC00000, 'k'},                                   // 0.278, 2.22, 1.22
    {0xE0E0E0, 'w'},                                   // 1.67, 0.194, 0.685
    {0xA0A0A0, 'k'},                                   // 0.371, 1.26, 0.965
    {0xFFC0CB, 'w'},                                   // 1.63, 0.386, 0.580
};

// Which palette entry each pixel takes: areas of one entry, and entries mixed pixel by pixel.
struct Pattern {
    const char *name;
    std::function<std::size_t(std::size_t x, std::size_t y, std::size_t w, std::size_t n)> index;
};
const std::vector<Pattern> kPatterns = {
    {"areas", [](std::size_t x, std::size_t, std::size_t w, std::size_t n) { return x * n / w; }},
    {"mixed",
     [](std::size_t x, std::size_t y, std::size_t, std::size_t n) { return (x + 3 * y) % n; }},
};
const std::vector<std::pair<std::size_t, std::size_t>> kSizes = {{1, 1},   {5, 3},   {13, 7},
                                                                 {16, 16}, {64, 32}, {200, 120}};

// An 8-bit bottom-up BMP with that palette, each pixel the entry index(x, y).
Bytes indexed_bmp(std::size_t w, std::size_t h, const std::vector<std::uint32_t> &palette,
                  const std::function<std::size_t(std::size_t, std::size_t)> &index) {
    return write_bmp({.width_field = static_cast<std::int64_t>(w),
                      .height_field = static_cast<std::int64_t>(h),
                      .bpp_field = 8,
                      .colors_used = static_cast<std::uint32_t>(palette.size()),
                      .palette = palette,
                      .width = w,
                      .height = h,
                      .bpp = 8,
                      .pixel = [&](std::size_t x, std::size_t y) {
                          return static_cast<std::uint32_t>(index(x, y));
                      }});
}

// One picture converted: its expected values (a grey value, or 0 white, 1 black, 2 the colour)
// and the arrays its file defines.
struct Converted {
    std::string what; // for the trace
    std::string name; // n<i>: n<i>.c, n<i>.h
    std::size_t width, height;
    std::string layout, palette;
    bool ink;
    std::vector<unsigned> expected; // row by row
    std::vector<std::string> arrays() const {
        if (palette.empty()) return {name};
        return {name + "_black", name + (palette == "bwr" ? "_red" : "_yellow")};
    }
};

// The grey bytes of the values, as documented: rows of whole bytes, the leftmost pixel in the
// top bits, padding 0.
Bytes grey_bytes(const std::vector<unsigned> &values, std::size_t w, std::size_t h, unsigned bits) {
    const std::size_t row = (w * bits + 7) / 8;
    Bytes out(row * h, 0);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const std::size_t bit = x * bits;
            out[y * row + bit / 8] |=
                static_cast<std::uint8_t>(values[y * w + x] << (8 - bits - bit % 8));
        }
    return out;
}

Bytes expected_bytes(const Converted &c) {
    if (!c.palette.empty()) return three_colour_planes(c.expected, c.width, c.height, c.ink);
    return grey_bytes(c.expected, c.width, c.height, c.layout == "grey2" ? 2 : 4);
}

// Every picture of the tables in every new layout and palette, ink 1 and 0, with and without
// --progmem, into dir.
std::vector<Converted> convert_all(const ScratchDir &dir) {
    std::vector<Converted> all;
    const auto run = [&](Converted c, const Bytes &bmp, bool progmem) {
        c.name = "n" + std::to_string(all.size());
        write_file(dir / (c.name + ".bmp"), bmp);
        std::vector<std::string> args = {kGlimtor};
        if (!c.layout.empty()) args.insert(args.end(), {"--layout", c.layout});
        if (!c.palette.empty()) args.insert(args.end(), {"--palette", c.palette});
        args.insert(args.end(), {"--ink", c.ink ? "1" : "0"});
        if (progmem) args.push_back("--progmem");
        args.insert(args.end(),
                    {"--header", c.name + ".h", c.name + ".bmp", c.name + ".c", c.name});
        const auto r = run_program(args, dir.path().string());
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out << r.err;
        all.push_back(c);
    };
    for (const auto &[w, h] : kSizes)
        for (const Pattern &p : kPatterns)
            for (bool ink : {true, false}) {
                const bool progmem = w == 13;
                std::vector<std::uint32_t> greys;
                for (const Grey &g : kGreys)
                    greys.push_back(g.rgb);
                for (const char *layout : {"grey2", "grey4"}) {
                    const unsigned levels = std::string(layout) == "grey2" ? 4 : 16;
                    Converted c{std::string(p.name) + " " + std::to_string(w) + "x" +
                                    std::to_string(h) + " " + layout + " ink " + (ink ? "1" : "0"),
                                "",
                                w,
                                h,
                                layout,
                                "",
                                ink,
                                {}};
                    for (std::size_t y = 0; y < h; ++y)
                        for (std::size_t x = 0; x < w; ++x) {
                            const Grey &g = kGreys[p.index(x, y, w, kGreys.size())];
                            const unsigned k = levels == 4 ? g.level4 : g.level16;
                            c.expected.push_back(ink ? levels - 1 - k : k);
                        }
                    run(c,
                        indexed_bmp(w, h, greys,
                                    [&](std::size_t x, std::size_t y) {
                                        return p.index(x, y, w, kGreys.size());
                                    }),
                        progmem);
                }
                for (const auto &[palette, entries] :
                     {std::pair{"bwr", &kBwr}, std::pair{"bwy", &kBwy}}) {
                    std::vector<std::uint32_t> colours;
                    for (const Colour &e : *entries)
                        colours.push_back(e.rgb);
                    Converted c{std::string(p.name) + " " + std::to_string(w) + "x" +
                                    std::to_string(h) + " " + palette + " ink " + (ink ? "1" : "0"),
                                "",
                                w,
                                h,
                                "",
                                palette,
                                ink,
                                {}};
                    for (std::size_t y = 0; y < h; ++y)
                        for (std::size_t x = 0; x < w; ++x) {
                            const char t = (*entries)[p.index(x, y, w, entries->size())].tint;
                            c.expected.push_back(t == 'w' ? 0 : t == 'k' ? 1 : 2);
                        }
                    run(c,
                        indexed_bmp(w, h, colours,
                                    [&](std::size_t x, std::size_t y) {
                                        return p.index(x, y, w, entries->size());
                                    }),
                        progmem);
                }
            }
    return all;
}

class Levels : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new ScratchDir;
        files_ = new std::vector<Converted>(convert_all(*dir_));
        arrays_ = new std::map<std::string, Bytes>(compiled_bytes(*dir_, *files_));
    }
    static void TearDownTestSuite() {
        delete arrays_;
        delete files_;
        delete dir_;
    }
    static ScratchDir *dir_;
    static std::vector<Converted> *files_;
    static std::map<std::string, Bytes> *arrays_;
};
ScratchDir *Levels::dir_;
std::vector<Converted> *Levels::files_;
std::map<std::string, Bytes> *Levels::arrays_;

TEST_F(Levels, CompiledBytesEqualAnIndependentEncoder) {
    ASSERT_FALSE(files_->empty());
    for (const auto &c : *files_) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(held(*arrays_, c), expected_bytes(c));
    }
}

// Every file as C99 with every warning an error, for each compiler the firmware may use; every
// header from C++ too.
TEST_F(Levels, EveryFileIsPedanticC99ForEveryCompiler) {
    REQUIRE_PROGRAMS("clang", "avr-gcc", "arm-none-eabi-gcc", "g++");
    const std::vector<std::vector<std::string>> compilers = {
        {GLIMTOR_C_COMPILER},
        {find_program("clang")},
        {find_program("avr-gcc"), "-mmcu=atmega328p"},
        {find_program("arm-none-eabi-gcc"), "-mcpu=cortex-m3", "-mthumb"}};
    std::vector<std::string> sources;
    std::string cpp;
    for (const auto &c : *files_) {
        if (c.width != 13 && c.width != 16) continue; // with and without PROGMEM
        sources.push_back(c.name + ".c");
        cpp += "#include \"" + c.name + ".h\"\n";
    }
    for (const auto &compiler : compilers) {
        auto args = compiler;
        args.insert(args.end(), {"-std=c99", "-Wall", "-Wextra", "-pedantic", "-Werror", "-c"});
        args.insert(args.end(), sources.begin(), sources.end());
        const auto r = run_program(args, dir_->path().string());
        EXPECT_EQ(r.status, 0) << compiler[0] << "\n" << r.err;
    }
    write_file(*dir_ / "headers.cpp", {cpp.begin(), cpp.end()});
    const auto r = run_program({find_program("g++"), "-std=c++17", "-Wall", "-Wextra", "-pedantic",
                                "-Werror", "-fsyntax-only", "headers.cpp"},
                               dir_->path().string());
    EXPECT_EQ(r.status, 0) << r.err;
}

// Pillow's raw decoders of 2- and 4-bit grey, which read the bytes in the documented order,
// give each pixel's level (as 0 ... 255, value v of n levels being v * 255 / (n - 1)).
TEST_F(Levels, PillowReadsTheGreyBytesAsTheLevels) {
    const std::string python = python_with_pillow();
    if (python.empty()) MISSING_TOOL("Pillow (python3-pil)");
    const std::string script =
        "import sys\n"
        "from PIL import Image\n"
        "for arg in sys.argv[1:]:\n"
        "    name, w, h, mode = arg.split(':')\n"
        "    data = open(name, 'rb').read()\n"
        "    im = Image.frombytes('L', (int(w), int(h)), data, 'raw', mode)\n"
        "    print(name, ' '.join(str(v) for v in im.getdata()))\n";
    write_file(*dir_ / "read_grey.py", {script.begin(), script.end()});
    std::vector<std::string> args = {python, "read_grey.py"};
    std::vector<const Converted *> greys;
    for (const auto &c : *files_) {
        if (c.layout.empty()) continue;
        write_file(*dir_ / (c.name + ".raw"), held(*arrays_, c));
        args.push_back(c.name + ".raw:" + std::to_string(c.width) + ":" + std::to_string(c.height) +
                       ":" + (c.layout == "grey2" ? "L;2" : "L;4"));
        greys.push_back(&c);
    }
    const auto r = run_program(args, dir_->path().string());
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    for (const Converted *c : greys) {
        SCOPED_TRACE(c->what);
        std::string line, name;
        std::getline(lines, line);
        std::istringstream words(line);
        words >> name;
        EXPECT_EQ(name, c->name + ".raw");
        const unsigned top = c->layout == "grey2" ? 3 : 15;
        std::vector<unsigned> read, expected;
        for (unsigned v; words >> v;)
            read.push_back(v);
        for (unsigned v : c->expected)
            expected.push_back(v * 255 / top);
        EXPECT_EQ(read, expected);
    }
}

// Each plane with a PBM header in front, inverted first for ink 0, read by netpbm: black where
// the black plane is set, the colour where the colour plane is, white where neither is, and
// never both.
TEST_F(Levels, NetpbmReadsThePlanesAsTheThreeColourPicture) {
    REQUIRE_PROGRAMS("pnmtoplainpnm", "pnminvert");
    for (const auto &c : *files_) {
        if (c.palette.empty() || c.width * c.height > 64 * 32) continue;
        SCOPED_TRACE(c.what);
        const Bytes bytes = held(*arrays_, c);
        const std::size_t plane = (c.width + 7) / 8 * c.height;
        ASSERT_EQ(bytes.size(), 2 * plane);
        std::vector<std::vector<bool>> planes;
        for (std::size_t i = 0; i < 2; ++i) {
            const std::string head =
                "P4\n" + std::to_string(c.width) + " " + std::to_string(c.height) + "\n";
            Bytes pbm(head.begin(), head.end());
            pbm.insert(pbm.end(), bytes.begin() + static_cast<long>(i * plane),
                       bytes.begin() + static_cast<long>((i + 1) * plane));
            write_file(*dir_ / "plane.pbm", pbm);
            std::string read = "plane.pbm";
            if (!c.ink) {
                const auto inverted =
                    run_program({find_program("pnminvert"), "plane.pbm"}, dir_->path().string());
                ASSERT_EQ(inverted.status, 0) << inverted.err;
                write_file(*dir_ / "inverted.pbm", {inverted.out.begin(), inverted.out.end()});
                read = "inverted.pbm";
            }
            const auto r =
                run_program({find_program("pnmtoplainpnm"), read}, dir_->path().string());
            ASSERT_EQ(r.status, 0) << r.err;
            std::istringstream words(r.out);
            std::string magic;
            std::size_t w = 0, h = 0;
            words >> magic >> w >> h;
            ASSERT_EQ(magic, "P1");
            ASSERT_EQ(w, c.width);
            ASSERT_EQ(h, c.height);
            std::vector<bool> pixels;
            for (char b; words >> b;)
                pixels.push_back(b == '1');
            planes.push_back(pixels);
        }
        std::vector<unsigned> picture;
        for (std::size_t i = 0; i < c.width * c.height; ++i)
            picture.push_back(planes[0][i] && planes[1][i] ? 3
                              : planes[0][i]               ? 1
                              : planes[1][i]               ? 2
                                                           : 0);
        EXPECT_EQ(picture, c.expected);
    }
}

#ifdef GLIMTOR_VIEW_EXE
// glimtor-view reads every file back, whichever ink it was written with: a grey layout as a PGM
// of its levels (0 black), a palette's planes as a PPM of black, white and the colour.
TEST_F(Levels, GlimtorViewGivesBackEveryPictureInItsLevelsOrColours) {
    for (const auto &c : *files_) {
        SCOPED_TRACE(c.what);
        const auto r = run_program({kView, c.name + ".c", c.name + ".pnm"}, dir_->path().string());
        ASSERT_EQ(r.status, 0) << r.err;
        const Bytes file = read_file(*dir_ / (c.name + ".pnm"));
        const bool colour = !c.palette.empty();
        const unsigned top = colour ? 255 : c.layout == "grey2" ? 3 : 15;
        const std::string head = std::string(colour ? "P6" : "P5") + "\n" +
                                 std::to_string(c.width) + " " + std::to_string(c.height) + "\n" +
                                 std::to_string(top) + "\n";
        ASSERT_GE(file.size(), head.size());
        EXPECT_EQ(std::string(file.begin(), file.begin() + static_cast<long>(head.size())), head);
        Bytes expected;
        const std::uint32_t tinted = c.palette == "bwr" ? 0xFF0000 : 0xFFFF00;
        for (unsigned v : c.expected) {
            if (!colour) {
                // The value written is the ink for ink 1, the lightness level for ink 0.
                expected.push_back(static_cast<std::uint8_t>(c.ink ? top - v : v));
                continue;
            }
            const std::uint32_t rgb = v == 0 ? 0xFFFFFF : v == 1 ? 0 : tinted;
            for (int shift : {16, 8, 0})
                expected.push_back(static_cast<std::uint8_t>(rgb >> shift));
        }
        EXPECT_EQ(Bytes(file.begin() + static_cast<long>(head.size()), file.end()), expected);
    }
}

// glimtor-view draws each file on the terminal a pixel a character, one line a row: a grey
// value as the nearest of five shades of its ink, a palette's black, white and colour as the
// full, no and the middle shade, as glimtor-prep --preview does.
TEST_F(Levels, GlimtorViewDrawsEveryPictureInShadesOfItsInk) {
    static const char *const kShade[] = {" ", "\u2591", "\u2592", "\u2593", "\u2588"};
    for (const auto &c : *files_) {
        if (c.width > 64) continue; // the small ones say it all
        SCOPED_TRACE(c.what);
        const auto r = run_program({kView, c.name + ".c"}, dir_->path().string());
        ASSERT_EQ(r.status, 0) << r.err;
        std::string rule;
        for (std::size_t x = 0; x < c.width; ++x)
            rule += "\u2500";
        std::string expected = "\u250c" + rule + "\u2510\n";
        const unsigned top = c.layout == "grey2" ? 3 : 15;
        for (std::size_t y = 0; y < c.height; ++y) {
            expected += "\u2502";
            for (std::size_t x = 0; x < c.width; ++x) {
                const unsigned v = c.expected[y * c.width + x];
                if (!c.palette.empty()) {
                    expected += kShade[v == 0 ? 0 : v == 1 ? 4 : 2];
                    continue;
                }
                const double ink = c.ink ? v : top - v;
                expected += kShade[static_cast<int>(std::lround(ink * 4 / top))];
            }
            expected += "\u2502\n";
        }
        EXPECT_EQ(r.out, expected + "\u2514" + rule + "\u2518\n");
    }
}
#endif

// The largest sides, in one direction at a time (every byte of a row and every row).
TEST(LevelsSizes, TheLargestSidesAreWrittenWhole) {
    ScratchDir dir;
    const std::vector<std::uint32_t> palette = {0xFFFFFF, 0x000000, 0xFF0000};
    for (const auto &[w, h] : {std::pair<std::size_t, std::size_t>{4096, 2}, {3, 4096}}) {
        const auto index = [](std::size_t x, std::size_t y) { return (x + y) % 3; };
        write_file(dir / "big.bmp", indexed_bmp(w, h, palette, index));
        for (const std::vector<std::string> &options :
             {std::vector<std::string>{"--layout", "grey4"},
              {"--layout", "grey2"},
              {"--palette", "bwr"}}) {
            SCOPED_TRACE(options[1] + " " + std::to_string(w) + "x" + std::to_string(h));
            std::vector<std::string> args = {kGlimtor};
            args.insert(args.end(), options.begin(), options.end());
            args.insert(args.end(), {"big.bmp", "big.c", "big"});
            const auto r = run_program(args, dir.path().string());
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            // Values: 0 white (index 0), the largest black (1); red is lighter than mid grey.
            std::vector<unsigned> values;
            const unsigned top = options[1] == "grey2" ? 3 : 15;
            for (std::size_t y = 0; y < h; ++y)
                for (std::size_t x = 0; x < w; ++x) {
                    const auto i = static_cast<unsigned>(index(x, y));
                    values.push_back(options[1] == "bwr" ? i
                                     : i == 0            ? 0
                                     : i == 1            ? top
                                                         : top - (top == 3 ? 2 : 8));
                }
            Bytes expected = options[1] == "bwr" ? plane_bytes(values, w, h, 1, true)
                                                 : grey_bytes(values, w, h, top == 3 ? 2 : 4);
            if (options[1] == "bwr") {
                const Bytes red = plane_bytes(values, w, h, 2, true);
                expected.insert(expected.end(), red.begin(), red.end());
            }
            // The values as written, in order, from the text.
            const std::string text = read_text(dir / "big.c");
            Bytes written;
            for (std::size_t at = text.find("= {"); (at = text.find("0x", at)) != std::string::npos;
                 at += 2)
                written.push_back(
                    static_cast<std::uint8_t>(std::stoul(text.substr(at), nullptr, 16)));
            EXPECT_EQ(written, expected);
        }
    }
}

// --compress stream or window on a grey layout: the array, decoded through the generated header
// by the shipped glimtor_unpack.h (the window's header asks for its window), gives the layout's
// bytes; glimtor-view draws the compressed file as the raw one.
TEST(LevelsCompressed, TheStreamDecodesToTheGreyBytes) {
    ScratchDir dir;
    std::vector<std::uint32_t> greys;
    for (const Grey &g : kGreys)
        greys.push_back(g.rgb);
    constexpr std::size_t kW = 61, kH = 40;
    const auto index = [](std::size_t x, std::size_t y) { return x / 7 % 3 + (y > 20 ? 4 : 0); };
    write_file(dir / "in.bmp", indexed_bmp(kW, kH, greys, index));
    for (const char *method : {"stream", "window"})
        for (const char *layout : {"grey2", "grey4"})
            for (const char *ink : {"1", "0"}) {
                SCOPED_TRACE(std::string(method) + " " + layout + " ink " + ink);
                const unsigned levels = std::string(layout) == "grey2" ? 4 : 16;
                std::vector<unsigned> values;
                for (std::size_t y = 0; y < kH; ++y)
                    for (std::size_t x = 0; x < kW; ++x) {
                        const Grey &g = kGreys[index(x, y)];
                        const unsigned k = levels == 4 ? g.level4 : g.level16;
                        values.push_back(std::string(ink) == "1" ? levels - 1 - k : k);
                    }
                const Bytes raw = grey_bytes(values, kW, kH, levels == 4 ? 2 : 4);
                const auto run =
                    must({kGlimtor, "--layout", layout, "--ink", ink, "--compress", method,
                          "--header", dir / "g.h", dir / "in.bmp", dir / "g.c", "g"});
                // The window's own stream, not one stored for the decoder without it.
                EXPECT_NE(run.out.find("Compressed (" + std::string(method) + " format 1)"),
                          std::string::npos)
                    << run.out;
                const std::string program =
                    "#include <stdio.h>\n#include \"g.h\"\n"
                    "int main(void) {\n    struct glimtor_unpack u;\n    unsigned long i;\n"
                    "    glimtor_unpack_begin(&u, g, g_packed_bytes);\n"
                    "    for (i = 0; i < " +
                    std::to_string(raw.size()) +
                    "; ++i) printf(\" %02x\", glimtor_unpack_next(&u));\n"
                    "    return glimtor_unpack_failed(&u) ? 3 : 0;\n}\n";
                write_file(dir / "main.c", {program.begin(), program.end()});
                must({GLIMTOR_C_COMPILER, "-std=c99", "-Wall", "-Wextra", "-pedantic", "-Werror",
                      "-I" + kSourceDir + "/include", "-I" + dir.path().string(), dir / "main.c",
                      dir / "g.c", "-o", dir / "decode"});
                std::istringstream out(must({dir / "decode"}).out);
                Bytes decoded;
                for (std::string hex; out >> hex;)
                    decoded.push_back(static_cast<std::uint8_t>(std::stoul(hex, nullptr, 16)));
                EXPECT_EQ(decoded, raw);
#ifdef GLIMTOR_VIEW_EXE
                must({kView, dir / "g.c", dir / "packed.pgm"});
                must(
                    {kGlimtor, "--layout", layout, "--ink", ink, dir / "in.bmp", dir / "r.c", "g"});
                must({kView, dir / "r.c", dir / "raw.pgm"});
                EXPECT_EQ(read_file(dir / "packed.pgm"), read_file(dir / "raw.pgm"));
#endif
            }
}

// The levels' and colours' sums are plain arithmetic in glimtor: loading the maths library
// for them would add a tenth to every run's instructions, options or not.
TEST(LevelsCost, GlimtorLinksNoMathsLibrary) {
    REQUIRE_PROGRAMS("readelf");
    const auto r = must({find_program("readelf"), "-d", kGlimtor});
    EXPECT_NE(r.out.find("(NEEDED)"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("[libm.so"), std::string::npos) << r.out;
}

// Each refusal: one line, the status, and the output path left as it was.
TEST(LevelsRefusals, EachSaysWhyAndWritesNothing) {
    ScratchDir dir;
    const std::vector<std::uint32_t> palette = {0xFFFFFF, 0x000000};
    write_file(dir / "grey.bmp",
               indexed_bmp(8, 2, palette, [](std::size_t x, std::size_t) { return x % 2; }));
    write_file(dir / "past.bmp", indexed_bmp(8, 2, palette, [](std::size_t x, std::size_t) {
                   return x == 5 ? 2 : 0;
               }));
    write_file(dir / "one-bit.bmp",
               make_sized_bmp(8, 2, [](std::size_t, std::size_t) { return true; }));
    // 4096 x 1056 in grey4: more bytes than the largest 1-bit picture.
    write_file(dir / "big.bmp",
               indexed_bmp(4096, 1056, palette, [](std::size_t, std::size_t) { return 0; }));
    Bytes many = read_file(dir / "grey.bmp");
    put_le32(&many[kOffColorsUsed], 300);
    write_file(dir / "many.bmp", many);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says; // in the output or the error stream
    };
    const std::vector<Case> cases = {
        {{"--layout", "grey2", "--ink", "2", "grey.bmp"}, 2, "--ink is 0 or 1, not 2"},
        {{"--palette", "bwg", "grey.bmp"}, 2, "Unknown palette bwg"},
        {{"--palette", "bwr", "--layout", "pages", "grey.bmp"},
         2,
         "--palette writes rows planes, not the pages layout"},
        {{"--ink", "0", "--layout", "rows", "grey.bmp"},
         2,
         "--ink is for the grey layouts and --palette"},
        {{"--palette", "bwr", "--compress", "stream", "grey.bmp"},
         2,
         "--compress is for one array, not --palette's planes"},
        {{"--layout", "grey4", "--compress", "auto", "big.bmp"},
         1,
         "Too large to compress: 2162688 bytes, at most 2097152, exiting"},
        {{"--layout", "grey2", "one-bit.bmp"}, 1, "Bpp is not 8, exiting"},
        {{"--palette", "bwy", "past.bmp"}, 1, "Pixel 5, 0 is colour 2 of a palette of 2, exiting"},
        {{"--layout", "grey4", "many.bmp"}, 1, "Colors used is more than 256, exiting"},
        {{"--layout", "rows", "grey.bmp"}, 1, "Colors is not 1, exiting"},
    };
    for (const Case &c : cases) {
        std::string shown;
        for (const auto &a : c.args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        write_file(dir / "out.c", {'k', 'e', 'p', 't'});
        std::vector<std::string> args = {kGlimtor};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"out.c", "out"});
        const auto r = run_program(args, dir.path().string());
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE((r.out + r.err).find(c.says + "\n"), std::string::npos) << r.out << r.err;
        EXPECT_EQ(read_text(dir / "out.c"), "kept");
    }
}

} // namespace
