// glimtor run as a process: console texts, exit statuses, what happens to the output path,
// the generated file byte for byte, and that a C compiler accepts it.
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp_fixture.hpp"
#include "contract.hpp"
#include "file_io.hpp"
#include "run_program.hpp"
#include "samples.hpp"
#include "suite.hpp"

namespace fs = std::filesystem;

namespace {

// The banner with its author credit (third line) left out.
const std::string kBanner = "glimtor V 1.0\nBmp image to 128x64 LCD module converter\n\n";
// The first line of every answer to a wrong argument count, and the start of the --help text too.
// SayWhatIsWrong and HelpAndVersion look for it as a prefix, because the options and layouts
// follow it there, while WrongArgumentCountPrintsUsage wants it with nothing after it.
const std::string kUsage = "Usage : glimtor <file in> <file out> [c array name]\n"
                           "If [c array name] is not given, defaults to <Splash>\n";

// Cuts the third line out of the console text so that the rest can be compared with kBanner
// exactly. Text with fewer than two line ends comes back unchanged, and a credit line without a
// line end is kept, so a cut-off banner shows up as a mismatch in the caller.
std::string strip_credit(const std::string &out) {
    std::size_t second = out.find('\n');
    // The test for npos matters: npos + 1 wraps to 0, so a second search would start again at the
    // beginning of the text.
    second = second == std::string::npos ? second : out.find('\n', second + 1);
    if (second == std::string::npos) return out;
    const std::size_t third = out.find('\n', second + 1);
    // The credit's words are not checked, but an empty third line fails here, as removing it would
    // otherwise hide that it was missing.
    EXPECT_NE(third, second + 1) << "the credit line is empty";
    return third == std::string::npos ? out : out.substr(0, second + 1) + out.substr(third + 1);
}

// The block printed once the headers have been read. The last number is the one the program
// prints, not a palette's size: the cases below expect the square of the bits per pixel, 4 giving
// 16, 8 giving 64 and 257 giving 257 * 257.
std::string summary(long width, long height, int planes, int bpp, long colors) {
    return "Bmp summary:\n\tWidth    : " + std::to_string(width) +
           "\n\tHeight   : " + std::to_string(height) + "\n\tBitPlane : " + std::to_string(planes) +
           "\n\tBpp      : " + std::to_string(bpp) + "\n\tColors   : " + std::to_string(colors) +
           "\n\n";
}

// Has to be defined above kFailures: objects at namespace scope in one source file are initialised
// from top to bottom, and the table copies this text into its rows.
const std::string kGoodSummary = summary(128, 64, 1, 1, 1);

// Ends without a line break because the outcome goes on the same line: a good run adds "Convertion
// finished", and a run that fails while writing adds nothing. The spelling is the program's own
// and has to stay as it is here.
std::string announce(const std::string &name, const std::string &out) {
    return "The c arrays will be named " + name + "_left[] and " + name + "_right\n\nFile " + out +
           " opened\nConvertion started... ";
}

// The arguments are taken by value so that the program's path can be put in front of them. The run
// happens in the scratch folder, which is why the tests pass bare names such as in.bmp and look
// for the results under dir.
RunResult glimtor(const ScratchDir &dir, std::vector<std::string> args) {
    args.insert(args.begin(), kGlimtor);
    return run_program(args, dir.path().string());
}

// A picture with every kind of column byte in it: diagonals, stripes and a frame.
bool pattern(std::size_t x, std::size_t y) {
    // For example (1, 2) is dark, as 7 + 6 = 13 leaves 2 when divided by 11, and (2, 1) is light,
    // as 17 leaves 6 and no other condition holds. Below row 127 the unsigned 127 - y wraps to a
    // huge number that no column equals, so taller pictures can use the function too. The golden
    // file pattern.c depends on this formula.
    return x == y || x == 127 - y || (x * 7 + y * 3) % 11 < 4 || y == 0 || x == 127;
}

// Compares the console text as a whole, so an extra line fails as well as a missing one. The file
// is only searched here; GeneratedFileMatchesGolden compares its bytes.
TEST(Cli, TypicalRunPrintsTheWholeStory) {
    ScratchDir dir;
    write_file(dir / "in.bmp", make_bmp({.dark = pattern}));

    const auto r = glimtor(dir, {"in.bmp", "out.c", "Logo"});

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(strip_credit(r.out),
              kBanner + kGoodSummary + announce("Logo", "out.c") + "Convertion finished\n");
    EXPECT_EQ(r.err, "");
    const std::string c = read_text(dir / "out.c");
    EXPECT_NE(c.find("const unsigned char Logo_left[] = {\n"), std::string::npos);
    EXPECT_NE(c.find("const unsigned char Logo_right[] = {\n"), std::string::npos);
    // The default name must not be left anywhere in the text, comments included, once another name
    // is given.
    EXPECT_EQ(c.find("Splash"), std::string::npos);
}

// The same story as with a name given, with the default in both places where a name appears: the
// console line and the arrays.
TEST(Cli, WithoutANameTheArraysAreSplash) {
    ScratchDir dir;
    write_file(dir / "in.bmp", make_bmp());

    const auto r = glimtor(dir, {"in.bmp", "out.c"});

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(strip_credit(r.out),
              kBanner + kGoodSummary + announce("Splash", "out.c") + "Convertion finished\n");
    EXPECT_NE(read_text(dir / "out.c").find("const unsigned char Splash_right[] = {\n"),
              std::string::npos);
}

// Without options the name is not held to C's rules for identifiers: a dash and a space go
// through. The %s would come out changed if the name were ever used as a printf format. With an
// option present such names are refused, as the rows about names in kOptionFailures show.
TEST(Cli, NameIsWrittenVerbatim) {
    ScratchDir dir;
    write_file(dir / "in.bmp", make_bmp());

    const auto r = glimtor(dir, {"in.bmp", "out.c", "my-logo %s"});

    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("named my-logo %s_left[] and my-logo %s_right\n"), std::string::npos);
    EXPECT_NE(read_text(dir / "out.c").find("const unsigned char my-logo %s_left[] = {\n"),
              std::string::npos);
}

TEST(Cli, WrongArgumentCountPrintsUsage) {
    // No argument and four arguments are the two sides of the accepted range. A single argument is
    // not a wrong count: it gets the picture read and then fails with status 1, as only_input in
    // kFailures shows.
    const std::vector<std::vector<std::string>> calls = {{}, {"a.bmp", "b.c", "Name", "extra"}};
    for (const auto &args : calls) {
        ScratchDir dir;
        const auto r = glimtor(dir, args);
        EXPECT_EQ(r.status, 2) << args.size() << " arguments";
        EXPECT_EQ(strip_credit(r.out), kBanner + kUsage);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(fs::is_empty(dir.path())) << "nothing may be created";
    }
}

// One failing run: the arguments (the input is in.bmp unless set up otherwise), then what
// glimtor prints after its banner, and on standard error.
struct FailCase {
    // Also what PrintTo shows for the case, so it should tell the rows apart.
    const char *name;
    // Fills the scratch folder before the run. Null leaves the folder empty, as missing_input
    // needs.
    std::function<void(const ScratchDir &)> setup;
    std::vector<std::string> args;
    std::string out;
    std::string err;
};

// Makes a setup step that writes in.bmp from the given fields, cut to its first keep bytes. The
// fields are captured by value because the step runs long after the call that made it, when the
// test reaches its row.
std::function<void(const ScratchDir &)> input(const BmpFields &fields,
                                              std::size_t keep = SIZE_MAX) {
    return [fields, keep](const ScratchDir &dir) {
        auto bytes = make_bmp(fields);
        // Only ever shortens: the default SIZE_MAX, or any keep beyond the end, leaves the picture
        // whole, while a plain resize would try to grow it.
        if (keep < bytes.size()) bytes.resize(keep);
        write_file(dir / "in.bmp", bytes);
    };
}

// The default picture, 128 x 64 at one bit a pixel, which passes the checks on the picture. It
// serves as a setup of its own and is also called inside other setups, so that those runs get as
// far as the output path.
const auto kGoodInput = input({});
const std::vector<std::string> kInOut = {"in.bmp", "out.c"};

// The default file is 1086 bytes: 62 before the rows, then 64 rows of 16 bytes. So 61 cuts into
// the headers and 1085 loses one byte of the last row, while 1100 is still too short after a
// 124-byte info header, where the rows start 84 bytes later. Rows with two faults fix the order of
// the checks: colours before width, width before height, and the picture before a missing output
// name.
const FailCase kFailures[] = {
    {"missing_input",
     nullptr,
     {"missing.bmp", "out.c"},
     "",
     "Error opening INPUT file missing.bmp.\n"},
    {"input_is_a_folder", [](const ScratchDir &d) { fs::create_directory(d / "in.bmp"); }, kInOut,
     "", "Error reading file in.bmp\nLength is 0\n"},
    {"empty_input", input({}, 0), kInOut, "", "Error reading file in.bmp\nLength is 0\n"},
    {"header_incomplete", input({}, 61), kInOut, "", "Error reading file in.bmp\nLength is 61\n"},
    {"one_byte_short", input({}, 1085), kInOut, "", "Error reading file in.bmp\nLength is 1085\n"},
    {"rows_short_after_124_byte_header", input({.info_size = 124}, 1100), kInOut, "",
     "Error reading file in.bmp\nLength is 1100\n"},
    {"offset_past_the_end", input({.pixel_offset = 5000, .rows_at = kPixelStart}), kInOut, "",
     "Error reading file in.bmp\nLength is 1086\n"},
    {"offset_ffffffff", input({.pixel_offset = 0xFFFFFFFF, .rows_at = kPixelStart}), kInOut, "",
     "Error reading file in.bmp\nLength is 1086\n"},
    {"not_a_bmp",
     [](const ScratchDir &d) {
         // The start of a real PNG: its signature, then the length and type of an IHDR chunk.
         std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                          0,    0,   0,   13,  'I',  'H',  'D',  'R'};
         // Padded well beyond the 1086 bytes of a good picture, so that the signature is the
         // reason for the refusal and not the length.
         png.resize(4808, 0);
         write_file(d / "in.bmp", png);
     },
     kInOut, "Signature is not BM, exiting\n", ""},
    {"os2_12_byte_header",
     [](const ScratchDir &d) { write_file(d / "in.bmp", make_os2_bmp(all_dark)); }, kInOut,
     "Info header is smaller than 40 bytes, exiting\n", ""},
    {"four_bits", input({.bpp = 4}), kInOut,
     summary(128, 64, 1, 4, 16) + "Colors is not 1, exiting\n", ""},
    {"eight_bits", input({.bpp = 8}), kInOut,
     summary(128, 64, 1, 8, 64) + "Colors is not 1, exiting\n", ""},
    {"four_bits_and_100_wide", input({.width = 100, .bpp = 4}), kInOut,
     summary(100, 64, 1, 4, 16) + "Colors is not 1, exiting\n", ""},
    {"bits_per_pixel_0x0101", input({.bpp = 0x0101}), kInOut,
     summary(128, 64, 1, 257, 257 * 257) + "Colors is not 1, exiting\n", ""},
    {"neither_width_nor_height", input({.width = 100, .height = 50}), kInOut,
     summary(100, 50, 1, 1, 1) + "Width is not 128, exiting\n", ""},
    {"width_384", input({.width = 384}), kInOut,
     summary(384, 64, 1, 1, 1) + "Width is not 128, exiting\n", ""},
    {"width_320", input({.width = 320}), kInOut,
     summary(320, 64, 1, 1, 1) + "Width is not 128, exiting\n", ""},
    {"top_down", input({.height = -64}), kInOut,
     summary(128, -64, 1, 1, 1) + "Height is not 64, exiting\n", ""},
    {"huffman_compressed", input({.compression = 3}), kInOut,
     kGoodSummary + "Compression is not 0, exiting\n", ""},
    {"compression_0x10000", input({.compression = 0x10000}), kInOut,
     kGoodSummary + "Compression is not 0, exiting\n", ""},
    {"only_input_bad_picture",
     input({.bpp = 4}),
     {"in.bmp"},
     summary(128, 64, 1, 4, 16) + "Colors is not 1, exiting\n",
     ""},
    {"only_input", kGoodInput, {"in.bmp"}, kGoodSummary, "No OUTPUT file given.\n"},
    {"output_folder_missing",
     kGoodInput,
     {"in.bmp", "none/out.c"},
     kGoodSummary,
     "Error opening OUTPUT file none/out.c.\n"},
    {"output_is_a_folder",
     [](const ScratchDir &d) {
         // The input has to be good here, or the run would end before it tries the output path.
         kGoodInput(d);
         fs::create_directory(d / "sub");
     },
     {"in.bmp", "sub"},
     kGoodSummary,
     "Error opening OUTPUT file sub.\n"},
    {"output_is_the_input",
     kGoodInput,
     {"in.bmp", "./in.bmp"},
     kGoodSummary,
     "INPUT and OUTPUT are the same file ./in.bmp.\n"},
    {"output_links_to_the_input",
     [](const ScratchDir &d) {
         // The link's target is relative to the folder that holds the link, so link.c leads to
         // in.bmp beside it. The two names have nothing in common, so comparing the paths as text
         // would not find that they are one file.
         kGoodInput(d);
         fs::create_symlink("in.bmp", d / "link.c");
     },
     {"in.bmp", "link.c"},
     kGoodSummary,
     "INPUT and OUTPUT are the same file link.c.\n"},
    {"disk_full",
     kGoodInput,
     {"in.bmp", "/dev/full"},
     kGoodSummary + announce("Splash", "/dev/full"),
     "Error writing OUTPUT file /dev/full.\n"},
};

// GoogleTest finds this through the parameter's namespace and prints the case's name in a failure
// message; without it a struct like this one is shown as raw bytes.
void PrintTo(const FailCase &c, std::ostream *os) {
    *os << c.name;
}

class Failure : public testing::TestWithParam<FailCase> {};

// Runs the case twice when the output path is out.c: once with it absent and once with it
// holding bytes that must survive. A relative output path that did not exist is never created,
// and the input is never changed.
TEST_P(Failure, ReportsAndDamagesNothing) {
    const FailCase &c = GetParam();
    // Empty when there is no output to watch: no second argument was given, or the path is
    // absolute, as /dev/full is, and lies outside the scratch folder.
    const std::string out = c.args.size() > 1 && c.args[1][0] != '/' ? c.args[1] : "";
    for (const bool existing : {false, true}) {
        // Only out.c gets the second round. The other rows either name no output in the folder,
        // need its parent folder to be missing, or put something at that path themselves, which a
        // file written here would spoil.
        if (existing && out != "out.c") break;
        ScratchDir dir;
        if (c.setup) c.setup(dir);
        const std::string kept = "/* the user's own file */\n";
        if (existing) write_file(dir / out, {kept.begin(), kept.end()});
        // symlink_status looks at the link itself, so link.c counts as present whatever it leads
        // to. It has to be asked after the setup and before the run, as it decides whether the
        // last check applies.
        const bool had_output = !out.empty() && fs::exists(fs::symlink_status(dir / out));
        // in.bmp may be missing or a folder, and neither can be read back for comparison.
        const bool has_input = fs::is_regular_file(dir / "in.bmp");
        const auto input_before =
            has_input ? read_file(dir / "in.bmp") : std::vector<std::uint8_t>{};

        const auto r = glimtor(dir, c.args);

        SCOPED_TRACE(existing ? "output existed" : "output absent");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(strip_credit(r.out), kBanner + c.out);
        EXPECT_EQ(r.err, c.err);
        // Matters most for the rows where the output leads to the input: opening that path for
        // writing would empty the picture.
        if (has_input) {
            EXPECT_EQ(read_file(dir / "in.bmp"), input_before) << "the input was changed";
        }
        if (existing) {
            EXPECT_EQ(read_text(dir / out), kept) << "the existing output was changed";
        }
        if (!out.empty() && !had_output) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(dir / out))) << "an output was created";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Failure, testing::ValuesIn(kFailures), ByName());

// The options: one run each that must fail, with the picture it reads (in.bmp, unless null).
struct OptionFailure {
    const char *name;
    // SayWhatIsWrong calls this without testing it, so every row here has to give a setup; calling
    // an empty std::function throws.
    std::function<void(const ScratchDir &)> setup;
    std::vector<std::string> args;
    // Also chooses how the output is compared: 2 is a mistake in the command line, answered with
    // the usage, and 1 is a refused name, picture or path, where the text has to match to its end.
    int status;
    std::string out; // after the banner; for status 2 its first line, before the whole usage
    std::string err;
};

// Writes a picture of any size, for the layouts that are not bound to 128 x 64. The arguments are
// copied into the step, which runs only when the test calls it.
std::function<void(const ScratchDir &)> sized(std::size_t width, std::size_t height) {
    return [width, height](const ScratchDir &dir) {
        write_file(dir / "in.bmp", make_sized_bmp(width, height, pattern));
    };
}

// sized(16, 16) and a symbolic link beside it.
std::function<void(const ScratchDir &)> with_link(const char *link, const char *target) {
    // The capture copies the two pointers and not the characters, so callers have to pass strings
    // that outlive the table, such as literals.
    return [=](const ScratchDir &dir) {
        sized(16, 16)(dir);
        // The target need not exist: a link to out.c made before the run dangles, which is just
        // what two of the rows want.
        fs::create_symlink(target, dir / link);
    };
}

// The names in a folder, links included whatever they lead to.
std::set<std::string> names_in(const ScratchDir &dir) {
    // Being a set, it compares equal whatever order the folder is listed in. Only the top folder
    // is read, so a file made inside a subfolder would not show.
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(dir.path()))
        names.insert(e.path().filename().string());
    return names;
}

// The expected texts also fix the order of the work. Mistakes in the options end the run with
// status 2; a bad array name is refused before any summary is printed; sizes are refused after the
// summary; clashes between paths are found last, once the picture is accepted. A top-down picture
// has a negative height and so falls outside 1..4096.
const OptionFailure kOptionFailures[] = {
    {"unknown_layout",
     sized(16, 16),
     {"--layout", "round", "in.bmp", "out.c"},
     2,
     "Unknown layout round\n",
     ""},
    {"unknown_option",
     sized(16, 16),
     {"--invert", "in.bmp", "out.c"},
     2,
     "Unknown option --invert\n",
     ""},
    {"layout_without_value", sized(16, 16), {"--layout"}, 2, "No value after --layout\n", ""},
    {"header_without_value",
     sized(16, 16),
     {"--layout", "xbm", "--header"},
     2,
     "No value after --header\n",
     ""},
    {"layout_empty",
     sized(16, 16),
     {"--layout=", "in.bmp", "out.c"},
     2,
     "No value after --layout=\n",
     ""},
    {"header_empty_after_equals",
     sized(16, 16),
     {"--header=", "in.bmp", "out.c"},
     2,
     "No value after --header=\n",
     ""},
    {"header_empty",
     sized(16, 16),
     {"--header", "", "in.bmp", "out.c"},
     2,
     "No value after --header\n",
     ""},
    {"options_without_files", sized(16, 16), {"--layout", "pages"}, 2, "", ""},
    {"options_and_four_files",
     sized(16, 16),
     {"--progmem", "in.bmp", "out.c", "a", "b"},
     2,
     "",
     ""},
    {"name_with_a_space",
     sized(16, 16),
     {"--layout", "xbm", "in.bmp", "out.c", "my logo"},
     1,
     "",
     "The c array name my logo is not a C identifier.\n"},
    {"name_starting_with_a_digit",
     sized(16, 16),
     {"--progmem", "in.bmp", "out.c", "8x8"},
     1,
     "",
     "The c array name 8x8 is not a C identifier.\n"},
    {"name_with_a_dash",
     sized(16, 16),
     {"--layout=rows", "in.bmp", "out.c", "a-b"},
     1,
     "",
     "The c array name a-b is not a C identifier.\n"},
    {"empty_name",
     sized(16, 16),
     {"--layout", "pages", "in.bmp", "out.c", ""},
     1,
     "",
     "The c array name  is not a C identifier.\n"},
    {"keyword_name",
     sized(16, 16),
     {"--layout", "pages", "in.bmp", "out.c", "int"},
     1,
     "",
     "The c array name int is not a C identifier.\n"},
    {"width_4097",
     sized(4097, 1),
     {"--layout", "pages", "in.bmp", "out.c"},
     1,
     summary(4097, 1, 1, 1, 1) + "Width is not within 1..4096, exiting\n",
     ""},
    {"height_4097",
     sized(1, 4097),
     {"--layout", "xbm", "in.bmp", "out.c"},
     1,
     summary(1, 4097, 1, 1, 1) + "Height is not within 1..4096, exiting\n",
     ""},
    {"width_0",
     input({.width = 0}),
     {"--layout", "rows", "in.bmp", "out.c"},
     1,
     summary(0, 64, 1, 1, 1) + "Width is not within 1..4096, exiting\n",
     ""},
    {"top_down_pages",
     input({.height = -64}),
     {"--layout", "pages", "in.bmp", "out.c"},
     1,
     summary(128, -64, 1, 1, 1) + "Height is not within 1..4096, exiting\n",
     ""},
    {"st7920_of_128x32",
     sized(128, 32),
     {"--layout", "st7920", "in.bmp", "out.c"},
     1,
     summary(128, 32, 1, 1, 1) + "Height is not 64, exiting\n",
     ""},
    {"halves_of_16x16",
     sized(16, 16),
     {"--progmem", "in.bmp", "out.c"},
     1,
     summary(16, 16, 1, 1, 1) + "Width is not 128, exiting\n",
     ""},
    {"rows_cut_short",
     [](const ScratchDir &dir) {
         // A row of 13 pixels takes 2 bytes, padded to 4, so 7 rows take 28 and the file is 62 +
         // 28 = 90 bytes long. Dropping one leaves the 89 that the message reports.
         auto bytes = make_sized_bmp(13, 7, pattern);
         bytes.pop_back();
         write_file(dir / "in.bmp", bytes);
     },
     {"--layout", "rows", "in.bmp", "out.c"},
     1,
     "",
     "Error reading file in.bmp\nLength is 89\n"},
    {"header_is_the_output",
     sized(16, 16),
     {"--layout", "pages", "--header", "out.c", "in.bmp", "out.c"},
     1,
     summary(16, 16, 1, 1, 1),
     "OUTPUT and header are the same file out.c.\n"},
    // One file to be, however the two paths spell it, before either exists.
    {"header_is_the_output_yet_to_be",
     sized(16, 16),
     {"--layout", "pages", "--header", "./out.c", "in.bmp", "out.c", "icon"},
     1,
     summary(16, 16, 1, 1, 1),
     "OUTPUT and header are the same file ./out.c.\n"},
    {"header_a_dangling_link_to_the_output",
     with_link("h.h", "out.c"),
     {"--layout", "pages", "--header", "h.h", "in.bmp", "out.c", "icon"},
     1,
     summary(16, 16, 1, 1, 1),
     "OUTPUT and header are the same file h.h.\n"},
    {"output_a_dangling_link_to_the_header",
     with_link("out.c", "h.h"),
     {"--layout", "pages", "--header", "h.h", "in.bmp", "out.c", "icon"},
     1,
     summary(16, 16, 1, 1, 1),
     "OUTPUT and header are the same file h.h.\n"},
    {"header_through_a_link_to_the_folder",
     with_link("here", "."),
     {"--layout", "pages", "--header", "here/out.c", "in.bmp", "out.c", "icon"},
     1,
     summary(16, 16, 1, 1, 1),
     "OUTPUT and header are the same file here/out.c.\n"},
    {"header_is_the_input",
     sized(16, 16),
     {"--layout", "pages", "--header", "./in.bmp", "in.bmp", "out.c"},
     1,
     summary(16, 16, 1, 1, 1),
     "INPUT and OUTPUT are the same file ./in.bmp.\n"},
};

void PrintTo(const OptionFailure &c, std::ostream *os) {
    *os << c.name;
}

class OptionFailures : public testing::TestWithParam<OptionFailure> {};

TEST_P(OptionFailures, SayWhatIsWrong) {
    const OptionFailure &c = GetParam();
    ScratchDir dir;
    c.setup(dir);
    // Taken after the setup, so the picture and any link made there belong to the expected names,
    // and whatever appears besides them came from the run.
    const auto names = names_in(dir);
    const auto r = glimtor(dir, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(names_in(dir), names) << "a file was created";
    EXPECT_EQ(r.err, c.err);
    const std::string out = strip_credit(r.out);
    if (c.status == 2) {
        // The one line, then the usage with every option and layout.
        EXPECT_EQ(out.substr(0, kBanner.size() + c.out.size()), kBanner + c.out);
        // The min keeps substr from throwing when the program prints less than expected; the usage
        // is then empty and the next check fails with a readable message.
        const std::string usage = out.substr(std::min(out.size(), kBanner.size() + c.out.size()));
        // rfind with position 0 can match only at the start, so this asks whether the text begins
        // with kUsage.
        EXPECT_EQ(usage.rfind(kUsage, 0), 0u) << usage;
        for (const char *word : {"--layout <layout>", "--progmem", "--header <file.h>", "halves",
                                 "pages", "xbm", "rows", "st7920"})
            EXPECT_NE(usage.find(word), std::string::npos) << word;
    } else {
        EXPECT_EQ(out, kBanner + c.out);
    }
    // exists follows links, so in the row where out.c is a dangling link this holds as long as the
    // link's target was not made. The comparison of names above covers the link itself.
    EXPECT_FALSE(fs::exists(dir / "out.c")) << "an output was created";
}

INSTANTIATE_TEST_SUITE_P(Cases, OptionFailures, testing::ValuesIn(kOptionFailures), ByName());

// A run with options tells the same story as one without, with the picture's own size and the
// array this layout writes.
TEST(Cli, OptionsRunPrintsTheRealSizeAndTheArray) {
    ScratchDir dir;
    write_file(dir / "in.bmp", make_sized_bmp(13, 7, pattern));

    // The -- stands between the options and the file names here, and the three names after it keep
    // their usual order. This layout writes one array, so the console names icon_bits[] instead of
    // the left and right pair.
    const auto r = glimtor(dir, {"--layout", "xbm", "--", "in.bmp", "out.c", "icon"});

    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(strip_credit(r.out), kBanner + summary(13, 7, 1, 1, 1) +
                                       "The c array will be named icon_bits[]\n\nFile out.c "
                                       "opened\nConvertion started... Convertion finished\n");
    EXPECT_EQ(r.err, "");
}

// "--" ends the options, so a file whose name starts with "--" is read; without options the file
// is today's, and "--layout=halves" changes nothing either.
TEST(Cli, DoubleDashEndsTheOptions) {
    ScratchDir dir;
    write_file(dir / "--odd.bmp", make_bmp({.dark = pattern}));
    write_file(dir / "in.bmp", make_bmp({.dark = pattern}));
    // The reference for both comparisons below; if it fails there is nothing to compare with,
    // hence ASSERT.
    ASSERT_EQ(glimtor(dir, {"in.bmp", "plain.c", "Logo"}).status, 0);

    const auto dashed = glimtor(dir, {"--", "--odd.bmp", "dashed.c", "Logo"});
    const auto named = glimtor(dir, {"--layout=halves", "in.bmp", "named.c", "Logo"});

    EXPECT_EQ(dashed.status, 0) << dashed.out << dashed.err;
    EXPECT_EQ(named.status, 0) << named.out << named.err;
    EXPECT_EQ(read_text(dir / "dashed.c"), read_text(dir / "plain.c"));
    EXPECT_EQ(read_text(dir / "named.c"), read_text(dir / "plain.c"));
}

// --progmem on the module's halves: today's text with the block that defines PROGMEM, and the
// attribute on both arrays; nothing else changes.
TEST(Cli, ProgmemHalvesAreTodaysTextWithTheAttribute) {
    ScratchDir dir;
    write_file(dir / "in.bmp", make_bmp({.dark = pattern}));
    ASSERT_EQ(glimtor(dir, {"in.bmp", "plain.c", "Logo"}).status, 0);
    ASSERT_EQ(glimtor(dir, {"--progmem", "in.bmp", "flash.c", "Logo"}).status, 0);

    std::string flash = read_text(dir / "flash.c");
    // Both positions are found before anything is removed, since every erase shifts the text
    // behind it and would make them wrong.
    const std::size_t block = flash.find("#ifdef __AVR__\n");
    const std::size_t end = flash.find("#endif\n#endif\n");
    ASSERT_NE(block, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    EXPECT_NE(flash.find("#include <avr/pgmspace.h>"), std::string::npos);
    // The two closing lines are 7 characters each, line breaks included, so end + 14 is just past
    // the block. The check for the include comes before this because that line goes with the
    // block.
    flash.erase(block, end + 14 - block);
    // Removes the space together with the word, 8 characters, and searches again until none is
    // left, so that the declarations become exactly those of plain.c.
    for (std::size_t at; (at = flash.find(" PROGMEM")) != std::string::npos;)
        flash.erase(at, 8);
    EXPECT_EQ(flash, read_text(dir / "plain.c"));
}

// Whichever of the two outputs cannot be opened, the other is left as it was: absent stays
// absent, an existing file keeps its bytes.
TEST(Cli, AnOutputThatCannotBeOpenedLeavesTheOther) {
    const std::string kept = "/* the user's own file */\n";
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "other output existed" : "other output absent");
        ScratchDir dir;
        write_file(dir / "in.bmp", make_sized_bmp(16, 16, pattern));
        if (existing) {
            write_file(dir / "out.c", {kept.begin(), kept.end()});
            write_file(dir / "out.h", {kept.begin(), kept.end()});
        }
        // The source path is good and the header's folder is missing; the next run has it the
        // other way round. Opening the good path for writing before knowing about the bad one
        // would create or empty a file that must stay as it was.
        const auto no_header = glimtor(
            dir, {"--layout", "pages", "--header", "none/out.h", "in.bmp", "out.c", "logo"});
        EXPECT_EQ(no_header.status, 1);
        EXPECT_EQ(no_header.err, "Error opening OUTPUT file none/out.h.\n");
        const auto no_source = glimtor(
            dir, {"--layout", "pages", "--header", "out.h", "in.bmp", "none/out.c", "logo"});
        EXPECT_EQ(no_source.status, 1);
        EXPECT_EQ(no_source.err, "Error opening OUTPUT file none/out.c.\n");
        for (const char *file : {"out.c", "out.h"}) {
            // One comparison for both rounds: the file has to be there exactly when it was put
            // there before the runs.
            EXPECT_EQ(fs::exists(dir / file), existing) << file;
            if (existing) {
                EXPECT_EQ(read_text(dir / file), kept) << file;
            }
        }
    }
    // A header that is a dangling link: what it leads to is not created for a failed run.
    ScratchDir dir;
    write_file(dir / "in.bmp", make_sized_bmp(16, 16, pattern));
    // Opening a dangling link for writing creates the file it points to, so target.h would turn up
    // among the names if the header were opened before the source is known to work.
    fs::create_symlink("target.h", dir / "link.h");
    const auto names = names_in(dir);
    const auto r =
        glimtor(dir, {"--layout", "pages", "--header", "link.h", "in.bmp", "none/out.c", "logo"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error opening OUTPUT file none/out.c.\n");
    EXPECT_EQ(names_in(dir), names) << "a file was created";
}

// The same picture and options give the same bytes from any folder (no path, no date); and an
// XBM keeps what its readers need whatever the picture's file is called: "_bits[]" within the
// first 512 bytes, and after it no 'x' but those of values written 0xNN.
TEST(Cli, TextIsTheSameFromAnyFolderAndKeepsTheXbmRules) {
    ScratchDir dir;
    // The picture's name carries an escape sequence and 81 letters x. Copied unchanged into a
    // comment it would put a control byte in the text, and an x that belongs to no value if it
    // came after the array's name.
    const std::string odd = "box\x1b[2J " + std::string(80, 'x') + ".bmp";
    // Two folders of different depth with the same file names in them, so any trace of the path
    // makes the two results differ.
    for (const char *folder : {"a", "b/c"}) {
        fs::create_directories(dir / folder);
        write_file(dir / (std::string(folder) + "/" + odd), make_sized_bmp(13, 7, pattern));
        const auto r =
            glimtor(dir, {"--layout", "xbm", "--progmem", "--header",
                          std::string(folder) + "/icon.h", std::string(folder) + "/" + odd,
                          std::string(folder) + "/icon.c", "a_rather_long_icon_name"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    const std::string c = read_text(dir / "a/icon.c");
    EXPECT_EQ(read_text(dir / "b/c/icon.c"), c);
    EXPECT_EQ(read_text(dir / "b/c/icon.h"), read_text(dir / "a/icon.h"));
    EXPECT_EQ(c.find('\x1b'), std::string::npos) << "a control byte in the text";
    const std::size_t bits = c.find("_bits[]");
    ASSERT_NE(bits, std::string::npos);
    // The marker is 7 characters long, so it has to start before 505 to end within the first 512
    // bytes.
    EXPECT_LT(bits, 512u - 7);
    // Two lower-case digits exactly. regex_match has to cover the whole slice of four characters,
    // which starts one before the x, so 0x3f passes while 0x3F and box do not.
    static const std::regex value("0x[0-9a-f]{2}");
    for (std::size_t at = c.find('x', bits); at != std::string::npos; at = c.find('x', at + 1))
        EXPECT_TRUE(at > 0 && std::regex_match(c.substr(at - 1, 4), value))
            << "an 'x' outside a value: " << c.substr(at - 1, 8);
}

// The header names its picture and itself by file name alone, and its guard by the name.
TEST(Cli, HeaderNamesFilesWithoutTheirFolders) {
    ScratchDir dir;
    fs::create_directories(dir / "pics");
    fs::create_directories(dir / "inc");
    write_file(dir / "pics/logo.bmp", make_sized_bmp(16, 16, pattern));

    const auto r = glimtor(
        dir, {"--layout", "pages", "--header", "inc/logo.h", "pics/logo.bmp", "logo.c", "logo"});

    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string h = read_text(dir / "inc/logo.h");
    // A comparison from the first character on, which covers the opening comment and the guard
    // together. The guard comes from the array name logo; inc/ and pics/ must appear in neither.
    EXPECT_EQ(h.rfind("/* logo.h - the display image made by glimtor from logo.bmp */\n"
                      "#ifndef GLIMTOR_LOGO_H\n#define GLIMTOR_LOGO_H\n",
                      0),
              0u)
        << h;
    // In pages a byte holds 8 pixels of one column, so 16 x 16 takes 2 pages of 16 bytes, 32 in
    // all.
    EXPECT_NE(h.find("extern const unsigned char logo[32];\n"), std::string::npos) << h;
    EXPECT_NE(read_text(dir / "logo.c").find("from logo.bmp */\n"), std::string::npos);
    EXPECT_EQ(h.find(dir.path().string()), std::string::npos);
    EXPECT_EQ(read_text(dir / "logo.c").find(dir.path().string()), std::string::npos);
}

TEST(Cli, GeneratedFileMatchesGolden) {
    ScratchDir dir;
    write_file(dir / "in.bmp", make_bmp({.dark = pattern}));

    ASSERT_EQ(glimtor(dir, {"in.bmp", "out.c", "Logo"}).status, 0);

    // The golden file was made with the name Logo, so the run above has to pass the same one. A
    // deliberate change to the generated text needs pattern.c changed with it, and other tests
    // here compare with that file too.
    EXPECT_EQ(read_text(dir / "out.c"), read_text(kSourceDir + "/tests/golden/pattern.c"));
}

// The same stored rows in every layout writers use give the same file: longer info headers, a
// one-entry palette with the rows at 58, an offset that forgot the palette (rows at 62 all the
// same). A palette that lists white first changes nothing but adds a note.
TEST(Cli, EveryLayoutGivesTheSameFile) {
    // note says whether the run has to print kPaletteNote on standard error. It is a remark and
    // not a failure: the status stays 0 and the file is the same.
    struct Layout {
        const char *name;
        BmpFields fields;
        bool note;
    };
    const Layout layouts[] = {
        {"108-byte info header", {.info_size = 108}, false},
        {"124-byte info header", {.info_size = 124}, false},
        {"one-entry palette, rows at 58", {.colors_used = 1}, false},
        {"offset 54, rows at 62", {.pixel_offset = 54, .rows_at = kPixelStart}, false},
        {"white first", {.light_first = true}, true},
        {"white first after a 124-byte info header", {.info_size = 124, .light_first = true}, true},
    };
    const std::string golden = read_text(kSourceDir + "/tests/golden/pattern.c");
    for (const auto &layout : layouts) {
        SCOPED_TRACE(layout.name);
        ScratchDir dir;
        BmpFields fields = layout.fields;
        // Put in here so that the table shows only what differs in the layout; every row stores
        // the same picture.
        fields.dark = pattern;
        write_file(dir / "in.bmp", make_bmp(fields));

        const auto r = glimtor(dir, {"in.bmp", "out.c", "Logo"});

        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(read_text(dir / "out.c"), golden);
        EXPECT_EQ(r.err, layout.note ? kPaletteNote : "");
    }
}

// --help tells a newcomer everything: the usage, every option and layout, and where the
// companions and the man page are; the usage alone stays the answer to a wrong count.
TEST(Cli, HelpAndVersion) {
    ScratchDir dir;
    const auto help = glimtor(dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    const std::string out = strip_credit(help.out);
    // Only the start is compared exactly. The rest is searched for words, so the help can be
    // reworded freely as long as it still names them all.
    EXPECT_EQ(out.rfind(kBanner + kUsage, 0), 0u) << out;
    for (const char *word :
         {"--layout <layout>", "--progmem", "--header <file.h>", "--help", "--version", "halves",
          "pages", "xbm", "rows", "st7920", "man glimtor", "glimtor-prep", "glimtor-view"})
        EXPECT_NE(out.find(word), std::string::npos) << word;
    EXPECT_EQ(help.err, "");

    const auto version = glimtor(dir, {"--version"});
    EXPECT_EQ(version.status, 0);
    // Compared without strip_credit: --version prints this one line and neither the rest of the
    // banner nor the credit.
    EXPECT_EQ(version.out, "glimtor V 1.0\n");
    EXPECT_EQ(version.err, "");
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Whatever the console does, the output file is whole (or the failure is reported) and the run
// ends in a status, not a signal.
TEST(Cli, ConsoleCannotHurtTheOutput) {
    const std::string golden = read_text(kSourceDir + "/tests/golden/pattern.c");
    const std::string kept = "/* the user's own file */\n";
    struct ConsoleCase {
        const char *name;
        Console console;
        BmpFields picture;
        int status;
        std::string err;
        std::string output; // what out.c holds afterwards
    };
    // Writing to a pipe with no reader raises SIGPIPE on POSIX systems, which ends a process by
    // default, so a status of 0 or 1 in those rows shows that the program got past it. The
    // rejected picture has 4 bits a pixel and must leave the old out.c alone.
    const ConsoleCase cases[] = {
        {"reader gone, accepted", {.out = Console::Out::dead_pipe}, {}, 0, "", golden},
        {"reader gone, rejected", {.out = Console::Out::dead_pipe}, {.bpp = 4}, 1, "", kept},
        {"standard output closed", {.out = Console::Out::closed}, {}, 0, "", golden},
        {"file size limit",
         {.file_size_limit = 4096},
         {},
         1,
         "Error writing OUTPUT file out.c.\n",
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        BmpFields fields = c.picture;
        fields.dark = pattern;
        write_file(dir / "in.bmp", make_bmp(fields));
        // There before every run, so a rejected picture can be seen to keep it and an accepted one
        // to replace it.
        write_file(dir / "out.c", {kept.begin(), kept.end()});

        const auto r =
            run_program({kGlimtor, "in.bmp", "out.c", "Logo"}, dir.path().string(), 60, c.console);

        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        // A negative limit means that none is set, as in the rows that do not give one.
        if (c.console.file_size_limit < 0) {
            EXPECT_EQ(read_text(dir / "out.c"), c.output);
        } else {
            // How much was written before the limit stopped it is left open, so the row's output
            // text is not compared and only the size is bounded.
            EXPECT_LE(fs::file_size(dir / "out.c"), 4096u) << "written past the limit";
        }
    }
}

// examples/splash.bmp has a 40-byte info header; the fixture is the same picture as an
// image editor saves it by default, with a 108-byte one.
TEST(Cli, EditorSavedPictureMatchesClassicOne) {
    // Both runs use the default array name, so the two texts can be equal to each other and to the
    // golden file although the pictures have different file names.
    ScratchDir dir;
    ASSERT_EQ(glimtor(dir, {kSourceDir + "/examples/splash.bmp", "classic.c"}).status, 0);
    ASSERT_EQ(
        glimtor(dir, {kSourceDir + "/tests/fixtures/splash-108-byte-header.bmp", "v4.c"}).status,
        0);
    EXPECT_EQ(read_text(dir / "v4.c"), read_text(dir / "classic.c"));
    EXPECT_EQ(read_text(dir / "classic.c"), read_text(kSourceDir + "/tests/golden/splash.c"));
}

// No name is given, so the arrays to check are the Splash ones, and that name is handed on to
// compile_generated. The object file it leaves shows that a compiler really ran through to its
// end.
TEST(Cli, GeneratedFileCompilesAsC99) {
    ScratchDir dir;
    write_file(dir / "in.bmp", make_bmp({.dark = pattern}));
    ASSERT_EQ(glimtor(dir, {"in.bmp", "splash.c"}).status, 0);

    const auto r = compile_generated(dir, "splash.c", "Splash");

    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(dir / "check.o"));
}

} // namespace
