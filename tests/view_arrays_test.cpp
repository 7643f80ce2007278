// glimtor-view on arrays it did not write: --layout and --size over the forms other converters
// and people type, and the XBMs of ImageMagick, netpbm and Pillow, drawn as the pictures they
// were made from; the length and usage refusals; --guess's ranking over pictures with
// structure in every layout; a picture moved from an old array into another layout.
//
// The expected pixels and bytes come from the layouts' definitions (layout_oracle.hpp), never
// from glimtor-view.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp_fixture.hpp"
#include "file_io.hpp"
#include "layout_oracle.hpp"
#include "run_program.hpp"
#include "suite.hpp"
#ifdef GLIMTOR_PREP_EXE
#include "pack/corpus.hpp"
#endif

namespace {

using Picture = std::function<bool(std::size_t x, std::size_t y)>;

// Strokes in every direction, so that any bit order read wrongly shows.
const Picture kMarks = [](std::size_t x, std::size_t y) {
    return x == y || (x * 7 + y * 3) % 11 < 3 || x + 1 == y * 2 || (y == 0 && x % 3 == 0);
};

// The binary PBM of a picture: its raster is the rows layout, bit 7 the leftmost pixel, 1 dark.
std::vector<std::uint8_t> pbm_of(const Picture &dark, std::size_t width, std::size_t height) {
    const std::string header = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
    std::vector<std::uint8_t> pbm(header.begin(), header.end());
    const auto rows = layout_bytes_of("rows", dark, width, height);
    pbm.insert(pbm.end(), rows.begin(), rows.end());
    return pbm;
}

std::string replace_all(std::string s, const std::string &from, const std::string &to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// Values as text: printf format for each, a separator, a line end after every `per_line`.
std::string values_text(const std::vector<std::uint8_t> &values, const char *format,
                        const std::string &comma, std::size_t per_line, const std::string &eol) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        char v[16];
        std::snprintf(v, sizeof v, format, values[i]);
        text += v;
        if (i + 1 < values.size()) text += comma;
        if (per_line && (i + 1) % per_line == 0) text += eol;
    }
    return text;
}

std::string hex(const std::vector<std::uint8_t> &v) {
    return values_text(v, "0x%02x", ", ", 16, "\n");
}

// The forms in which other converters write an array, and people type one: each makes the
// file for the array `logo` of these values, and says which --array it needs.
struct Form {
    const char *name;
    std::function<std::string(const std::vector<std::uint8_t> &)> file;
    const char *array = nullptr;
};

const Form kForms[] = {
    {"progmem_with_spaces",
     [](const auto &v) {
         return "#include <avr/pgmspace.h>\n\n// 'logo', 21x11px\n"
                "const unsigned char logo [] PROGMEM = {\n\t" +
                replace_all(hex(v), "\n", "\n\t") + "\n};\n";
     }},
    {"static_uint8_t_upper_case_hex_one_line",
     [](const auto &v) {
         return "static const uint8_t logo[] = {" + values_text(v, "0X%02X", ",", 0, "") + "};";
     }},
    {"decimal",
     [](const auto &v) {
         return "const unsigned char logo[] = {\n  " + values_text(v, "%u", ", ", 12, "\n  ") +
                "\n};\n";
     }},
    {"crlf_line_ends",
     [](const auto &v) {
         return replace_all("// made elsewhere\nconst unsigned char logo[] PROGMEM = {\n" + hex(v) +
                                "\n};\n",
                            "\n", "\r\n");
     }},
    {"cr_line_ends_with_line_comments",
     [](const auto &v) {
         return replace_all("// made elsewhere\n#define LOGO_W 21 // px\nconst uint8_t logo[] = "
                            "{ // the first row\n" +
                                replace_all(hex(v), "\n", " // a row\n") + "\n};\n",
                            "\n", "\r");
     }},
    {"comments_everywhere",
     [](const auto &v) {
         std::string values;
         for (std::size_t i = 0; i < v.size(); ++i)
             values += (i ? ", " : "") + std::string(i % 5 == 0 ? "/* [] = { } */ " : "") +
                       std::to_string(v[i]) + (i % 7 == 0 ? " // ,x{\n" : "");
         return "/* logo[] = { 1, 2 }; an old\n comment */\nconst unsigned char /* x */ logo "
                "/* y */ [] /* z */ = /* w */ {" +
                values + "};\n";
     }},
    {"attributes_and_a_length",
     [](const auto &v) {
         return "const uint8_t __attribute__((used)) logo[" + std::to_string(v.size()) +
                "] __attribute__((aligned(4), section(\".rodata.logo\"))) = {\n" + hex(v) +
                "\n};\n";
     }},
    {"binary_and_suffixed_literals",
     [](const auto &v) {
         std::string values;
         const char *const formats[] = {"0x%02xu", "%uU", "0%ou", "0x%XUL"};
         for (std::size_t i = 0; i < v.size(); ++i) {
             char text[24];
             if (i % 5 == 4) {
                 std::string bits = "0b";
                 for (int b = 7; b >= 0; --b)
                     bits += v[i] >> b & 1 ? '1' : '0';
                 std::snprintf(text, sizeof text, "%s", bits.c_str());
             } else {
                 std::snprintf(text, sizeof text, formats[i % 4], v[i]);
             }
             values += (i ? "," : "") + std::string(text);
         }
         return "const unsigned char logo[] = {" + values + "};\n";
     }},
    {"char_type_trailing_comma_no_last_line_end",
     [](const auto &v) { return "char logo[] = {" + values_text(v, "%u", ",", 0, "") + ",}"; }},
    {"several_arrays",
     [](const auto &v) {
         return "#include <stdint.h>\nconst uint16_t logo_size[] = {21, 11};\n"
                "const unsigned char logo[] PROGMEM = {\n" +
                hex(v) +
                "\n};\nconst unsigned char *const all_logos[] = {logo};\n"
                "const char *names[] = {\"logo\"};\nconst unsigned char other[] = {0xff, 0x00};\n";
     },
     "logo"},
    {"lvgl_style_map",
     [](const auto &v) {
         return "#ifndef LV_ATTRIBUTE_MEM_ALIGN\n#define LV_ATTRIBUTE_MEM_ALIGN\n#endif\n"
                "const LV_ATTRIBUTE_MEM_ALIGN uint8_t logo_map[] = {\n  " +
                replace_all(hex(v), "\n", "\n  ") + "\n};\n";
     }},
};

void PrintTo(const Form &f, std::ostream *os) {
    *os << f.name;
}

struct Placed {
    const char *layout;
    std::size_t width, height;
};

// Every layout, the free ones at a size that pads their last byte.
const Placed kPlaced[] = {
    {"pages", 21, 11}, {"rows", 21, 11}, {"xbm", 21, 11}, {"st7920", 128, 64}, {"halves", 128, 64},
};

class TypedForms : public testing::TestWithParam<Form> {};

TEST_P(TypedForms, DrawnAsTheirPicture) {
    const Form &form = GetParam();
    for (const Placed &p : kPlaced) {
        SCOPED_TRACE(p.layout);
        ScratchDir dir;
        const std::string text = form.file(layout_bytes_of(p.layout, kMarks, p.width, p.height));
        write_file(dir / "old.c", {text.begin(), text.end()});
        std::vector<std::string> args = {kView, "--layout", p.layout, "--size",
                                         std::to_string(p.width) + "x" + std::to_string(p.height)};
        if (form.array) args.insert(args.end(), {"--array", form.array});
        args.insert(args.end(), {"old.c", "old.pbm"});

        const auto r = run_program(args, dir.path().string());

        ASSERT_EQ(r.status, 0) << r.err << text.substr(0, 300);
        EXPECT_EQ(read_file(dir / "old.pbm"), pbm_of(kMarks, p.width, p.height));
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, TypedForms, testing::ValuesIn(kForms), ByName());

// A grey picture's levels in the documented orders: rows padded to a byte, each pixel's bits
// most significant first (grey2's leftmost pixel in bits 7-6, grey4's even one in the high
// nibble); and the binary PGM that shows them, 0 black, the ink's largest value.
std::vector<std::uint8_t> grey_bytes(const std::function<unsigned(std::size_t, std::size_t)> &ink,
                                     unsigned bits, std::size_t width, std::size_t height) {
    std::vector<std::uint8_t> out;
    for (std::size_t y = 0; y < height; ++y) {
        std::vector<std::uint8_t> row((width * bits + 7) / 8);
        for (std::size_t x = 0; x < width; ++x)
            row[x * bits / 8] |= static_cast<std::uint8_t>(ink(x, y) << (8 - bits - x * bits % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

std::vector<std::uint8_t> pgm_of(const std::function<unsigned(std::size_t, std::size_t)> &ink,
                                 unsigned bits, std::size_t width, std::size_t height) {
    const unsigned white = (1u << bits) - 1;
    const std::string header = "P5\n" + std::to_string(width) + " " + std::to_string(height) +
                               "\n" + std::to_string(white) + "\n";
    std::vector<std::uint8_t> pgm(header.begin(), header.end());
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x)
            pgm.push_back(static_cast<std::uint8_t>(white - ink(x, y)));
    return pgm;
}

// Grey arrays in each typed form, an odd width so that the last byte of a row is padded: the
// PGM holds every level.
TEST(ViewArrays, GreyArraysAsTheirLevels) {
    for (const unsigned bits : {2u, 4u}) {
        const std::size_t width = 13, height = 7;
        const unsigned top = (1u << bits) - 1;
        const auto ink = [&](std::size_t x, std::size_t y) {
            return static_cast<unsigned>((x + 3 * y) % (top + 1));
        };
        const std::string layout = bits == 2 ? "grey2" : "grey4";
        for (const Form &form : kForms) {
            SCOPED_TRACE(layout + " " + form.name);
            ScratchDir dir;
            const std::string text = form.file(grey_bytes(ink, bits, width, height));
            write_file(dir / "old.c", {text.begin(), text.end()});
            std::vector<std::string> args = {kView, "--layout", layout, "--size", "13x7"};
            if (form.array) args.insert(args.end(), {"--array", form.array});
            args.insert(args.end(), {"old.c", "old.pgm"});
            const auto r = run_program(args, dir.path().string());
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(read_file(dir / "old.pgm"), pgm_of(ink, bits, width, height));
        }
    }
}

// Arrays whose clear bit or 0 is ink, as e-paper libraries draw them: --ink 0 for a 1-bit
// layout, a grey one and the planes of a three-colour panel (--palette, two rows arrays, black
// first), drawn as the picture they hold; the planes as a PPM of black, white and the colour.
TEST(ViewArrays, InkZeroAndPlanes) {
    const std::size_t width = 21, height = 11;
    ScratchDir dir;
    const auto flipped = [](std::vector<std::uint8_t> v) {
        for (auto &b : v)
            b = static_cast<std::uint8_t>(~b);
        return v;
    };
    // rows, a clear bit ink: 0xff is a white byte.
    std::string text = "const unsigned char img[] = {" +
                       hex(flipped(layout_bytes_of("rows", kMarks, width, height))) + "};\n";
    write_file(dir / "rows.c", {text.begin(), text.end()});
    must({kView, "--layout", "rows", "--size", "21x11", "--ink", "0", dir / "rows.c",
          dir / "rows.pbm"});
    EXPECT_EQ(read_file(dir / "rows.pbm"), pbm_of(kMarks, width, height));

    // grey4, 0 black: the value is 15 less the ink.
    const auto ink = [](std::size_t x, std::size_t y) {
        return static_cast<unsigned>((x * y + x) % 16);
    };
    text = "const uint8_t img[] = {" +
           hex(grey_bytes([&](auto x, auto y) { return 15 - ink(x, y); }, 4, width, height)) +
           "};\n";
    write_file(dir / "grey.c", {text.begin(), text.end()});
    must({kView, "--layout", "grey4", "--size", "21x11", "--ink", "0", dir / "grey.c",
          dir / "grey.pgm"});
    EXPECT_EQ(read_file(dir / "grey.pgm"), pgm_of(ink, 4, width, height));

    // bwr planes, a clear bit ink in each: black where the black plane says so, else red where
    // the red one does, else white.
    const Picture black = [](std::size_t x, std::size_t y) { return x == y || y == 0; };
    const Picture red = [](std::size_t x, std::size_t y) { return (x + y) % 4 == 0 || x == y; };
    text = "const unsigned char IMAGE_BLACK[] PROGMEM = {};\n"
           "const unsigned char img_black[] PROGMEM = {\n" +
           hex(flipped(layout_bytes_of("rows", black, width, height))) +
           "};\nconst unsigned char img_red[] PROGMEM = {\n" +
           hex(flipped(layout_bytes_of("rows", red, width, height))) + "};\n";
    write_file(dir / "planes.c", {text.begin(), text.end()});
    must({kView, "--palette", "bwr", "--size", "21x11", "--ink", "0", "--array", "img",
          dir / "planes.c", dir / "planes.ppm"});
    const std::string head = "P6\n21 11\n255\n";
    std::vector<std::uint8_t> ppm(head.begin(), head.end());
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint32_t rgb = black(x, y) ? 0 : red(x, y) ? 0xFF0000 : 0xFFFFFF;
            for (const int shift : {16, 8, 0})
                ppm.push_back(static_cast<std::uint8_t>(rgb >> shift));
        }
    EXPECT_EQ(read_file(dir / "planes.ppm"), ppm);

    // A plane short, and a plane missing.
    text = "const unsigned char img_black[] = {" + hex(std::vector<std::uint8_t>(33)) +
           "};\nconst unsigned char img_red[] = {" + hex(std::vector<std::uint8_t>(32)) + "};\n";
    write_file(dir / "short.c", {text.begin(), text.end()});
    auto r = run_program({kView, "--palette", "bwr", "--size", "21x11", "short.c", "out.ppm"},
                         dir.path().string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "glimtor-view: short.c: img_red: 32 bytes, a 21 \u00d7 11 bwr planes picture "
                     "needs 33 in each of img_black and img_red\n");
    r = run_program({kView, "--palette", "bwy", "--size", "21x11", "short.c", "out.ppm"},
                    dir.path().string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "glimtor-view: short.c: 2 arrays: img_black, img_red; choose one with "
                     "--array\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.ppm"));
}

// The module's two arrays as another project typed them, with their lengths: --layout halves
// takes the pair (or one array of both halves), and the terminal shows the same picture.
TEST(ViewArrays, ModulePairFromAnotherProject) {
    const auto bytes = layout_bytes_of("halves", kMarks, 128, 64);
    const std::vector<std::uint8_t> left(bytes.begin(), bytes.begin() + 512),
        right(bytes.begin() + 512, bytes.end());
    const std::string text =
        "static const unsigned char screen_right[512] PROGMEM = {\n" + hex(right) +
        "};\nstatic const unsigned char screen_left[512] PROGMEM = {\n" + hex(left) + "};\n";
    ScratchDir dir;
    write_file(dir / "old.c", {text.begin(), text.end()});
    for (const std::vector<std::string> &options :
         {std::vector<std::string>{"--layout", "halves"},
          {"--layout", "halves", "--size", "128x64", "--array", "screen"}}) {
        std::vector<std::string> args = {kView};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"old.c", "old.pbm"});
        const auto r = run_program(args, dir.path().string());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(dir / "old.pbm"), pbm_of(kMarks, 128, 64));
    }
    // One half alone is an array of 512 bytes.
    const auto r = run_program({kView, "--layout", "halves", "--array", "screen_left", "old.c"},
                               dir.path().string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "glimtor-view: old.c: screen_left: 512 bytes, a 128 \u00d7 64 halves picture "
                     "needs 1,024\n");
}

// The --guess lines of a file: each "--layout L --size WxH" in the order listed.
std::vector<std::string> guessed(const std::string &dir, const std::vector<std::string> &options) {
    std::vector<std::string> args = {kView, "--guess"};
    args.insert(args.end(), options.begin(), options.end());
    const auto r = run_program(args, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> found;
    const std::regex line("  (--layout [a-z0-9]+ --size [0-9]+x[0-9]+) +[0-9.]+\n");
    for (std::sregex_iterator it(r.out.begin(), r.out.end(), line), end; it != end; ++it)
        found.push_back((*it)[1]);
    return found;
}

// XBMs that ImageMagick, netpbm and Pillow write of the shipped splash screen (framed text),
// read through --layout xbm at its size (their own defines ignored) and guessed: the picture
// they were made from, xbm first. ImageMagick and netpbm convert the PBM (1 dark); Pillow stores
// a mode "1" picture's value 1, its white, as a set bit, so it is given the ink as white.
TEST(ViewArrays, XbmsOfOtherTools) {
    const auto dark = stored_dark_pixels(read_file(kSourceDir + "/examples/splash.bmp"));
    ScratchDir dir;
    write_file(dir / "source.pbm", pbm_of(dark, 128, 64));
    std::vector<std::string> made;
    const std::string convert = "/usr/bin/convert";
    if (std::filesystem::exists(convert)) {
        must({convert, dir / "source.pbm", dir / "magick.xbm"});
        made.push_back("magick.xbm");
    }
    if (!find_program("pbmtoxbm").empty()) {
        const auto r =
            run_program({"/bin/sh", "-c", "pbmtoxbm source.pbm > netpbm.xbm"}, dir.path().string());
        ASSERT_EQ(r.status, 0) << r.err;
        made.push_back("netpbm.xbm");
    }
    const std::string python = python_with_pillow();
    if (!python.empty()) {
        must({python, "-c",
              "import sys\nfrom PIL import Image\n"
              "Image.open(sys.argv[1]).point(lambda v: 255 - v).save(sys.argv[2])\n",
              dir / "source.pbm", dir / "pillow.xbm"});
        made.push_back("pillow.xbm");
    }
    for (const std::string &xbm : made) {
        SCOPED_TRACE(xbm + ":\n" + read_text(dir / xbm).substr(0, 200));
        const auto r = run_program({kView, "--layout", "xbm", "--size", "128x64", xbm, "out.pbm"},
                                   dir.path().string());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(dir / "out.pbm"), pbm_of(dark, 128, 64));
        const auto found = guessed(dir.path().string(), {xbm});
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(found[0], "--layout xbm --size 128x64");
    }
    if (!std::filesystem::exists(convert)) MISSING_TOOL("ImageMagick (" + convert + ")");
    if (find_program("pbmtoxbm").empty()) MISSING_TOOL("pbmtoxbm (netpbm)");
    if (python.empty()) MISSING_TOOL("Pillow (python3-pil)");
}

// Files that cannot give the picture asked for: one line each, status 1, no picture written.
TEST(ViewArrays, RefusalsSayWhatIsWrong) {
    const auto values = [](std::size_t n) { return hex(std::vector<std::uint8_t>(n, 0x5a)); };
    const struct {
        const char *what;
        std::string file;
        std::vector<std::string> options;
        std::string err; // after "glimtor-view: old.c: "
    } cases[] = {
        {"one byte short",
         "const unsigned char logo[] PROGMEM = {" + values(1023) + "};",
         {"--layout", "pages", "--size", "128x64"},
         "logo: 1,023 bytes, a 128 \u00d7 64 pages picture needs 1,024"},
        {"a rows picture's bytes for pages",
         "const unsigned char logo[] = {" + values(33) + "};",
         {"--layout", "pages", "--size", "21x11"},
         "logo: 33 bytes, a 21 \u00d7 11 pages picture needs 42"},
        {"a half short",
         "const unsigned char a_left[] = {" + values(512) +
             "};\nconst unsigned char a_right[] = {" + values(511) + "};",
         {"--layout", "halves"},
         "a_right: 511 bytes, a 128 \u00d7 64 halves picture needs 512 in each of a_left and "
         "a_right"},
        {"several arrays",
         "const unsigned char logo[] = {1};\nconst uint8_t icon[2] = {1, 2};\n"
         "static char font[] = {3};\n",
         {"--layout", "rows", "--size", "8x1"},
         "3 arrays: logo, icon, font; choose one with --array"},
        {"many arrays",
         [] {
             std::string s;
             for (int i = 0; i < 10; ++i)
                 s += "const char a" + std::to_string(i) + "[] = {1};\n";
             return s;
         }(),
         {"--guess"},
         "10 arrays: a0, a1, a2, a3, a4, a5, a6, a7 and 2 more; choose one with --array"},
        {"no such array",
         "const unsigned char logo[] = {1};\nconst uint8_t icon[] = {1, 2};\n",
         {"--layout", "rows", "--size", "8x1", "--array", "font"},
         "no array font: the file holds logo, icon"},
        {"no array at all",
         "int x = 1;\nconst char *names[] = {\"a\"};\n",
         {"--guess"},
         "no array of values (<name>[] = { 0x00, ... }) in the file"},
        {"sixteen-bit values",
         "const uint16_t logo[] = {\n0x0000, 0x1234};",
         {"--layout", "rows", "--size", "16x1"},
         "value 0x1234 on line 2 is larger than 255"},
        {"a value that is a name",
         "const unsigned char logo[] = {0x00,\r\n0x01,\r\nLOGO_END};",
         {"--layout", "rows", "--size", "8x3"},
         "'LOGO_END' on line 3 is not a number"},
        {"a line counted through CR line ends",
         "const unsigned char logo[] = {0x00,\r0x01,\r// x\r0xg1};",
         {"--layout", "rows", "--size", "8x3"},
         "'0xg1' on line 4 is not a number"},
        {"bytes that fit no picture",
         "const unsigned char logo[] = {" + values(4099) + "};",
         {"--guess", "--layout", "halves"},
         "4,099 bytes fit no halves picture of 1 to 4096 pixels a side"},
    };
    ScratchDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir / "old.c", {c.file.begin(), c.file.end()});
        std::vector<std::string> args = {kView};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("old.c");
        if (c.options.front() != "--guess") args.push_back("old.pbm");

        const auto r = run_program(args, dir.path().string());

        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "glimtor-view: old.c: " + c.err + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(std::filesystem::exists(dir / "old.pbm"));
    }
}

// Command lines that cannot work: the one line that says why, the usage, status 2.
TEST(ViewArrays, UsageErrors) {
    ScratchDir dir;
    const std::string text = "const unsigned char logo[] = {1, 2};\n";
    write_file(dir / "old.c", {text.begin(), text.end()});
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--layout", "spiral", "old.c"}, "unknown layout spiral"},
        {{"--layout", "pages", "old.c"}, "--layout pages needs --size <W>x<H>"},
        {{"--layout", "pages", "--size", "0x8", "old.c"},
         "--size is WxH, each from 1 to 4096, not 0x8"},
        {{"--layout", "pages", "--size", "8", "old.c"},
         "--size is WxH, each from 1 to 4096, not 8"},
        {{"--layout", "st7920", "--size", "64x32", "old.c"},
         "a st7920 picture cannot be 64 x 32 pixels"},
        {{"--size", "8x2", "old.c"}, "--size and --array go with --layout or --guess"},
        {{"--array", "logo", "old.c"}, "--size and --array go with --layout or --guess"},
        {{"--frame", "0", "--layout", "rows", "--size", "8x2", "old.c"},
         "--frame is for a set file, not with --layout or --guess"},
        {{"--layout", "rows", "--size", "8x2", "--array"}, "--array needs a value"},
        {{"--bogus", "old.c"}, "unknown option --bogus"},
        {{"--layout", "rows", "--size", "8x2", "--ink", "2", "old.c"}, "--ink is 0 or 1, not 2"},
        {{"--palette", "bwg", "--size", "8x2", "old.c"}, "unknown palette bwg"},
        {{"--palette", "bwr", "--layout", "pages", "--size", "8x2", "old.c"},
         "--palette's planes are rows, not pages"},
        {{"--guess", "--ink", "0", "old.c"}, "--palette and --ink go with --layout"},
        {{"--ink", "0", "old.c"}, "--palette and --ink go with --layout"},
    };
    for (const auto &[options, err] : cases) {
        SCOPED_TRACE(err);
        std::vector<std::string> args = {kView};
        args.insert(args.end(), options.begin(), options.end());
        const auto r = run_program(args, dir.path().string());
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.starts_with("glimtor-view: " + err + "\nusage: glimtor-view ")) << r.err;
    }
    // --guess lists; it takes no picture path.
    const auto r = run_program({kView, "--guess", "old.c", "old.pbm"}, dir.path().string());
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.starts_with("usage: glimtor-view ")) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "old.pbm"));
}

std::string array_file(const std::vector<std::uint8_t> &bytes) {
    return "const unsigned char picture[] = {\n" + hex(bytes) + "\n};\n";
}

// The shipped splash screen (framed text) in every layout, written as another converter would:
// the right layout and size first.
TEST(ViewArrays, GuessPutsTheSplashScreensLayoutFirst) {
    const auto dark = stored_dark_pixels(read_file(kSourceDir + "/examples/splash.bmp"));
    for (const char *layout : {"pages", "rows", "xbm", "st7920", "halves"}) {
        SCOPED_TRACE(layout);
        ScratchDir dir;
        const std::string text = array_file(layout_bytes_of(layout, dark, 128, 64));
        write_file(dir / "old.c", {text.begin(), text.end()});
        const auto found = guessed(dir.path().string(), {"old.c"});
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(found[0], "--layout " + std::string(layout) + " --size 128x64");
    }
}

// A blank array decodes alike in every layout: the common display sizes come first, pages then
// rows; an e-paper panel's size is shown as itself, not as its padded rows. The header line
// names the array and its bytes, and ten are listed before the count of the rest.
TEST(ViewArrays, GuessTiesGoToCommonSizes) {
    ScratchDir dir;
    std::string text = array_file(std::vector<std::uint8_t>(1024, 0));
    write_file(dir / "blank.c", {text.begin(), text.end()});
    const auto blank = guessed(dir.path().string(), {"blank.c"});
    ASSERT_GE(blank.size(), 3u);
    EXPECT_EQ(blank[0], "--layout pages --size 128x64");
    EXPECT_EQ(blank[1], "--layout rows --size 128x64");
    const auto r = run_program({kView, "--guess", "blank.c"}, dir.path().string());
    EXPECT_TRUE(r.out.starts_with("picture: 1,024 bytes, the likeliest first")) << r.out;
    EXPECT_EQ(blank.size(), 10u);
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\n  and [0-9]+ more\n$"))) << r.out;
    // In pages, 1,024 bytes are 2 to 1,024 columns of 4,096 to 8 rows: ten sizes, all listed.
    const auto pages = guessed(dir.path().string(), {"--layout", "pages", "blank.c"});
    EXPECT_EQ(pages.size(), 10u);
    for (std::size_t w = 2; w <= 1024; w *= 2)
        EXPECT_NE(std::find(pages.begin(), pages.end(),
                            "--layout pages --size " + std::to_string(w) + "x" +
                                std::to_string(8 * 1024 / w)),
                  pages.end())
            << w;

    // A 2.13-inch e-paper panel: 122 x 250, 16 bytes a row.
    text = array_file(std::vector<std::uint8_t>(16 * 250, 0));
    write_file(dir / "epaper.c", {text.begin(), text.end()});
    const auto epaper = guessed(dir.path().string(), {"--layout", "rows", "epaper.c"});
    ASSERT_FALSE(epaper.empty());
    EXPECT_EQ(epaper[0], "--layout rows --size 122x250");
    // --size keeps that size: the layouts whose bytes it fits.
    const auto sized = guessed(dir.path().string(), {"--size", "128x250", "epaper.c"});
    EXPECT_EQ(sized, (std::vector<std::string>{"--layout rows --size 128x250",
                                               "--layout xbm --size 128x250"}));
}

#ifdef GLIMTOR_PREP_EXE
// Screens and icons with structure (menus and text, status bars and icons, line art, charts, a
// keypad, dithered photographs) in every layout of their size, and in grey: the right layout
// and size come first. Two are ambiguous in what they hold, not in how they are scored: a bell icon
// that is the same mirrored, two bytes wide, reads as well in xbm as in rows (each byte's mirror
// swaps its halves, and the halves mirror each other); a keypad whose rows repeat every 16
// reads as well as rows as in st7920 (which interleaves rows y and y + 32, the same rows).
TEST(ViewArrays, GuessPutsTheRightLayoutFirst) {
    ScratchDir dir;
    const auto corpus = draw_corpus(dir.path().string());
    const std::vector<std::pair<std::string, std::string>> ambiguous = {
        {"icon-bell-16", "rows"}, {"icon-bell-16", "xbm"}, {"keypad", "st7920"}};
    std::size_t right = 0, cases = 0;
    for (const CorpusPicture &p : corpus)
        for (const char *layout : {"pages", "rows", "xbm", "st7920", "halves"}) {
            const bool module = std::string(layout) == "st7920" || std::string(layout) == "halves";
            if (module && (p.width != 128 || p.height != 64)) continue;
            const std::string text = array_file(layout_bytes_of(layout, p.dark, p.width, p.height));
            write_file(dir / "old.c", {text.begin(), text.end()});
            const auto found = guessed(dir.path().string(), {"old.c"});
            ASSERT_FALSE(found.empty());
            const std::string want = "--layout " + std::string(layout) + " --size " +
                                     std::to_string(p.width) + "x" + std::to_string(p.height);
            ++cases;
            right += found[0] == want;
            if (std::find(ambiguous.begin(), ambiguous.end(),
                          std::pair{p.name, std::string(layout)}) != ambiguous.end()) {
                EXPECT_NE(std::find(found.begin(), found.begin() + 2, want), found.begin() + 2)
                    << p.name << " in " << layout << ": not even second";
                continue;
            }
            EXPECT_EQ(found[0], want) << p.name << " in " << layout;
        }
    // The same screens in grey: the ink black, the paper a shade that darkens from the top left
    // corner to the bottom right one, as a grey display's user interface has it.
    for (const CorpusPicture &p : corpus)
        for (const unsigned bits : {2u, 4u}) {
            const unsigned top = (1u << bits) - 1;
            const auto ink = [&](std::size_t x, std::size_t y) {
                return p.dark(x, y)
                           ? top
                           : static_cast<unsigned>((x + y) * (top / 2 + 1) / (p.width + p.height));
            };
            const std::string text = array_file(grey_bytes(ink, bits, p.width, p.height));
            write_file(dir / "old.c", {text.begin(), text.end()});
            const auto found = guessed(dir.path().string(), {"old.c"});
            ASSERT_FALSE(found.empty());
            const std::string want = "--layout grey" + std::to_string(bits) + " --size " +
                                     std::to_string(p.width) + "x" + std::to_string(p.height);
            ++cases;
            right += found[0] == want;
            EXPECT_EQ(found[0], want) << p.name << " in grey" << bits;
        }
    if (corpus.empty()) return;
    EXPECT_GE(cases, 50u);
    std::printf("right layout and size first: %zu of %zu\n", right, cases);
}

// An old array in rows moved to an SSD1306's pages: glimtor-view writes it as a PBM, glimtor-prep
// makes that glimtor's BMP, glimtor writes it in the new layout; the bytes are the picture's.
TEST(ViewArrays, MigratedToAnotherLayout) {
    ScratchDir dir;
    const std::string text = array_file(layout_bytes_of("rows", kMarks, 128, 64));
    write_file(dir / "old.c", {text.begin(), text.end()});
    must({kView, "--layout", "rows", "--size", "128x64", dir / "old.c", dir / "old.pbm"});
    must({kPrep, "--size", "128x64", dir / "old.pbm", dir / "old.bmp"});
    must({kGlimtor, "--layout", "pages", dir / "old.bmp", dir / "new.c", "logo"});
    const std::string out = read_text(dir / "new.c");
    std::vector<std::uint8_t> values;
    const std::string body = out.substr(out.find("logo[] = {"));
    const std::regex value("0x([0-9a-f]+)");
    for (std::sregex_iterator it(body.begin(), body.end(), value), end; it != end; ++it)
        values.push_back(static_cast<std::uint8_t>(std::stoul((*it)[1], nullptr, 16)));
    EXPECT_EQ(values, layout_bytes_of("pages", kMarks, 128, 64));
}
#endif

} // namespace
