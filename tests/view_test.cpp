// glimtor-view: picture -> glimtor -> glimtor-view gives back the picture's dark pixels; the
// terminal drawing; and every malformed input with its message.
#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "bmp_fixture.hpp"
#include "file_io.hpp"
#include "layout_oracle.hpp"
#include "layouts.hpp"
#include "run_program.hpp"
#include "suite.hpp"

namespace {

using Picture = std::function<bool(std::size_t x, std::size_t y)>;

// Converts the picture into dir/screen.c with glimtor.
void convert(const ScratchDir &dir, const Picture &dark) {
    // The predicate is called with pixel coordinates and says which pixels are dark. The same
    // function later serves as the expected result, so input and check cannot drift apart.
    write_file(dir / "in.bmp", make_bmp({.dark = dark}));
    // No base name is passed here, so the arrays get glimtor's default name Splash, which the
    // edits in kMalformed search for. An ASSERT leaves only the function it stands in: after a
    // failure here the calling test still runs on to its next step.
    ASSERT_EQ(run_program({kGlimtor, "in.bmp", "screen.c"}, dir.path().string()).status, 0);
}

// One picture for the round trip: dark is both what the bitmap is drawn from and what the PBM is
// compared with.
struct RoundTrip {
    const char *name;
    Picture dark;
};

// The pictures aim at places where index arithmetic breaks. Columns 63 and 64 are the last of the
// left half and the first of the right. y % 9 == 1 picks rows 1, 10, 19, 28, 37, 46 and 55, whose
// remainders modulo 8 run from 1 to 7, so the marks do not all sit at the same bit position.
const RoundTrip kPictures[] = {
    {"corners", [](auto x, auto y) { return (x == 0 || x == 127) && (y == 0 || y == 63); }},
    {"across_the_half_boundary", [](auto x, auto y) { return (x == 63 || x == 64) && y % 9 == 1; }},
    {"checkerboard", [](auto x, auto y) { return (x + y) % 2 == 0; }},
    {"all_dark", [](auto, auto) { return true; }},
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of its parameter type. Without it a failing case would be reported as a dump of the object's
// bytes.
void PrintTo(const RoundTrip &c, std::ostream *os) {
    *os << c.name;
}

class ViewRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(ViewRoundTrip, PbmHoldsThePicturesDarkPixels) {
    ScratchDir dir;
    convert(dir, GetParam().dark);

    // The second operand names the output file; without it the program draws on standard output,
    // as the drawing tests use it.
    const auto r = run_program({kView, "screen.c", "screen.pbm"}, dir.path().string());

    ASSERT_EQ(r.status, 0) << r.err;
    // With an output file given, standard output has to stay empty.
    EXPECT_EQ(r.out, "");
    const auto pbm = read_file(dir / "screen.pbm");
    const std::string header = "P4\n128 64\n";
    // The size is checked with a fatal assertion before any pixel is looked at, because the loop
    // below indexes pbm without a bounds check.
    ASSERT_EQ(pbm.size(), header.size() + kPixelBytes);
    ASSERT_EQ(std::string(pbm.begin(), pbm.begin() + static_cast<long>(header.size())), header);
    for (std::size_t y = 0; y < kHeight; ++y)
        for (std::size_t x = 0; x < kWidth; ++x) {
            // A row takes kRowBytes bytes and bit 7 is the leftmost of its eight pixels. Pixel
            // (10, 1) is therefore in byte kRowBytes + 1 after the header, at bit 7 - 2 = 5. The
            // shift binds tighter than &, so the mask is applied to the shifted byte.
            const bool set = pbm[header.size() + y * kRowBytes + x / 8] >> (7 - x % 8) & 1;
            ASSERT_EQ(set, GetParam().dark(x, y)) << "pixel (" << x << ", " << y << ")";
        }
}

INSTANTIATE_TEST_SUITE_P(Pictures, ViewRoundTrip, testing::ValuesIn(kPictures), ByName());

TEST(View, DrawsTheScreenWithHalfBlocks) {
    ScratchDir dir;
    // Corners, both sides of the half boundary, one upper and one lower half block.
    convert(dir, [](auto x, auto y) {
        return ((x == 0 || x == 127) && (y == 0 || y == 63)) || (x == 63 && y == 8) ||
               (x == 64 && y == 9) || (x == 10 && (y == 30 || y == 31));
    });

    const auto r = run_program({kView, "screen.c"}, dir.path().string());

    EXPECT_EQ(r.status, 0) << r.err;
    // The comparison is for the whole text, so a change to the frame, the block characters or the
    // line ends needs a new golden file.
    EXPECT_EQ(r.out, read_text(kSourceDir + "/tests/golden/view-marks.txt"));
}

// A malformed file: glimtor's output for a pattern with one edit, and the message it gives.
struct Malformed {
    const char *name;
    // Gets the whole generated file and returns the damaged one. An edit that changes nothing
    // fails the test, so a change in glimtor's output format cannot quietly turn a case into a
    // test of a good file.
    std::function<std::string(std::string)> edit;
    std::string err; // after "glimtor-view: screen.c: "
};

// Changes the first occurrence only, and returns the text as it was when from is not in it; the
// tests catch that by comparing the result with the original. Since the left array comes first in
// the file, a search for "{\n0x" hits the left array's first value and leaves the right array
// alone.
std::string replace(std::string s, const std::string &from, const std::string &to) {
    const std::size_t at = s.find(from);
    return at == std::string::npos ? s : s.replace(at, from.size(), to);
}

// The generated file's line 8 is the first data line of the left array.
const Malformed kMalformed[] = {
    {"no_left_array", [](auto s) { return replace(s, "Splash_left[]", "Splash_lft[]"); },
     "no left array (<name>_left[] = {)"},
    {"no_right_array", [](auto s) { return replace(s, "Splash_right[] = {", "Splash_right[];"); },
     "no right array (<name>_right[] = {)"},
    {"two_base_names", [](auto s) { return replace(s, "Splash_right", "Icon_right"); },
     "Splash_left and Icon_right do not share a base name"},
    {"two_left_arrays", [](auto s) { return s + "const unsigned char X_left[] = {0};\n"; },
     "more than one left array"},
    {"511_values_in_the_right_array",
     [](auto s) { return s.erase(s.rfind(",0x0 /* Line 7 */"), 4); },
     "511 values in the right array, 512 expected"},
    {"513_values_in_the_left_array", [](auto s) { return replace(s, "{\n0x", "{\n0x1,0x"); },
     "513 values in the left array, 512 expected"},
    {"value_300", [](auto s) { return replace(s, "{\n0x", "{\n300,0x"); },
     "value 300 on line 8 is larger than 255"},
    {"huge_value", [](auto s) { return replace(s, "{\n0x", "{\n0x1000000000000000001,0x"); },
     "value 0x1000000000000000001 on line 8 is larger than 255"},
    {"not_a_number", [](auto s) { return replace(s, "{\n0x", "{\n0xg,0x"); },
     "'0xg' on line 8 is not a number"},
    {"octal_with_a_9", [](auto s) { return replace(s, "{\n0x1,", "{\n019,"); },
     "'019' on line 8 is not a number"},
    {"missing_comma", [](auto s) { return replace(s, "{\n0x1,", "{\n0x1 "); },
     "missing comma on line 8"},
    {"no_closing_brace", [](auto s) { return s.substr(0, s.rfind("};")); },
     "the right array has no closing brace"},
    {"unterminated_comment", [](auto s) { return s + "/* left open"; },
     "unterminated comment on line 31"},
    // Bytes of the file reach the terminal only as text: escaped, and cut after 40 of them.
    {"escape_sequence_in_a_value",
     [](auto s) { return replace(s, "{\n0x", "{\n\x1b]0;t\x07\x1b[2J\\,0x"); },
     "'\\x1b]0;t\\x07\\x1b[2J\\x5c' on line 8 is not a number"},
    {"long_value",
     [](auto s) { return replace(s, "{\n0x", "{\n" + std::string(5000, '9') + ",0x"); },
     "value " + std::string(40, '9') + "\u2026 on line 8 is larger than 255"},
    {"base_name_bytes",
     [](auto s) {
         // The base name becomes 3 + 40 = 43 bytes long. The message shows the first 40: three
         // bytes as escapes and 37 times R, then the ellipsis. The limit counts bytes of the file,
         // not characters of the escaped text.
         return replace(s, "Splash_right", "\xe2\x80\xae" + std::string(40, 'R') + "_right");
     },
     "Splash_left and \\xe2\\x80\\xae" + std::string(37, 'R') +
         "\u2026_right do not share a base name"},
};

void PrintTo(const Malformed &c, std::ostream *os) {
    *os << c.name;
}

class ViewMalformed : public testing::TestWithParam<Malformed> {};

// Starts from a file glimtor has just written and applies one edit, so the message can only come
// from that edit.
TEST_P(ViewMalformed, RejectedWithItsMessage) {
    ScratchDir dir;
    convert(dir, [](auto x, auto y) { return x == y; }); // the last right value is 0x0
    const std::string good = read_text(dir / "screen.c");
    const std::string bad = GetParam().edit(good);
    // ASSERT_TRUE on the comparison keeps a failure short; ASSERT_NE would print both files in
    // full.
    ASSERT_TRUE(bad != good) << "the edit did not apply";
    write_file(dir / "screen.c", {bad.begin(), bad.end()});

    // An output file is named although the run must fail, so that the last check can tell whether
    // a refused input leaves a picture behind.
    const auto r = run_program({kView, "screen.c", "screen.pbm"}, dir.path().string());

    // Status 1 stands for a file that cannot be used; mistakes on the command line give 2, as
    // FailuresOutsideTheFile checks.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "glimtor-view: screen.c: " + GetParam().err + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "screen.pbm"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ViewMalformed, testing::ValuesIn(kMalformed), ByName());

// Files of the other layouts that cannot be placed: made by glimtor from a 16 x 16 picture
// (128 x 64 for st7920), named logo, then edited.
struct Unplaceable {
    const char *name;
    // Passed to --layout; it also decides the size of the bitmap the test draws, since st7920
    // takes 128 x 64 only.
    const char *layout;
    std::function<std::string(std::string)> edit;
    // The message without the leading "glimtor-view: logo.c: " and the final newline, which the
    // test adds.
    std::string err;
};

// A 16 x 16 picture is 32 bytes in pages, xbm and rows alike. That gives the counts in the last
// two cases: one value removed leaves 31 of 32, and a height of 17 asks for 17 rows of 2 bytes,
// 34, while the array still has 32.
const Unplaceable kUnplaceable[] = {
    {"unknown_layout_in_the_comment", "pages",
     [](auto s) { return replace(s, "pages layout", "spiral layout"); },
     "unknown layout 'spiral' in the opening comment"},
    {"no_width", "pages", [](auto s) { return replace(s, "#define logo_width 16\n", ""); },
     "no #define logo_width"},
    {"no_height", "xbm", [](auto s) { return replace(s, "logo_height", "logo_h"); },
     "no #define logo_height"},
    {"no_array", "rows", [](auto s) { return replace(s, "logo[] = {", "logo[];"); },
     "no rows array (<name>[] = {)"},
    {"xbm_without_bits", "xbm", [](auto s) { return replace(s, "logo_bits[]", "logo[]"); },
     "the array logo does not end in _bits"},
    {"width_0", "pages", [](auto s) { return replace(s, "logo_width 16", "logo_width 0"); },
     "a pages picture cannot be 0 x 16 pixels"},
    {"width_5000", "rows", [](auto s) { return replace(s, "logo_width 16", "logo_width 5000"); },
     "a rows picture cannot be 5000 x 16 pixels"},
    {"st7920_of_64_rows", "st7920",
     [](auto s) { return replace(s, "logo_height 64", "logo_height 32"); },
     "a st7920 picture cannot be 128 x 32 pixels"},
    {"a_value_short", "pages",
     [](auto s) {
         // Cuts from the comma before the last value up to the blank after it. The rest of the
         // line and the closing brace stay, so the file is still well formed and only the number
         // of values is wrong.
         const std::size_t at = s.rfind(",0x");
         return s.erase(at, s.find(' ', at) - at);
     },
     "31 values in the logo array, 32 expected"},
    {"height_for_more_rows", "xbm",
     [](auto s) { return replace(s, "logo_height 16", "logo_height 17"); },
     "32 values in the logo_bits array, 34 expected"},
};

void PrintTo(const Unplaceable &c, std::ostream *os) {
    *os << c.name;
}

class ViewUnplaceable : public testing::TestWithParam<Unplaceable> {};

TEST_P(ViewUnplaceable, RejectedWithItsMessage) {
    const Unplaceable &c = GetParam();
    ScratchDir dir;
    const bool module = std::string(c.layout) == "st7920";
    write_file(dir / "in.bmp", make_sized_bmp(module ? 128 : 16, module ? 64 : 16,
                                              [](auto x, auto y) { return x == y; }));
    // The last operand is the base name. It gives logo_width, logo_height and the array names,
    // which the edits look for by their exact spelling.
    ASSERT_EQ(run_program({kGlimtor, "--layout", c.layout, "in.bmp", "logo.c", "logo"},
                          dir.path().string())
                  .status,
              0);
    const std::string good = read_text(dir / "logo.c");
    const std::string bad = c.edit(good);
    ASSERT_TRUE(bad != good) << "the edit did not apply";
    write_file(dir / "logo.c", {bad.begin(), bad.end()});

    const auto r = run_program({kView, "logo.c", "logo.pbm"}, dir.path().string());

    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "glimtor-view: logo.c: " + c.err + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "logo.pbm"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ViewUnplaceable, testing::ValuesIn(kUnplaceable), ByName());

// The binary PBM of a picture's dark pixels, worked out from the PBM's definition: its raster
// is the rows layout, bit 7 the leftmost pixel, 1 dark.
std::vector<std::uint8_t> pbm_of(const Picture &dark, std::size_t width, std::size_t height) {
    // The size is part of the header, so a picture of wrong width or height differs from the
    // expected file before the raster begins.
    const std::string header = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
    std::vector<std::uint8_t> pbm(header.begin(), header.end());
    // Each row starts on a new byte. A picture of 21 x 11 takes 3 bytes a row, 33 in all, and the
    // last 3 bits of each row are padding that belongs to the comparison too.
    const auto rows = layout_bytes_of("rows", dark, width, height);
    pbm.insert(pbm.end(), rows.begin(), rows.end());
    return pbm;
}

// The pattern is not symmetric, so a picture with its axes swapped does not pass. Pixel (0, 4) is
// dark, as 12 % 11 = 1, while (4, 0) is light, as 28 % 11 = 6 and neither line goes through it.
const Picture kDiagonals = [](std::size_t x, std::size_t y) {
    return x == y || (x * 7 + y * 3) % 11 < 3 || x + 1 == y * 2;
};

// What editors and other tools do to a file that C and the man page allow: every line end CR
// LF, a byte-order mark before the first line, a comment after a define's value, white space of
// other kinds and amounts in a define.
struct EditorEdit {
    const char *name;
    bool needs_defines; // the edit changes the size defines, which halves files have not
    // Has to change the text for each layout it is run on; the test stops when the result equals
    // the input.
    std::function<std::string(std::string)> edit;
};

// Hands each line to f without its newline and puts the newline back afterwards. What f appends
// therefore lands before the line end: with "\r" appended, "a\nb\n" becomes "a\r\nb\r\n".
std::string each_line(const std::string &s, const std::function<std::string(std::string)> &f) {
    std::string out;
    std::size_t from = 0;
    // The condition sets end and the step reads it, so from moves just past the newline that was
    // found, and empty lines reach f as empty strings.
    for (std::size_t end; (end = s.find('\n', from)) != std::string::npos; from = end + 1)
        out += f(s.substr(from, end - from)) + "\n";
    // Text after the last newline is added without going through f. When the file ends in a
    // newline, from equals the size of s, for which substr gives an empty string.
    return out + s.substr(from);
}

// The four edits of defines go line by line because replace changes a single match, while a file
// has a width line and a height line to edit.
const EditorEdit kEditorEdits[] = {
    {"crlf_line_ends", false, [](auto s) { return each_line(s, [](auto l) { return l + "\r"; }); }},
    {"byte_order_mark", false, [](auto s) { return "\xef\xbb\xbf" + s; }},
    {"comment_after_the_value", true,
     [](auto s) {
         return each_line(
             s, [](std::string l) { return l.starts_with("#define") ? l + " /* px */" : l; });
     }},
    {"line_comment_after_the_value", true,
     [](auto s) {
         return each_line(
             s, [](std::string l) { return l.starts_with("#define") ? l + "\t// pixels" : l; });
     }},
    {"two_spaces_between_the_words", true,
     [](auto s) {
         return each_line(s, [](std::string l) {
             // The inner call doubles the blank after #define; the outer one then finds the second
             // of these blanks before logo and doubles it in turn. "#define logo_width 16" ends up
             // with three blanks before the name and still one before the value.
             return l.starts_with("#define ") ? replace(replace(l, " ", "  "), " logo", "  logo")
                                              : l;
         });
     }},
    {"tabs_and_a_spaced_hash", true,
     [](auto s) {
         return each_line(s, [](std::string l) {
             // The prefix is compared with its blank, 8 characters in all, and the substr below
             // skips just that many to reach the name.
             if (!l.starts_with("#define ")) return l;
             // The last blank of the line separates the name from the value. In "#define
             // logo_width 16" it is at index 18, so the name is the 18 - 8 = 10 characters from
             // index 8, and the value starts at 19. This needs a define with nothing after its
             // value.
             const std::size_t value = l.rfind(' ');
             // C allows blanks before the # and between it and define, and tabs wherever a blank
             // may stand in a directive.
             return "  #  define\t" + l.substr(8, value - 8) + "\t \t" + l.substr(value + 1);
         });
     }},
};

void PrintTo(const EditorEdit &c, std::ostream *os) {
    *os << c.name;
}

class ViewEditedFiles : public testing::TestWithParam<EditorEdit> {};

// Every layout's file, so edited, still shows the picture it was made from.
TEST_P(ViewEditedFiles, ShowThePicture) {
    const EditorEdit &c = GetParam();
    // The layouts share one test, so a fatal assertion in one of them also ends the run for those
    // after it. The trace below names the layout in the failure message.
    for (const char *layout : {"halves", "pages", "xbm", "rows", "st7920"}) {
        if (c.needs_defines && std::string(layout) == "halves") continue;
        SCOPED_TRACE(layout);
        // True for the two layouts that are made at 128 x 64 only.
        const bool module = std::string(layout) == "halves" || std::string(layout) == "st7920";
        // Neither 21 nor 11 is a multiple of 8. The last byte of a row holds 5 pixels and the last
        // group of eight rows holds 3, so wrong rounding or padding shows up.
        const std::size_t width = module ? kWidth : 21, height = module ? kHeight : 11;
        ScratchDir dir;
        write_file(dir / "in.bmp", make_sized_bmp(width, height, kDiagonals));
        ASSERT_EQ(run_program({kGlimtor, "--layout", layout, "in.bmp", "logo.c", "logo"},
                              dir.path().string())
                      .status,
                  0);
        const std::string good = read_text(dir / "logo.c");
        const std::string edited = c.edit(good);
        ASSERT_NE(edited, good) << "the edit did not apply";
        write_file(dir / "logo.c", {edited.begin(), edited.end()});

        const auto r = run_program({kView, "logo.c", "logo.pbm"}, dir.path().string());

        ASSERT_EQ(r.status, 0) << r.err;
        // One expected file serves all layouts: whatever order the bytes had in the C file, the
        // PBM has to come out the same, header and padding bits included.
        EXPECT_EQ(read_file(dir / "logo.pbm"), pbm_of(kDiagonals, width, height));
    }
}

INSTANTIATE_TEST_SUITE_P(Edits, ViewEditedFiles, testing::ValuesIn(kEditorEdits), ByName());

// XBMs that other programs write, with no comment of glimtor's: recognised by their defines and
// drawn as the picture they were made from. ImageMagick converts a PBM (1 dark); Pillow writes a
// mode "1" picture, whose value 1 it stores as a set bit, the ink.
TEST(View, ReadsTheXbmsOfOtherTools) {
    const std::size_t width = 21, height = 11;
    ScratchDir dir;
    // Only the files that could be made on this machine; the loop below goes through these.
    std::vector<std::string> made;

    // Inside this test the string hides the helper function convert.
    const std::string convert = "/usr/bin/convert";
    if (std::filesystem::exists(convert)) {
        write_file(dir / "source.pbm", pbm_of(kDiagonals, width, height));
        const auto r = run_program({convert, "source.pbm", "magick.xbm"}, dir.path().string());
        ASSERT_EQ(r.status, 0) << r.err;
        made.push_back("magick.xbm");
    }
    const std::string python = python_with_pillow();
    if (!python.empty()) {
        // One digit a pixel, row after row with x running fastest, which is the order putdata
        // fills an image in: 21 x 11 gives 231 digits.
        std::string ink;
        for (std::size_t y = 0; y < height; ++y)
            for (std::size_t x = 0; x < width; ++x)
                ink += kDiagonals(x, y) ? '1' : '0';
        // With python -c, sys.argv[0] is "-c", so the width, the height and the digits arrive as
        // arguments 1 to 3.
        const std::string script = "import sys\n"
                                   "from PIL import Image\n"
                                   "w, h, ink = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]\n"
                                   "im = Image.new('1', (w, h))\n"
                                   "im.putdata([int(c) for c in ink])\n"
                                   "im.save('pillow.xbm')\n";
        const auto r =
            run_program({python, "-c", script, std::to_string(width), std::to_string(height), ink},
                        dir.path().string());
        ASSERT_EQ(r.status, 0) << r.err;
        made.push_back("pillow.xbm");
    }
    for (const auto &xbm : made) {
        SCOPED_TRACE(xbm + ":\n" + read_text(dir / xbm).substr(0, 200));
        // Makes sure that the file carries no mark of glimtor's; otherwise the test would not show
        // that the defines alone are enough.
        ASSERT_EQ(read_text(dir / xbm).find("glimtor"), std::string::npos);
        const auto r = run_program({kView, xbm, xbm + ".pbm"}, dir.path().string());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(dir / (xbm + ".pbm")), pbm_of(kDiagonals, width, height));
    }
    // Missing tools are reported after the loop, so the absence of one does not keep the other's
    // file from being checked.
    if (!std::filesystem::exists(convert)) MISSING_TOOL("ImageMagick (" + convert + ")");
    if (python.empty()) MISSING_TOOL("Pillow (python3-pil)");
}

// A file that is none of the layouts says in one line what was looked for, and speaks of the
// module's arrays only when the file has one of them.
TEST(View, AFileOfNoLayoutSaysWhatWasLookedFor) {
    const std::string none = "not a picture: no layout in an opening comment (/* glimtor V 1.0: "
                             "<layout> layout, ... */), no #define <name>_width and <name>_height";
    // The later cases show how little commits the reader to a layout: an array named _left makes
    // it ask for the right one, and a width define makes it ask for the height. An array named
    // x_bits alone is not enough. In the last case 8 x 2 pixels need two bytes and the array has
    // one.
    const std::pair<const char *, std::string> cases[] = {
        {"int x = 1;\n", none},
        {"", none},
        {"static char x_bits[] = {0x00};\n", none},
        {"/* a comment of another program */\nconst unsigned char a[] = {1, 2};\n", none},
        {"const unsigned char logo_left[] = {0};\n", "no right array (<name>_right[] = {)"},
        {"#define x_width 8\nstatic char x_bits[] = {0x01};\n", "no #define x_height"},
        {"#define x_width 8\n#define x_height 2\nstatic char x_bits[] = {0x01};\n",
         "1 values in the x_bits array, 2 expected"},
    };
    ScratchDir dir;
    for (const auto &[text, err] : cases) {
        SCOPED_TRACE(text);
        // The end pointer leaves out the terminating null, and the empty string gives an empty
        // file.
        write_file(dir / "in.c", {text, text + std::strlen(text)});
        const auto r = run_program({kView, "in.c"}, dir.path().string());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "glimtor-view: in.c: " + err + "\n");
    }
}

// A 13 x 7 picture on the terminal: 13 columns in the frame, 4 text lines, the last one's
// lower halves light.
TEST(View, DrawsAPictureAtItsOwnSize) {
    ScratchDir dir;
    write_file(dir / "in.bmp", make_sized_bmp(13, 7, [](auto x, auto y) {
                   return (x == 0 && y == 0) || (x == 12 && y == 6) || (x == 5 && y == 3);
               }));
    ASSERT_EQ(run_program({kGlimtor, "--layout", "xbm", "in.bmp", "i.c", "i"}, dir.path().string())
                  .status,
              0);

    const auto r = run_program({kView, "i.c"}, dir.path().string());

    ASSERT_EQ(r.status, 0) << r.err;
    // Built by appending, because the line character takes three bytes in UTF-8 and std::string's
    // repeat constructor takes a single char.
    std::string rule;
    for (int i = 0; i < 13; ++i)
        rule += "\u2500";
    const std::string blank = "\u2502             \u2502\n";
    EXPECT_EQ(r.out, "\u250c" + rule + "\u2510\n" + "\u2502\u2580            \u2502\n" +
                         "\u2502     \u2584       \u2502\n" + blank +
                         "\u2502            \u2580\u2502\n" + "\u2514" + rule + "\u2518\n");
}

// A file glimtor wrote with --compress holds the layout's bytes as a stream: glimtor-view must
// show the picture, or refuse the file as a compressed one, never draw the stream's bytes as the
// picture (a small picture's stream can be as long as its raw bytes, and would then pass for
// them).
TEST(View, CompressedFileShowsThePicture) {
    // A sparse picture, whose 13 x 7 stream is as long as its raw bytes, and a busy one, in
    // every layout (halves, which glimtor leaves raw, and st7920 at their one size).
    const std::pair<const char *, std::function<bool(std::size_t, std::size_t)>> pictures[] = {
        {"sparse", [](std::size_t x, std::size_t y) { return x == y || x % 16 == 0; }},
        {"busy", [](std::size_t x, std::size_t y) { return x == y || (x + 2 * y) % 5 == 0; }}};
    // Through both methods: glimtor-view decodes with the decoder's window.
    for (const char *method : {"stream", "window"})
        for (const auto &[picture, dark] : pictures)
            for (const char *layout : {"pages", "xbm", "rows", "st7920", "halves"})
                for (const auto &[width, height] :
                     {std::pair<std::size_t, std::size_t>{13, 7}, {128, 64}}) {
                    // These two layouts have one size, so the small picture is left out for them.
                    if (width != 128 &&
                        (std::string(layout) == "st7920" || std::string(layout) == "halves"))
                        continue;
                    SCOPED_TRACE(std::string(method) + " " + picture + " " + layout + " " +
                                 std::to_string(width) + " x " + std::to_string(height));
                    ScratchDir dir;
                    write_file(dir / "in.bmp", make_sized_bmp(width, height, dark));
                    ASSERT_EQ(run_program({kGlimtor, "--layout", layout, "--compress", method,
                                           "in.bmp", "icon.c", "icon"},
                                          dir.path().string())
                                  .status,
                              0);
                    // Proves that the file really holds a stream. Without this check a glimtor
                    // that ignored --compress would pass, since a raw file shows the same picture.
                    if (std::string(layout) != "halves") {
                        ASSERT_NE(read_text(dir / "icon.c").find("_packed_bytes"),
                                  std::string::npos);
                    }

                    const auto r = run_program({kView, "icon.c", "icon.pbm"}, dir.path().string());

                    ASSERT_EQ(r.status, 0) << r.err;
                    const std::string head =
                        "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
                    auto expected = std::vector<std::uint8_t>(head.begin(), head.end());
                    // The expected raster is the plain rows layout, whatever layout and method the
                    // C file was written with.
                    const auto raster = layout_bytes_of("rows", dark, width, height);
                    expected.insert(expected.end(), raster.begin(), raster.end());
                    EXPECT_EQ(read_file(dir / "icon.pbm"), expected) << "not the picture";
                }
}

TEST(View, DamagedCompressedFileIsRefused) {
    // A 13 x 7 xbm picture is 14 bytes; its stream's header is 0x1k, then N = 14 = 0xe. A
    // diagonal is stored (kind 0), a few full rows are items (kind 1).
    for (const auto &dark : {std::function<bool(std::size_t, std::size_t)>(
                                 [](std::size_t x, std::size_t y) { return x == y; }),
                             std::function<bool(std::size_t, std::size_t)>(
                                 [](std::size_t, std::size_t y) { return y < 4; })}) {
        ScratchDir dir;
        write_file(dir / "in.bmp", make_sized_bmp(13, 7, dark));
        ASSERT_EQ(run_program({kGlimtor, "--layout", "xbm", "--compress", "stream", "in.bmp",
                               "good.c", "icon"},
                              dir.path().string())
                      .status,
                  0);
        const std::string good = read_text(dir / "good.c");
        // The match holds iterators into good, so good has to outlive it and must not change.
        // count[0] is the whole define line with its newline, which the cases replace or remove;
        // count[1] is the number alone.
        const std::smatch count = [&] {
            std::smatch m;
            std::regex_search(good, m, std::regex("#define icon_bits_packed_bytes ([0-9]+)\n"));
            return m;
        }();
        ASSERT_FALSE(count.empty()) << good;
        // The values lie between the newline after the opening brace and the newline before the
        // closing one, so neither newline is part of them.
        const std::size_t open = good.find("{\n") + 2, close = good.find("\n};");
        ASSERT_LT(open, close);
        const std::string values = good.substr(open, close - open);
        // The cases rely on this start: "version 2" swaps the first three characters for 0x2 and
        // keeps the digit after them.
        ASSERT_TRUE(values.starts_with("0x1")) << values;
        SCOPED_TRACE(values);
        const std::size_t packed = std::stoul(count[1]);
        // A file whose array is the given values and whose define says how many there are.
        const auto with = [&](const std::string &array, std::size_t n) {
            // Array and define are changed together. If only the array changed, the reader would
            // stop at the count of values and not get to the stream.
            return replace(replace(good, values, array), count[0].str(),
                           "#define icon_bits_packed_bytes " + std::to_string(n) + "\n");
        };
        const std::string damaged =
            "glimtor-view: bad.c: the compressed icon_bits array is damaged: "
            "its stream does not give the layout's 14 bytes\n";
        // Everything before the last comma, that is, the array without its last value.
        const std::string past_last = values.substr(0, values.rfind(','));
        // In the cases that expect damaged, the define agrees with the array, so the stream itself
        // is what gets refused; the last three break the define or its count instead. The 13 and
        // 15 byte cases edit just the first ten characters, where the length 0xe stands, so that
        // an equal value among the data is not touched.
        const struct {
            const char *what;
            std::string file, err;
        } cases[] = {
            {"cut short by its last byte", with(past_last, packed - 1), damaged},
            {"the header alone", with(values.substr(0, values.find(",0x", 16)), 4), damaged},
            {"version 2", with("0x2" + values.substr(3), packed), damaged},
            {"a picture of 15 bytes",
             with(replace(values.substr(0, 10), ",0xe,", ",0xf,") + values.substr(10), packed),
             damaged},
            {"a picture of 13 bytes",
             with(replace(values.substr(0, 10), ",0xe,", ",0xd,") + values.substr(10), packed),
             damaged},
            {"a value fewer than its define", replace(good, values, past_last),
             "glimtor-view: bad.c: " + std::to_string(packed - 1) +
                 " values in the icon_bits array, " + std::to_string(packed) + " expected\n"},
            {"compressed, no define", replace(good, count[0].str(), ""),
             "glimtor-view: bad.c: compressed, but no #define icon_bits_packed_bytes\n"},
            {"a define past the file", with(values, 1u << 30),
             "glimtor-view: bad.c: icon_bits_packed_bytes 1073741824 is more than the file can "
             "hold\n"},
        };
        // The unedited file has to be accepted first; otherwise the refusals below could have a
        // cause other than the edits.
        ASSERT_EQ(run_program({kView, "good.c", "good.pbm"}, dir.path().string()).status, 0);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            // Catches an edit whose search text was not found, as replace then returns the good
            // file.
            ASSERT_NE(c.file, good);
            write_file(dir / "bad.c", {c.file.begin(), c.file.end()});
            // Removes what an earlier case may have left, so the check for the file below speaks
            // of this run alone. It is no error if there is nothing to remove.
            std::filesystem::remove(dir / "bad.pbm");

            const auto r = run_program({kView, "bad.c", "bad.pbm"}, dir.path().string());

            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, c.err);
            EXPECT_FALSE(std::filesystem::exists(dir / "bad.pbm"));
        }
    }
}

TEST(View, AcceptsDecimalValuesAndLineComments) {
    ScratchDir dir;
    // Column 0 and row 0 are dark throughout, as a product with 0 is 0. The first value is
    // therefore 0xff, which a check below relies on.
    const Picture dark = [](auto x, auto y) { return (x * y) % 5 == 0; };
    convert(dir, dark);
    // The picture of the file as glimtor wrote it is kept for comparison, before screen.c is
    // overwritten with the rewritten text.
    ASSERT_EQ(run_program({kView, "screen.c", "hex.pbm"}, dir.path().string()).status, 0);
    // Every value rewritten in decimal (the first ones in octal and in hexadecimal with many
    // leading zeros), a line comment in the way.
    std::string text = read_text(dir / "screen.c");
    std::string dec;
    const std::regex hex("0x([0-9a-f]+)");
    // For the first three values only, in this order; the rest are printed in plain decimal. With
    // 0xff the first gives 0377. The leading zeros make literals that are long but still small, so
    // a reader that judged size by the number of digits would refuse them.
    const char *const formats[] = {"0%lo", "0x00000000000%lx", "000000000000%lo"};
    std::size_t index = 0;
    // The iterators point into text, which must stay unchanged during the loop; that is why the
    // result is collected in dec.
    for (std::sregex_iterator it(text.begin(), text.end(), hex), end; it != end; ++it) {
        // A byte value takes at most 15 characters in these formats, 13 for 0x with its zeros and
        // two digits, or 12 zeros and three octal digits, plus the terminating null.
        char literal[24];
        std::snprintf(literal, sizeof literal, index < 3 ? formats[index] : "%lu",
                      std::stoul((*it)[1].str(), nullptr, 16));
        ++index;
        dec += it->prefix().str() + literal;
        // The prefix covers only the text before a match, so what follows the last value, the
        // closing brace included, has to be added once at the end.
        if (std::next(it) == end) dec += it->suffix().str();
    }
    ASSERT_NE(dec.find("{\n0377,"), std::string::npos) << "the first value is 0xff, 0377";
    // Puts a line comment between the left array's brace and its first value. It has to come after
    // the check above, which looks for the brace directly followed by the value.
    dec = replace(dec, "{\n", "{ // the first line\n");
    write_file(dir / "screen.c", {dec.begin(), dec.end()});

    const auto r = run_program({kView, "screen.c", "dec.pbm"}, dir.path().string());

    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / "dec.pbm"), read_file(dir / "hex.pbm"));
}

// The usage, its last line the layouts of --layout and the palettes of --palette, glimtor's.
const std::string kUsage = [] {
    // Takes any table whose entries have a name and joins the names with commas in table order.
    const auto names = [](const auto &table) {
        std::string list;
        for (const auto &info : table)
            list += (list.empty() ? "" : ", ") + std::string(info.name);
        return list;
    };
    // The last line is made from the tables themselves, so a layout or palette added there is
    // expected in the usage without an edit here.
    return "usage: glimtor-view [--frame <n>] <generated.c> [picture.pbm]\n"
           "       glimtor-view --layout <layout> [--size <W>x<H>] [--array <name>] [--ink 0|1]\n"
           "                    [--palette <palette>] <file.c> [picture.pbm]\n"
           "       glimtor-view --guess [--layout <layout>] [--size <W>x<H>] [--array <name>] "
           "<file.c>\n"
           "layouts: " +
           names(kLayouts) + "; palettes: " + names(kPalettes) + "\n";
}();

TEST(View, FailuresOutsideTheFile) {
    ScratchDir dir;
    convert(dir, [](auto x, auto) { return x == 0; });
    struct Case {
        std::vector<std::string> args;
        // 2 for a wrong command line, where the usage follows on standard error, and 1 for a file
        // that cannot be read or written.
        int status;
        std::string err;
    };
    // Opening /dev/full succeeds and writing to it fails with "No space left on device", so that
    // case tests the write and not the open. The output ./screen.c is spelled differently from the
    // input screen.c, so comparing the two names as text would not find that they are one file.
    const Case cases[] = {
        {{}, 2, kUsage},
        {{"--"}, 2, kUsage},
        {{"-x", "screen.c"}, 2, "glimtor-view: unknown option -x\n" + kUsage},
        {{"--", "-missing.c"},
         1,
         "glimtor-view: -missing.c: cannot open: No such file or directory\n"},
        {{"screen.c", "a.pbm", "extra"}, 2, kUsage},
        {{"missing.c"}, 1, "glimtor-view: missing.c: cannot open: No such file or directory\n"},
        {{"screen.c", "/dev/full"},
         1,
         "glimtor-view: /dev/full: cannot write: No space left on device\n"},
        {{"screen.c", "none/x.pbm"},
         1,
         "glimtor-view: none/x.pbm: cannot write: No such file or directory\n"},
        {{"screen.c", "./screen.c"},
         1,
         "glimtor-view: ./screen.c: is the input file; the picture would overwrite it\n"},
    };
    // Kept to show after the loop that no case touched the input, above all the one that names it
    // as the output.
    const std::string input = read_text(dir / "screen.c");
    for (const auto &c : cases) {
        // The cases are const, and the program's own path has to go in front of the arguments, so
        // each run works on a copy.
        auto args = c.args;
        args.insert(args.begin(), kView);
        const auto r = run_program(args, dir.path().string());
        EXPECT_EQ(r.status, c.status) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(read_text(dir / "screen.c"), input) << "the input was changed";

    // --help and --version answer on standard output; after --, an operand is a file name.
    const auto help = run_program({kView, "--help"}, dir.path().string());
    EXPECT_EQ(help.status, 0);
    // The same text as after a mistake, but on standard output and with status 0.
    EXPECT_EQ(help.out, kUsage);
    EXPECT_EQ(help.err, "");
    const auto version = run_program({kView, "--version"}, dir.path().string());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "glimtor-view 1.0\n");
    // Gives an input whose name is also an option, so the run below succeeds only if -- ends the
    // options. The output name starts with a dash as well.
    std::filesystem::copy_file(dir / "screen.c", dir / "--help");
    const auto after_dashes = run_program({kView, "--", "--help", "-.pbm"}, dir.path().string());
    EXPECT_EQ(after_dashes.status, 0) << after_dashes.err;
    EXPECT_EQ(read_file(dir / "-.pbm").size(), std::string("P4\n128 64\n").size() + kPixelBytes);

    // Output to a full device may fail only when buffered text is flushed, so the program has to
    // notice an error as late as that to give status 1.
    const auto full = run_program({kView, "screen.c"}, dir.path().string(), 60,
                                  {.out = Console::Out::file, .out_file = "/dev/full"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "glimtor-view: standard output: cannot write: No space left on device\n");
}

// A file near the size limit, a quarter of a million values in one array: a linear reader
// answers in milliseconds, one that counts lines from the start for every value takes minutes.
TEST(View, LargeFileIsReadInLinearTime) {
    ScratchDir dir;
    std::string text = "const unsigned char Splash_left[] = {\n";
    constexpr std::size_t kValues = 250000;
    // A newline follows each sixteenth value, which makes 15625 lines. The many lines matter as
    // much as the many values, since counting lines anew for each value is the cost this test
    // looks for.
    for (std::size_t i = 0; i < kValues; ++i)
        text += i % 16 == 15 ? "0x1,\n" : "0x1,";
    // One more value closes the array, hence kValues + 1 in the message. The right array has a
    // wrong count too, but the left one is the one reported.
    text += "0x1};\nconst unsigned char Splash_right[] = {0x0};\n";
    // 250000 values of 4 characters and 15625 newlines come to 1015625 bytes, and the two
    // declarations add fewer than 100. That stays below 1048576, so a larger kValues soon breaks
    // this check.
    ASSERT_LT(text.size(), std::size_t{1} << 20);
    write_file(dir / "big.c", {text.begin(), text.end()});

    // A steady clock, so that a change of the system time during the run cannot falsify the
    // measurement.
    const auto start = std::chrono::steady_clock::now();
    const auto r = run_program({kView, "big.c"}, dir.path().string(), 30);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(r.status, 1);
    // The exact count in the message shows that the reader went through the whole array and did
    // not stop at the 513th value, so the time measured is that of a full read.
    EXPECT_EQ(r.err, "glimtor-view: big.c: " + std::to_string(kValues + 1) +
                         " values in the left array, 512 expected\n");
    // The time includes starting the process. The limit lies far above what a linear reader needs
    // and far below what a quadratic one takes, so a busy machine does not fail the test easily.
    EXPECT_LT(took.count(), 3.0);
}

} // namespace
