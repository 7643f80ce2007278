// glimtor-set: sets of pictures as one C file. For a table of sets (animations, icon sets,
// sprite sheets, folders and patterns in natural order, repeated and alternating frames) the
// file is compiled and run, and what it holds is compared with what the pictures are: each
// distinct frame's bytes from the layout encoder layout_oracle.hpp writes from the layouts'
// definitions, the steps and names from the case. The text is C99 for gcc, clang, avr-gcc and
// arm-none-eabi-gcc, the header declares what the file defines, --progmem leaves every array
// in AVR flash, and every refusal is one line, status 1, with nothing written. The loop the
// documents give for playing an animation keeps each step's time, and their examples run.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bmp_fixture.hpp"
#include "file_io.hpp"
#include "gif_fixture.hpp"
#include "layout_oracle.hpp"
#include "natural_order.hpp"
#include "pack.hpp"
#include "pack/doc_changes.hpp"
#include "pack/doc_window.hpp"
#include "pack_changes.hpp"
#include "run_program.hpp"
#include "set_reader.hpp"
#include "suite.hpp"

namespace fs = std::filesystem;

namespace {

const std::string kSet = GLIMTOR_SET_EXE;

using Dark = std::function<bool(std::size_t, std::size_t)>;
using Bytes = std::vector<std::uint8_t>;

// Pictures told apart by a number: 0 is blank, the others patterns with no symmetry, so a
// swapped frame, row or bit shows.
Dark pattern(int n) {
    if (n == 0) return [](std::size_t, std::size_t) { return false; };
    const auto k = static_cast<std::size_t>(n);
    return [k](std::size_t x, std::size_t y) {
        return ((x * (2 * k + 1)) ^ (y * (k + 3)) ^ (x * y * k)) % (k + 4) == 0;
    };
}

// A picture file to make: its path in the case's folder and its pattern.
struct File {
    std::string path;
    int pattern;
};

// A sprite sheet of columns x rows cells of w x h pixels, cell i (left to right, top to bottom)
// showing pattern cells[i].
struct Sheet {
    std::string path;
    std::size_t w = 0, h = 0, columns = 0;
    std::vector<int> cells;
};

struct SetCase {
    std::string name;
    std::vector<File> files;
    Sheet sheet;
    std::vector<std::string> args; // options and operands, after "-o set.c --header set.h"
    std::string layout = "pages";
    std::string palette; // --palette: a frame is two planes, black then the colour
    bool ink = true;     // --ink, for a grey layout or a palette
    std::size_t width = 16, height = 16;
    std::vector<int> frames; // the distinct frames' patterns, in order
    std::vector<std::pair<std::size_t, unsigned long>> steps; // frame and ms; none: icons
    std::vector<std::pair<std::string, std::size_t>> names;   // label and frame
    unsigned long loops = 0;
};

std::vector<SetCase> set_cases() {
    return {
        {.name = "IconSetNamesEachPictureAndStoresARepeatOnce",
         .files = {{"wifi.bmp", 1}, {"battery-low.bmp", 2}, {"copy.of.wifi.bmp", 1}},
         .args = {"--size", "16x16", "wifi.bmp", "battery-low.bmp", "copy.of.wifi.bmp"},
         .frames = {1, 2},
         .names = {{"wifi", 0}, {"battery_low", 1}, {"copy_of_wifi", 0}}},
        {.name = "AnimationPlaysRepeatedAndAlternatingFramesInOrder",
         .files = {{"a.bmp", 3}, {"b.bmp", 4}},
         .args = {"--size", "16x16", "--delay", "40", "a.bmp", "b.bmp", "a.bmp", "a.bmp", "b.bmp"},
         .frames = {3, 4},
         .steps = {{0, 40}, {1, 40}, {0, 40}, {0, 40}, {1, 40}}},
        {.name = "FolderInNaturalOrder",
         .files =
             {{"f/frame10.bmp", 3}, {"f/frame2.bmp", 2}, {"f/frame1.bmp", 1}, {"f/.hidden.bmp", 5}},
         .args = {"--size", "16x16", "--delay", "300", "f"},
         .frames = {1, 2, 3},
         .steps = {{0, 300}, {1, 300}, {2, 300}}},
        {.name = "PatternInNaturalOrderBesideAPicture",
         .files = {{"g/x10.bmp", 2}, {"g/x9.bmp", 1}, {"g/y.bmp", 4}, {"z.bmp", 3}},
         .args = {"--size", "16x16", "--delay", "70000", "z.bmp", "g/x*.bmp"},
         .frames = {3, 1, 2},
         .steps = {{0, 70000}, {1, 70000}, {2, 70000}}},
        {.name = "GridCellsLeftToRightTopToBottomBlankKept",
         .sheet = {"sheet.bmp", 8, 4, 3, {1, 0, 2, 3, 1, 4}},
         .args = {"--grid", "8x4", "sheet.bmp"},
         .width = 8,
         .height = 4,
         .frames = {1, 0, 2, 3, 4},
         .names = {{"0_0", 0}, {"0_1", 1}, {"0_2", 2}, {"1_0", 3}, {"1_1", 0}, {"1_2", 4}}},
        {.name = "GridDropBlankAnimated",
         .sheet = {"sheet.bmp", 13, 7, 2, {0, 2, 1, 0, 2, 0}},
         .args = {"--grid", "13x7", "--drop-blank", "--delay", "5", "--layout", "rows",
                  "sheet.bmp"},
         .layout = "rows",
         .width = 13,
         .height = 7,
         .frames = {2, 1},
         .steps = {{0, 5}, {1, 5}, {0, 5}}},
        {.name = "GridDropBlankNames",
         .sheet = {"sheet.bmp", 16, 8, 2, {0, 2, 1, 0}},
         .args = {"--grid", "16x8", "--drop-blank", "--layout", "xbm", "sheet.bmp"},
         .layout = "xbm",
         .width = 16,
         .height = 8,
         .frames = {2, 1},
         .names = {{"0_1", 0}, {"1_0", 1}}},
        {.name = "HalvesLeftThenRight",
         .files = {{"one.bmp", 5}, {"two.bmp", 6}},
         .args = {"--layout", "halves", "--delay", "1000", "one.bmp", "two.bmp", "one.bmp"},
         .layout = "halves",
         .width = 128,
         .height = 64,
         .frames = {5, 6},
         .steps = {{0, 1000}, {1, 1000}, {0, 1000}}},
        {.name = "St7920",
         .files = {{"one.bmp", 7}, {"two.bmp", 8}},
         .args = {"--layout", "st7920", "one.bmp", "two.bmp"},
         .layout = "st7920",
         .width = 128,
         .height = 64,
         .frames = {7, 8},
         .names = {{"one", 0}, {"two", 1}}},
        {.name = "Grey2AnimationOfBlackAndWhiteLevels",
         .files = {{"a.bmp", 3}, {"b.bmp", 4}},
         .args = {"--layout", "grey2", "--size", "13x5", "--delay", "20", "a.bmp", "b.bmp",
                  "a.bmp"},
         .layout = "grey2",
         .width = 13,
         .height = 5,
         .frames = {3, 4},
         .steps = {{0, 20}, {1, 20}, {0, 20}}},
        {.name = "Grey4IconsInkZeroAndTheirLevels",
         .files = {{"a.bmp", 5}, {"b.bmp", 6}, {"c.bmp", 5}},
         .args = {"--layout", "grey4", "--levels", "16", "--ink", "0", "--size", "9x3", "a.bmp",
                  "b.bmp", "c.bmp"},
         .layout = "grey4",
         .ink = false,
         .width = 9,
         .height = 3,
         .frames = {5, 6},
         .names = {{"a", 0}, {"b", 1}, {"c", 0}}},
        {.name = "PlanesOfBlackAndWhitePicturesInkZero",
         .files = {{"a.bmp", 3}, {"b.bmp", 4}},
         .args = {"--palette", "bwr", "--ink", "0", "--size", "11x6", "--delay", "30", "a.bmp",
                  "b.bmp", "b.bmp", "a.bmp"},
         .layout = "rows",
         .palette = "bwr",
         .ink = false,
         .width = 11,
         .height = 6,
         .frames = {3, 4},
         .steps = {{0, 30}, {1, 30}, {1, 30}, {0, 30}}},
    };
}

// A grey layout's bits a pixel, or 0 for a 1-bit one.
unsigned grey_bits(const SetCase &c) {
    return c.layout == "grey2" ? 2 : c.layout == "grey4" ? 4 : 0;
}

// What a frame of the case holds for a pattern: the layout's bytes, or a grey layout's rows of
// values as the layouts' table documents them (the leftmost pixel in the top bits, padding 0),
// black the largest value (with --ink 0, white), white 0.
Bytes frame_of_pattern(const SetCase &c, int n) {
    if (!c.palette.empty()) { // a black plane of the pattern, a colour plane of nothing
        std::vector<unsigned> tints;
        for (std::size_t y = 0; y < c.height; ++y)
            for (std::size_t x = 0; x < c.width; ++x)
                tints.push_back(pattern(n)(x, y) ? 1 : 0);
        return three_colour_planes(tints, c.width, c.height, c.ink);
    }
    const unsigned bits = grey_bits(c);
    if (bits == 0) return layout_bytes_of(c.layout, pattern(n), c.width, c.height);
    const std::size_t row = (c.width * bits + 7) / 8;
    const unsigned top = (1u << bits) - 1;
    Bytes out(row * c.height, 0);
    for (std::size_t y = 0; y < c.height; ++y)
        for (std::size_t x = 0; x < c.width; ++x) {
            const unsigned v = pattern(n)(x, y) == c.ink ? top : 0;
            out[y * row + x * bits / 8] |=
                static_cast<std::uint8_t>(v << (8 - bits - x * bits % 8));
        }
    return out;
}

// The opening line's words after the layout: the size, and a grey layout's values.
std::string opening_words(const SetCase &c) {
    std::string words = std::to_string(c.width) + " x " + std::to_string(c.height) + " pixels";
    if (const unsigned bits = grey_bits(c))
        words += std::string(", 0 ") + (c.ink ? "white" : "black") + " to " +
                 std::to_string((1u << bits) - 1) + (c.ink ? " black" : " white");
    if (!c.palette.empty())
        words += ", " + c.palette + " planes, a " + (c.ink ? "set" : "clear") + " bit ink";
    return words;
}

// The pixels of glimtor-view's picture of a frame that are not the pattern's: a PBM, dark 1; a
// grey layout's PGM of its levels, black 0 and white the largest.
std::size_t wrong_pixels(const SetCase &c, const Bytes &picture, int n) {
    if (!c.palette.empty()) { // a PPM, three bytes a pixel: black or white
        const std::string head =
            "P6\n" + std::to_string(c.width) + " " + std::to_string(c.height) + "\n255\n";
        if (picture.size() != head.size() + 3 * c.width * c.height ||
            std::string(picture.begin(), picture.begin() + static_cast<long>(head.size())) != head)
            return c.width * c.height;
        std::size_t wrong = 0;
        for (std::size_t y = 0; y < c.height; ++y)
            for (std::size_t x = 0; x < c.width; ++x)
                for (std::size_t i = 0; i < 3; ++i)
                    wrong += picture[head.size() + 3 * (y * c.width + x) + i] !=
                             (pattern(n)(x, y) ? 0 : 255);
        return wrong;
    }
    const unsigned bits = grey_bits(c);
    const std::string head = (bits ? "P5\n" : "P4\n") + std::to_string(c.width) + " " +
                             std::to_string(c.height) + "\n" +
                             (bits ? std::to_string((1u << bits) - 1) + "\n" : "");
    if (std::string(picture.begin(), picture.begin() + static_cast<long>(std::min(
                                                           head.size(), picture.size()))) != head)
        return c.width * c.height;
    const std::size_t row = (c.width + 7) / 8;
    std::size_t wrong = 0;
    for (std::size_t y = 0; y < c.height; ++y)
        for (std::size_t x = 0; x < c.width; ++x) {
            const bool dark = pattern(n)(x, y);
            wrong +=
                bits ? picture.at(head.size() + y * c.width + x) != (dark ? 0 : (1u << bits) - 1)
                     : (picture.at(head.size() + y * row + x / 8) >> (7 - x % 8) & 1) != dark;
        }
    return wrong;
}

// The case's pictures, and the sheet cut into its cells' patterns.
void make_pictures(const SetCase &c, const ScratchDir &dir) {
    for (const File &f : c.files) {
        fs::create_directories(fs::path(dir / f.path).parent_path());
        write_file(dir / f.path, make_sized_bmp(c.width, c.height, pattern(f.pattern)));
    }
    const Sheet &s = c.sheet;
    if (s.path.empty()) return;
    const std::size_t rows = s.cells.size() / s.columns;
    write_file(dir / s.path,
               make_sized_bmp(s.w * s.columns, s.h * rows, [&](std::size_t x, std::size_t y) {
                   return pattern(s.cells[y / s.h * s.columns + x / s.w])(x % s.w, y % s.h);
               }));
}

std::size_t smallest_type(unsigned long top) {
    return top <= 0xFF ? 1 : top <= 0xFFFF ? 2 : 4;
}

void PrintTo(const SetCase &c, std::ostream *os) {
    *os << c.name;
}

// The values of an array of a set's C text, "<array> = {...}".
std::vector<std::size_t> values_in(const std::string &text, const std::string &array) {
    const std::size_t at = text.find(array + " = {");
    EXPECT_NE(at, std::string::npos) << array;
    if (at == std::string::npos) return {};
    const std::size_t open = text.find('{', at), close = text.find('}', open);
    std::vector<std::size_t> out;
    std::string body = text.substr(open + 1, close - open - 1);
    std::replace(body.begin(), body.end(), ',', ' ');
    std::istringstream in(body);
    for (std::string v; in >> v;)
        out.push_back(std::stoul(v, nullptr, 0));
    return out;
}

// A compressed set's streams (its frames' or its changes) and where each starts, read back from
// its C text.
struct StreamsRead {
    Bytes bytes;
    std::vector<std::size_t> at;
};

StreamsRead streams_of_file(const std::string &text, const std::string &name,
                            const std::string &array, const std::string &table,
                            const std::string &count) {
    StreamsRead r;
    for (std::size_t v : values_in(text, name + "_" + array + "[" + name + "_" + array + "_bytes]"))
        r.bytes.push_back(static_cast<std::uint8_t>(v));
    r.at = values_in(text, name + "_" + table + "[" + name + "_" + count + " + 1]");
    return r;
}

// A compressed set's changes and where each step's start.
struct ChangesRead {
    Bytes changes;
    std::vector<std::size_t> step_at;
};

ChangesRead changes_of_file(const std::string &text, const std::string &name) {
    StreamsRead r = streams_of_file(text, name, "changes", "step_at", "step_count");
    return {std::move(r.bytes), std::move(r.at)};
}

class Sets : public testing::TestWithParam<SetCase> {};

TEST_P(Sets, CompiledFileHoldsTheDistinctFramesTheStepsAndTheNames) {
    const SetCase &c = GetParam();
    ScratchDir dir;
    make_pictures(c, dir);
    std::vector<std::string> args = {kSet, "-o", "set.c", "--header", "set.h"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run_program(args, dir.path().string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> labels;
    for (const auto &name : c.names)
        labels.push_back(name.first);
    const Held h = compile_and_run(dir, !c.steps.empty(), labels);
    EXPECT_EQ(h.width, c.width);
    EXPECT_EQ(h.height, c.height);
    ASSERT_EQ(h.frames.size(), c.frames.size());
    for (std::size_t f = 0; f < c.frames.size(); ++f)
        EXPECT_EQ(h.frames[f], frame_of_pattern(c, c.frames[f])) << "frame " << f;
    EXPECT_EQ(h.steps, c.steps);
    if (!c.steps.empty()) {
        EXPECT_EQ(h.loops, c.loops);
        std::size_t top_frame = 0;
        unsigned long top_ms = 0;
        for (const auto &[frame, ms] : c.steps)
            top_frame = std::max(top_frame, frame), top_ms = std::max(top_ms, ms);
        EXPECT_EQ(h.frame_type, smallest_type(top_frame));
        EXPECT_EQ(h.ms_type, smallest_type(top_ms));
    }
    EXPECT_EQ(h.names, (std::map<std::string, std::size_t>(c.names.begin(), c.names.end())));
    const std::size_t sources = c.steps.empty() ? c.names.size() : c.steps.size();
    EXPECT_EQ(r.out, "set.c: " + std::to_string(sources) + " frames, " +
                         std::to_string(c.frames.size()) + " distinct, " + std::to_string(h.bytes) +
                         " bytes\n");

    // The opening comment: the program, the layout, the size, the figures.
    const std::string text = read_text(dir / "set.c");
    const std::size_t frame_bytes = h.frame_bytes;
    const std::string opening =
        "/* glimtor-set V 1.0: " + c.layout + " layout, " + opening_words(c) + "\n";
    EXPECT_EQ(text.substr(0, opening.size()), opening);
    EXPECT_NE(
        text.find(" * " + std::to_string(sources) + " frames, " + std::to_string(c.frames.size()) +
                  " distinct: " + std::to_string(c.frames.size() * frame_bytes) +
                  " bytes of frames, " + std::to_string((sources - c.frames.size()) * frame_bytes) +
                  " saved by storing each once\n"),
        std::string::npos)
        << text.substr(0, 400);
}

#ifdef GLIMTOR_VIEW_EXE
// glimtor-view reads every set back: --frame i writes <name>_frames[i] as a PBM whose pixels are
// the frame's picture; without it the terminal lists every frame under its index and names, and
// an animation's steps.
TEST_P(Sets, GlimtorViewShowsEveryFrameTheNamesAndTheSteps) {
    const SetCase &c = GetParam();
    ScratchDir dir;
    make_pictures(c, dir);
    std::vector<std::string> args = {kSet, "-o", "set.c"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_EQ(run_program(args, dir.path().string()).status, 0);
    for (std::size_t f = 0; f < c.frames.size(); ++f) {
        const auto r = run_program({kView, "--frame", std::to_string(f), "set.c", "frame.pbm"},
                                   dir.path().string());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(wrong_pixels(c, read_file(dir / "frame.pbm"), c.frames[f]), 0u) << "frame " << f;
    }
    const auto listed = run_program({kView, "set.c"}, dir.path().string());
    ASSERT_EQ(listed.status, 0) << listed.err;
    for (std::size_t f = 0; f < c.frames.size(); ++f) {
        std::string line = "frame " + std::to_string(f);
        for (const auto &[label, frame] : c.names)
            if (frame == f) line += " set_" + label;
        EXPECT_NE(listed.out.find(line + "\n"), std::string::npos) << line;
    }
    if (!c.steps.empty()) {
        std::string steps = "steps (frame ms):";
        for (const auto &[frame, ms] : c.steps)
            steps += " " + std::to_string(frame) + " " + std::to_string(ms) + ",";
        steps.back() = '\n';
        EXPECT_NE(listed.out.find(steps), std::string::npos) << listed.out.substr(0, 200);
    }
    const auto past = run_program({kView, "--frame", std::to_string(c.frames.size()), "set.c"},
                                  dir.path().string());
    EXPECT_EQ(past.status, 1);
    EXPECT_EQ(past.err, "glimtor-view: set.c: no frame " + std::to_string(c.frames.size()) +
                            ": the set has " + std::to_string(c.frames.size()) + "\n");
}
#endif

// With --compress stream or window the same set is streams and changes: played as firmware
// plays it through the shipped decoder (with its window where the header asks for it) it gives
// every frame's bytes, read as the documented format says the window's frames give them too,
// and glimtor-view draws the same pictures; the console line gives the sizes, which are the
// arrays' own.
void compressed_file_gives_the_same_frames(const SetCase &c, const std::string &method);

TEST_P(Sets, CompressedFileGivesTheSameFramesThroughTheShippedDecoder) {
    for (const char *method : {"stream", "window"}) {
        SCOPED_TRACE(method);
        compressed_file_gives_the_same_frames(GetParam(), method);
    }
}

void compressed_file_gives_the_same_frames(const SetCase &c, const std::string &method) {
    ScratchDir dir;
    make_pictures(c, dir);
    std::vector<std::string> args = {kSet,    "-o",         "set.c", "--header",
                                     "set.h", "--compress", method};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run_program(args, dir.path().string());
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> labels;
    for (const auto &name : c.names)
        labels.push_back(name.first);
    const std::string text = read_text(dir / "set.c");
    // The changes read as the documented format says, from step 0's frame round the loop,
    // give every step's frame.
    if (!c.steps.empty()) {
        const StreamsRead read = streams_of_file(text, "set", "changes", "step_at", "step_count");
        ASSERT_EQ(read.at.size(), c.steps.size() + 1);
        const auto frame_of = [&](std::size_t step) {
            return frame_of_pattern(c, c.frames[c.steps[step].first]);
        };
        Bytes screen = frame_of(0);
        for (std::size_t k = 1; k <= c.steps.size(); ++k) {
            const std::size_t i = k % c.steps.size();
            const Bytes stream(read.bytes.begin() + static_cast<long>(read.at[i]),
                               read.bytes.begin() + static_cast<long>(read.at[i + 1]));
            const auto next = doc_apply(stream, screen);
            ASSERT_TRUE(next.has_value()) << "step " << i << "'s changes are damaged";
            screen = *next;
            EXPECT_TRUE(screen == frame_of(i)) << "step " << i;
        }
    }
    // The frames drawn whole: window streams (kind 3) or, where the window would not make one
    // smaller, stored (kind 0), read as the documented format says; streams (kind 1) or stored
    // for the stream.
    const StreamsRead whole = streams_of_file(text, "set", "packed", "frame_at", "frame_count");
    ASSERT_EQ(whole.at.size(), c.frames.size() + 1);
    EXPECT_EQ(whole.at.back(), whole.bytes.size());
    bool windowed = false;
    for (std::size_t f = 0; f < c.frames.size(); ++f) {
        const Bytes stream(whole.bytes.begin() + static_cast<long>(whole.at[f]),
                           whole.bytes.begin() + static_cast<long>(whole.at[f + 1]));
        const bool drawn_whole = c.steps.empty() || c.steps.front().first == f;
        ASSERT_EQ(stream.empty(), !drawn_whole) << "frame " << f;
        if (stream.empty()) continue;
        const Bytes raw = frame_of_pattern(c, c.frames[f]);
        ASSERT_GE(stream.size(), 4u);
        if (stream[0] == 0x10) {
            EXPECT_TRUE(Bytes(stream.begin() + 4, stream.end()) == raw) << "frame " << f;
        } else if (method == "window") {
            ASSERT_EQ(stream[0], 0x13) << "frame " << f;
            windowed = true;
            EXPECT_TRUE(doc_window(stream) == raw) << "frame " << f;
        } else {
            EXPECT_EQ(stream[0], 0x11) << "frame " << f;
        }
    }
    const Held h = compile_and_run(dir, !c.steps.empty(), labels, true);
    ASSERT_EQ(h.frames.size(), c.frames.size());
    for (std::size_t f = 0; f < c.frames.size(); ++f)
        EXPECT_EQ(h.frames[f], frame_of_pattern(c, c.frames[f])) << "frame " << f;
    EXPECT_EQ(h.steps, c.steps);
    EXPECT_EQ(h.names, (std::map<std::string, std::size_t>(c.names.begin(), c.names.end())));
    const auto defined = [&](const std::string &what) {
        std::smatch m;
        if (!std::regex_search(text, m, std::regex("#define set_" + what + " ([0-9]+)\n")))
            return std::string("none");
        return m[1].str();
    };
    const std::size_t sources = c.steps.empty() ? c.names.size() : c.steps.size();
    EXPECT_EQ(
        r.out,
        "set.c: " + std::to_string(sources) + " frames, " + std::to_string(c.frames.size()) +
            " distinct, " + std::to_string(h.bytes) +
            " bytes, compressed (format 1): " + std::to_string(c.frames.size() * h.frame_bytes) +
            " of frames raw, " + defined("packed_bytes") + " packed, " +
            (c.steps.empty() ? "0" : defined("changes_bytes")) + " of changes, " +
            std::to_string((windowed ? pack::kWindowDecoderFlashBytes : pack::kDecoderFlashBytes) +
                           (c.steps.empty() ? 0 : pack::kChangesFlashBytes)) +
            " decoder\n");
    EXPECT_EQ(text.substr(0, text.find('\n')), "/* glimtor-set V 1.0: " + c.layout + " layout, " +
                                                   opening_words(c) + ", compressed");
    const std::string header = read_text(dir / "set.h");
    EXPECT_NE(header.find(windowed ? "the window stream (format 1)" : "the stream (format 1)"),
              std::string::npos)
        << header;
    // The decoder comes with its window exactly where a frame needs it.
    EXPECT_EQ(header.find("#define GLIMTOR_UNPACK_WINDOW 1") != std::string::npos, windowed)
        << header;
    EXPECT_EQ(header.find("(format 1, kind 2)") != std::string::npos, !c.steps.empty()) << header;
#ifdef GLIMTOR_VIEW_EXE
    for (std::size_t f = 0; f < c.frames.size(); ++f) {
        const auto v = run_program({kView, "--frame", std::to_string(f), "set.c", "frame.pbm"},
                                   dir.path().string());
        ASSERT_EQ(v.status, 0) << v.err;
        EXPECT_EQ(wrong_pixels(c, read_file(dir / "frame.pbm"), c.frames[f]), 0u) << "frame " << f;
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Table, Sets, testing::ValuesIn(set_cases()), ByName());

// Every case's file, raw, as streams and as window streams, and each with --progmem, on its own
// as pedantic C99 for every compiler of the firmware; the header first, so that a definition the
// header does not declare alike is an error, and clang's -Wmissing-variable-declarations makes one
// it does not declare at all an error too. Every array the header declares is linked, so it must be
// defined. All the headers are one C++ file too, the window sets' first.
TEST(SetsCompile, EveryFileIsPedanticC99ForEveryCompilerAndItsHeaderMatches) {
    REQUIRE_PROGRAMS("clang", "avr-gcc", "arm-none-eabi-gcc", "g++");
    ScratchDir dir;
    std::vector<std::string> sources;
    std::string cpp;
    std::size_t n = 0;
    for (const SetCase &c : set_cases())
        for (int variant = 0; variant < 6; ++variant) {
            const bool progmem = variant & 1;
            const char *compress[] = {nullptr, "stream", "window"};
            const std::string folder = "case" + std::to_string(n), name = "s" + std::to_string(n);
            ++n;
            fs::create_directories(dir / folder);
            ScratchDir pictures;
            make_pictures(c, pictures);
            std::vector<std::string> args = {kSet, "-o", dir / (folder + "/" + name + ".c"),
                                             "--header", dir / (folder + "/" + name + ".h")};
            if (progmem) args.push_back("--progmem");
            if (const char *method = compress[variant / 2])
                args.insert(args.end(), {"--compress", method});
            args.insert(args.end(), c.args.begin(), c.args.end());
            const auto r = run_program(args, pictures.path().string());
            ASSERT_EQ(r.status, 0) << c.name << "\n" << r.err;
            sources.push_back(folder + "/" + name + ".c");
            // A window set's header first: the decoder it asks for reads the streams too.
            const std::string include = "#include \"" + folder + "/" + name + ".h\"\n";
            cpp = variant / 2 == 2 ? include + cpp : cpp + include;
        }
    const std::vector<std::vector<std::string>> compilers = {
        {GLIMTOR_C_COMPILER},
        {find_program("clang"), "-Wmissing-variable-declarations"},
        {find_program("avr-gcc"), "-mmcu=atmega328p"},
        {find_program("arm-none-eabi-gcc"), "-mcpu=cortex-m3", "-mthumb"}};
    for (const auto &compiler : compilers)
        for (const std::string &source : sources) {
            auto args = compiler;
            const std::string header = source.substr(0, source.size() - 1) + "h";
            args.insert(args.end(), {"-std=c99", "-Wall", "-Wextra", "-pedantic", "-Werror", "-I",
                                     kSourceDir + "/include", "-include", header, "-c", source,
                                     "-o", source + ".o"});
            const auto r = run_program(args, dir.path().string());
            EXPECT_EQ(r.status, 0) << compiler[0] << " " << source << "\n" << r.err;
        }
    write_file(dir / "headers.cpp", {cpp.begin(), cpp.end()});
    const auto r =
        run_program({find_program("g++"), "-std=c++17", "-Wall", "-Wextra", "-pedantic", "-Werror",
                     "-I", kSourceDir + "/include", "-fsyntax-only", "headers.cpp"},
                    dir.path().string());
    EXPECT_EQ(r.status, 0) << r.err;
}

// sRGB and CIE L*, from their definitions.
double linear_of(unsigned level) {
    const double c = level / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double lstar_of(double y) {
    return y > 216.0 / 24389 ? 116 * std::cbrt(y) - 16 : y * 24389 / 27;
}

// A grey layout's frames hold each pixel's level: a picture of every grey, toned without
// dithering, gives for each pixel the level of equal L* steps nearest its lightness, written as
// its ink (0 white, the largest black; --ink 0 the reverse) in the documented bit order, each
// distinct frame once.
TEST(SetsGrey, FramesHoldTheNearestLevelOfEachGrey) {
    constexpr std::size_t kW = 37, kH = 4; // an odd width: grey4's last byte half padding
    const auto grey = [](int n) {
        return [n](std::size_t x, std::size_t y) {
            const unsigned v = static_cast<unsigned>((x * 7 + y * 61) % 256);
            return n == 0 ? v : 255 - v;
        };
    };
    for (const auto &[layout, bits, ink] : std::vector<std::tuple<std::string, unsigned, bool>>{
             {"grey2", 2, true}, {"grey4", 4, false}, {"grey4", 4, true}}) {
        SCOPED_TRACE(layout + (ink ? " ink 1" : " ink 0"));
        ScratchDir dir;
        for (int n = 0; n < 2; ++n) {
            std::string pgm = "P5\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n255\n";
            for (std::size_t y = 0; y < kH; ++y)
                for (std::size_t x = 0; x < kW; ++x)
                    pgm += static_cast<char>(grey(n)(x, y));
            write_file(dir / ("g" + std::to_string(n) + ".pgm"), {pgm.begin(), pgm.end()});
        }
        const auto r =
            run_program({kSet, "-o", "set.c", "--header", "set.h", "--layout", layout, "--ink",
                         ink ? "1" : "0", "--size", std::to_string(kW) + "x" + std::to_string(kH),
                         "--delay", "10", "g0.pgm", "g1.pgm", "g0.pgm"},
                        dir.path().string());
        ASSERT_EQ(r.status, 0) << r.err;
        const Held h = compile_and_run(dir, true);
        ASSERT_EQ(h.frames.size(), 2u);
        const unsigned top = (1u << bits) - 1;
        std::vector<unsigned> seen(top + 1, 0);
        for (int n = 0; n < 2; ++n) {
            const std::size_t row = (kW * bits + 7) / 8;
            Bytes expected(row * kH, 0);
            for (std::size_t y = 0; y < kH; ++y)
                for (std::size_t x = 0; x < kW; ++x) {
                    const double l = lstar_of(linear_of(grey(n)(x, y)));
                    const auto k = static_cast<unsigned>(std::lround(l / 100 * top)); // 0 black
                    const unsigned v = ink ? top - k : k;
                    ++seen[v];
                    expected[y * row + x * bits / 8] |=
                        static_cast<std::uint8_t>(v << (8 - bits - x * bits % 8));
                }
            EXPECT_EQ(h.frames[static_cast<std::size_t>(n)], expected) << "frame " << n;
        }
        for (unsigned v = 0; v <= top; ++v)
            EXPECT_GT(seen[v], 0u) << "no pixel of value " << v;
    }
}

// The header's #define lines are the file's, and it declares an array for each one the file
// defines, with the same type and size.
TEST(SetsCompile, HeaderDeclaresWhatTheFileDefines) {
    for (const SetCase &c : set_cases())
        for (const char *method : {"none", "stream", "window"}) {
            SCOPED_TRACE(c.name + " " + method);
            const bool compress = std::string(method) != "none";
            ScratchDir dir;
            make_pictures(c, dir);
            std::vector<std::string> args = {kSet, "-o", "set.c", "--header", "set.h", "--progmem"};
            args.insert(args.end(), {"--compress", method});
            args.insert(args.end(), c.args.begin(), c.args.end());
            ASSERT_EQ(run_program(args, dir.path().string()).status, 0);
            const auto lines = [&](const std::string &file, const std::regex &re,
                                   bool declaration) {
                std::vector<std::string> found;
                std::istringstream in(read_text(dir / file));
                for (std::string line; std::getline(in, line);) {
                    std::smatch m;
                    if (!std::regex_match(line, m, re)) continue;
                    found.push_back(declaration ? m[1].str() : m[0].str());
                }
                std::sort(found.begin(), found.end());
                return found;
            };
            const std::regex define("#define set_[a-z0-9_]+ [0-9]+");
            EXPECT_EQ(lines("set.c", define, false), lines("set.h", define, false));
            EXPECT_FALSE(lines("set.c", define, false).empty());
            const std::regex defined(
                "(const [a-z0-9_ ]+ set_[a-z_]+(\\[set_[a-z_]+( \\+ 1)?\\])+ PROGMEM) = \\{");
            const std::regex declared(
                "extern (const [a-z0-9_ ]+ set_[a-z_]+(\\[set_[a-z_]+( \\+ 1)?\\])+ PROGMEM);");
            EXPECT_EQ(lines("set.c", defined, true), lines("set.h", declared, true));
            EXPECT_EQ(lines("set.c", defined, true).size(),
                      (c.steps.empty() ? 1u : 3u) + (compress ? 1u + 2 * !c.steps.empty() : 0u));
        }
}

// The lines of the first fenced `sh` block after `heading` (a heading line, or the document's
// title) in a document of the source tree, but those that contain `leave`.
std::vector<std::string> documented_commands(const std::string &document,
                                             const std::string &heading, const std::string &leave) {
    const std::string text = read_text(kSourceDir + "/" + document);
    const auto section = text.find(heading + "\n");
    EXPECT_NE(section, std::string::npos) << heading << " in " << document;
    std::vector<std::string> lines;
    if (section == std::string::npos) return lines;
    const auto start = text.find("```sh\n", section) + 6;
    std::istringstream block(text.substr(start, text.find("```", start) - start));
    for (std::string line; std::getline(block, line);)
        if (leave.empty() || line.find(leave) == std::string::npos) lines.push_back(line);
    return lines;
}

// The README's glimtor-set examples and docs/set.md's first ones, run by bash as written in a
// folder of the pictures they name (BMPs and a GIF under those names, as glimtor-prep tells a
// format by its bytes): each writes its file, whose #defines give the steps, the loops and the
// pictures' names, and whose every frame glimtor-view draws as the picture it came from. (The
// three-colour line is set_planes_test's.)
TEST(SetsDocs, TheDocumentedCommandsRunAsWritten) {
    ScratchDir dir;
    const std::map<std::string, int> pictures = {{"frames/frame1.png", 1}, {"frames/frame2.png", 2},
                                                 {"frames/frame3.png", 1}, {"wifi.png", 3},
                                                 {"battery.png", 4},       {"bell.png", 5}};
    for (const auto &[file, n] : pictures) {
        const bool frame = file.rfind("frames/", 0) == 0;
        SetCase c{.width = frame ? kWidth : 16, .height = frame ? kHeight : 16};
        c.files = {{file, n}};
        make_pictures(c, dir);
    }
    GifSpec gif{kWidth, kHeight, {kWhite, kBlack}, 2, {}}; // a count of 2: three loops
    for (const auto &[n, cs] : std::vector<std::pair<int, unsigned>>{{1, 10}, {2, 20}}) {
        GifFrameSpec f{.width = kWidth, .height = kHeight, .delay = cs};
        for (std::size_t y = 0; y < kHeight; ++y)
            for (std::size_t x = 0; x < kWidth; ++x)
                f.pixels.push_back(pattern(n)(x, y) ? 1 : 0);
        gif.frames.push_back(f);
    }
    write_file(dir / "walk.gif", make_gif(gif));
    SetCase sheet{.width = 16, .height = 16};
    sheet.sheet = {"sheet.png", 16, 16, 3, {6, 0, 7}};
    make_pictures(sheet, dir);

    std::vector<std::string> commands =
        documented_commands("README.md", "\n## glimtor-set", "--palette");
    const auto more =
        documented_commands("docs/set.md", "# Many pictures, one file: glimtor-set", "");
    commands.insert(commands.end(), more.begin(), more.end());
    ASSERT_EQ(commands.size(), 6u);
    const std::string path = fs::path(kSet).parent_path().string() + ":/usr/bin:/bin";
    for (const std::string &command : commands) {
        SCOPED_TRACE(command);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(command, m, std::regex(" -o ([a-z]+)\\.c ")));
        const std::string name = m[1];
        SetCase c{.name = name};
        if (name == "boot") {
            c.width = kWidth, c.height = kHeight;
            c.frames = {1, 2};
            c.steps = {{0, 80}, {1, 80}, {0, 80}};
        } else if (name == "walk") {
            c.width = kWidth, c.height = kHeight;
            c.frames = {1, 2};
            c.steps = {{0, 100}, {1, 200}};
            c.loops = 3;
        } else if (name == "icons") {
            c.layout = "xbm";
            std::istringstream words(command);
            for (std::string w; words >> w;)
                if (w.size() > 4 && w.substr(w.size() - 4) == ".png") {
                    c.names.emplace_back(w.substr(0, w.size() - 4), c.frames.size());
                    c.frames.push_back(pictures.at(w));
                }
        } else if (name == "sprites") {
            c.frames = {6, 7};
            c.names = {{"0_0", 0}, {"0_2", 1}};
        } else {
            FAIL() << "a command the test does not know";
        }
        const auto r = run_program({"/usr/bin/env", "PATH=" + path, "bash", "-e", "-c", command},
                                   dir.path().string());
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string text = read_text(dir / (name + ".c"));
        const std::string opening =
            "/* glimtor-set V 1.0: " + c.layout + " layout, " + opening_words(c) + "\n";
        EXPECT_EQ(text.substr(0, opening.size()), opening);
        const auto defines = [&](const std::string &what, std::size_t value) {
            EXPECT_NE(
                text.find("#define " + name + "_" + what + " " + std::to_string(value) + "\n"),
                std::string::npos)
                << what << " " << value;
        };
        defines("frame_count", c.frames.size());
        for (const auto &[label, frame] : c.names)
            defines(label, frame);
        if (!c.steps.empty()) {
            defines("step_count", c.steps.size());
            defines("loops", c.loops);
            std::vector<std::size_t> frames, ms;
            for (const auto &[frame, time] : c.steps) {
                frames.push_back(frame);
                ms.push_back(time);
            }
            EXPECT_EQ(values_in(text, name + "_step_frame[" + name + "_step_count]"), frames);
            EXPECT_EQ(values_in(text, name + "_step_ms[" + name + "_step_count]"), ms);
        }
        EXPECT_EQ(text.find("PROGMEM = {") != std::string::npos,
                  command.find("--progmem") != std::string::npos);
        EXPECT_EQ(fs::exists(dir / (name + ".h")), command.find("--header") != std::string::npos);
#ifdef GLIMTOR_VIEW_EXE
        for (std::size_t f = 0; f < c.frames.size(); ++f) {
            const auto v = run_program({kView, "--frame", std::to_string(f), name + ".c", "f.pbm"},
                                       dir.path().string());
            ASSERT_EQ(v.status, 0) << v.err;
            EXPECT_EQ(wrong_pixels(c, read_file(dir / "f.pbm"), c.frames[f]), 0u) << "frame " << f;
        }
#endif
        for (const char *written : {".c", ".h"})
            fs::remove(dir / (name + written));
    }
}

// The u8g2 loop of docs/set.md's "Playing it", compiled as the document gives it with a clock
// and a display of the test's own (sending a frame takes 24 ms, as over I2C at 400 kHz) on a
// GIF's set of two loops: the frames go out in the steps' order, and from each frame sent to
// the next is the step's time, within 1 ms. The loop as it was, waiting each step's time after
// sending, makes every step 24 ms longer, and fails.
TEST(SetsPlay, DocumentedLoopKeepsEachStepsTime) {
    const std::string doc = read_text(kSourceDir + "/docs/set.md");
    const auto section = doc.find("\n## Playing it\n");
    ASSERT_NE(section, std::string::npos);
    const auto start = doc.find("```c\n", section) + 5;
    const std::string block = doc.substr(start, doc.find("```\n", start) - start);
    const std::string include = "#include \"boot.h\"\n";
    ASSERT_EQ(block.rfind(include, 0), 0u) << block;

    ScratchDir dir;
    const std::vector<unsigned> cs = {5, 12, 30, 7}; // 50, 120, 300 and 70 ms
    const std::vector<int> picture = {1, 2, 1, 3};   // a frame shown again
    GifSpec gif{8, 8, {kWhite, kBlack}, 1, {}};      // a count of 1: two loops
    for (std::size_t i = 0; i < cs.size(); ++i) {
        GifFrameSpec f{.width = 8, .height = 8, .delay = cs[i]};
        for (std::size_t y = 0; y < 8; ++y)
            for (std::size_t x = 0; x < 8; ++x)
                f.pixels.push_back(pattern(picture[i])(x, y) ? 1 : 0);
        gif.frames.push_back(f);
    }
    write_file(dir / "boot.gif", make_gif(gif));
    must({kSet, "--layout", "xbm", "--size", "8x8", "-o", dir / "boot.c", "--header",
          dir / "boot.h", dir / "boot.gif"});

    const std::string harness =
        "#include <stdio.h>\n" + include +
        "static unsigned long now_us; /* the clock, which each look at it moves on */\n"
        "static long shown = -1;\n"
        "static unsigned long millis(void) {\n"
        "    now_us += 50;\n"
        "    return now_us / 1000;\n"
        "}\n"
        "static void delay(unsigned long ms) {\n"
        "    now_us += ms * 1000;\n"
        "}\n"
        "static void clear_buffer(void) {\n"
        "    shown = -1;\n"
        "}\n"
        "static void draw_xbmp(int x, int y, int w, int h, const unsigned char *bits) {\n"
        "    if (x == 0 && y == 0 && w == boot_width && h == boot_height)\n"
        "        shown = (long)((bits - boot_frames[0]) / boot_frame_bytes);\n"
        "}\n"
        "static void send_buffer(void) {\n"
        "    now_us += 24000;\n"
        "    printf(\"%ld %lu\\n\", shown, now_us);\n"
        "}\n"
        "static const struct {\n"
        "    void (*clearBuffer)(void);\n"
        "    void (*drawXBMP)(int, int, int, int, const unsigned char *);\n"
        "    void (*sendBuffer)(void);\n"
        "} u8g2 = {clear_buffer, draw_xbmp, send_buffer};\n";
    // Each frame sent, and when its transfer ended (ms).
    const auto play = [&](const std::string &loop, const std::string &name) {
        const std::string text = harness + loop.substr(include.size()) +
                                 "int main(void) {\n    (void)delay;\n    (void)millis;\n    "
                                 "play();\n    return 0;\n}\n";
        write_file(dir / (name + ".c"), {text.begin(), text.end()});
        std::vector<std::pair<long, double>> sent;
        if (must({GLIMTOR_C_COMPILER, "-std=c99", "-Wall", "-Wextra", "-Werror", "-o", dir / name,
                  dir / (name + ".c"), dir / "boot.c"})
                .status != 0)
            return sent;
        std::istringstream out(must({dir / name}).out);
        long frame;
        unsigned long us;
        while (out >> frame >> us)
            sent.emplace_back(frame, static_cast<double>(us) / 1000);
        return sent;
    };
    const std::vector<long> frames = {0, 1, 0, 2};
    const auto keeps_time = [&](const std::vector<std::pair<long, double>> &sent) {
        if (sent.size() != 2 * frames.size())
            return testing::AssertionFailure() << sent.size() << " frames sent";
        for (std::size_t k = 0; k < sent.size(); ++k) {
            if (sent[k].first != frames[k % frames.size()])
                return testing::AssertionFailure() << "step " << k << " sent " << sent[k].first;
            const double lasted = k + 1 < sent.size() ? sent[k + 1].second - sent[k].second
                                                      : cs[k % cs.size()] * 10.0;
            if (std::abs(lasted - cs[k % cs.size()] * 10.0) > 1)
                return testing::AssertionFailure()
                       << "step " << k << " lasted " << lasted << " ms, not "
                       << cs[k % cs.size()] * 10 << " ms";
        }
        return testing::AssertionSuccess();
    };
    EXPECT_TRUE(keeps_time(play(block, "documented")));

    std::string delayed = block;
    for (const auto &[from, to] : std::vector<std::pair<std::string, std::string>>{
             {"    unsigned long step_end = millis();\n", ""},
             {"            step_end += boot_step_ms[i];\n"
              "            while ((long)(millis() - step_end) < 0) {\n"
              "            }\n",
              "            delay(boot_step_ms[i]);\n"}}) {
        const auto at = delayed.find(from);
        ASSERT_NE(at, std::string::npos) << from << "not in\n" << block;
        delayed.replace(at, from.size(), to);
    }
    const auto late = keeps_time(play(delayed, "delayed"));
    EXPECT_FALSE(late);
    EXPECT_NE(std::string(late.message()).find("lasted"), std::string::npos) << late.message();
}

// On an ATmega328P every array of a --progmem set is in flash, none in RAM, with the frames'
// bytes.
TEST(SetsOnAvr, ProgmemArraysAreInFlash) {
    REQUIRE_PROGRAMS("avr-gcc", "avr-nm", "avr-size", "avr-objcopy");
    ScratchDir dir;
    const SetCase c = set_cases()[1]; // an animation: frames and both step tables
    make_pictures(c, dir);
    std::vector<std::string> args = {kSet, "-o", "set.c", "--header", "set.h", "--progmem"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_EQ(run_program(args, dir.path().string()).status, 0);
    const std::string main_c = "#include <avr/io.h>\n#include \"set.h\"\nint main(void) {\n"
                               "    PORTB = pgm_read_byte(&set_frames[1][set_frame_bytes - 1]);\n"
                               "    PORTB = pgm_read_byte(&set_step_frame[set_step_count - 1]);\n"
                               "    PORTB = pgm_read_byte(&set_step_ms[set_step_count - 1]);\n"
                               "    for (;;) {\n    }\n}\n";
    write_file(dir / "main.c", {main_c.begin(), main_c.end()});
    const auto cc =
        run_program({find_program("avr-gcc"), "-mmcu=atmega328p", "-Os", "-std=c99", "-Wall",
                     "-Wextra", "-pedantic", "-Werror", "main.c", "set.c", "-o", "fw.elf"},
                    dir.path().string());
    ASSERT_EQ(cc.status, 0) << cc.err;
    const auto size = run_program({find_program("avr-size"), "-A", "fw.elf"}, dir.path().string());
    unsigned long ram = 0;
    for (const char *section : {".data", ".bss"}) {
        std::smatch m;
        if (std::regex_search(size.out, m, std::regex(std::string("\\") + section + " +([0-9]+)")))
            ram += std::stoul(m[1]);
    }
    EXPECT_LT(ram, 16u) << "an array is in RAM:\n" << size.out;
    run_program({find_program("avr-objcopy"), "-O", "binary", "-j", ".text", "fw.elf", "flash.bin"},
                dir.path().string());
    const auto flash = read_file(dir / "flash.bin");
    const auto nm = run_program({find_program("avr-nm"), "-S", "fw.elf"}, dir.path().string()).out;
    const auto at = [&](const std::string &symbol) {
        std::smatch m;
        EXPECT_TRUE(std::regex_search(
            nm, m, std::regex("([0-9a-f]+) ([0-9a-f]+) [A-Za-z] " + symbol + "\n")))
            << symbol << " missing\n"
            << nm;
        const auto address = std::stoul(m[1], nullptr, 16), length = std::stoul(m[2], nullptr, 16);
        EXPECT_LE(address + length, flash.size()) << symbol << " is not in flash";
        return Bytes(flash.begin() + static_cast<long>(address),
                     flash.begin() + static_cast<long>(std::min(address + length, flash.size())));
    };
    Bytes frames;
    for (int p : c.frames) {
        const Bytes bytes = layout_bytes_of(c.layout, pattern(p), c.width, c.height);
        frames.insert(frames.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(at("set_frames"), frames);
    EXPECT_EQ(at("set_step_frame"), (Bytes{0, 1, 0, 0, 1}));
    EXPECT_EQ(at("set_step_ms"), (Bytes{40, 40, 40, 40, 40}));
}

// A ball that moves across a 128 x 64 screen, frame by frame, then back: what differences save.
Dark moving_ball(int n) {
    return [n](std::size_t x, std::size_t y) {
        const long cx = 12 + 8 * (n < 12 ? n : 23 - n), cy = 32;
        const long dx = static_cast<long>(x) - cx, dy = static_cast<long>(y) - cy;
        return dx * dx + dy * dy < 100 || y == 63;
    };
}

std::vector<std::string> write_ball(const ScratchDir &dir, int frames) {
    std::vector<std::string> names;
    for (int f = 0; f < frames; ++f) {
        names.push_back("b" + std::to_string(100 + f) + ".bmp");
        write_file(dir / names.back(), make_sized_bmp(128, 64, moving_ball(f % 24)));
    }
    return names;
}

// --compress auto compresses when the streams and the decoder take less flash than the raw
// frames, and says so; otherwise it leaves the set raw and says why.
TEST(SetsCompress, AutoPaysOnlyWhenTheDecoderIsCovered) {
    ScratchDir dir;
    write_file(dir / "a.bmp", make_sized_bmp(16, 16, pattern(1)));
    write_file(dir / "b.bmp", make_sized_bmp(16, 16, pattern(2)));
    auto r = run_program(
        {kSet, "-o", "icons.c", "--compress", "auto", "--size", "16x16", "a.bmp", "b.bmp"},
        dir.path().string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::regex_match(r.out, std::regex("icons\\.c: 2 frames, 2 distinct, 64 bytes, not "
                                                   "compressed: [0-9]+ compressed, " +
                                                   std::to_string(pack::kDecoderFlashBytes) +
                                                   " decoder, which does not pay\n")))
        << r.out;
    EXPECT_NE(read_text(dir / "icons.c").find("icons_frames["), std::string::npos);

    std::vector<std::string> args = {kSet, "-o", "ball.c", "--compress", "auto", "--delay", "40"};
    for (const std::string &name : write_ball(dir, 24))
        args.push_back(name);
    r = run_program(args, dir.path().string());
    ASSERT_EQ(r.status, 0) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        r.out, m,
        std::regex("ball\\.c: 24 frames, 12 distinct, ([0-9]+) bytes, compressed \\(format 1\\): "
                   "12288 of frames raw, ([0-9]+) packed, ([0-9]+) of changes, " +
                   std::to_string(pack::kDecoderFlashBytes + pack::kChangesFlashBytes) +
                   " decoder\n")))
        << r.out;
    // The changes of a small ball that moves are a small part of the frames they stand for.
    EXPECT_LE(std::stoul(m[3]) * 100, 15u * 12288) << r.out;
    EXPECT_EQ(read_text(dir / "ball.c").find("ball_frames["), std::string::npos);
}

// --budget counts every array of a compressed set: the streams, the changes, their tables and
// the steps, the bytes the console line gives (which the compiled file's sizeof sums confirm in
// the table above).
TEST(SetsCompress, BudgetCountsEveryArray) {
    ScratchDir dir;
    std::vector<std::string> args = {kSet, "-o", "set.c", "--compress", "stream", "--delay", "40"};
    for (const std::string &name : write_ball(dir, 6))
        args.push_back(name);
    const auto r = run_program(args, dir.path().string());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = r.out.substr(r.out.find(" distinct, ") + 11);
    const unsigned long n = std::stoul(bytes);
    fs::remove(dir / "set.c");
    args.insert(args.begin() + 1, {"--budget", std::to_string(n - 1)});
    const auto over = run_program(args, dir.path().string());
    EXPECT_EQ(over.status, 1);
    EXPECT_EQ(over.err, "glimtor-set: set.c: " + std::to_string(n) +
                            " bytes, more than the budget of " + std::to_string(n - 1) + "\n");
    EXPECT_FALSE(fs::exists(dir / "set.c"));
    args[2] = std::to_string(n);
    EXPECT_EQ(run_program(args, dir.path().string()).status, 0);
}

#ifdef GLIMTOR_VIEW_EXE
// glimtor-view refuses a compressed set whose streams, changes or tables are damaged, in one
// line, rather than drawing what the decoder did not give.
TEST(SetsCompress, GlimtorViewRefusesDamage) {
    ScratchDir dir;
    std::vector<std::string> args = {kSet, "-o", "good.c", "--compress", "stream", "--delay", "40"};
    for (const std::string &name : write_ball(dir, 24))
        args.push_back(name);
    ASSERT_EQ(run_program(args, dir.path().string()).status, 0);
    const std::string good = read_text(dir / "good.c");
    ASSERT_EQ(run_program({kView, "--frame", "11", "good.c", "f.pbm"}, dir.path().string()).status,
              0);
    struct Damage {
        std::string what, from, to, error;
    };
    const std::vector<Damage> table = {
        {"a change stream of version 2", "good_changes[good_changes_bytes] = {\n0x12",
         "good_changes[good_changes_bytes] = {\n0x22",
         "step 0's changes are damaged: they do not fit the frame's 1024 bytes"},
        {"a frame's stream made changes", "good_packed[good_packed_bytes] = {\n0x11",
         "good_packed[good_packed_bytes] = {\n0x12",
         "frame 0's stream is damaged: it does not give the frame's 1024 bytes"},
        {"a table that does not start at 0", "good_step_at[good_step_count + 1] = {\n0,",
         "good_step_at[good_step_count + 1] = {\n1,", "good_step_at is not 25 places from 0 to "},
        {"two steps' frames swapped", "good_step_frame[good_step_count] = {\n0,1,2,",
         "good_step_frame[good_step_count] = {\n0,2,1,", "step 21's changes do not give frame 2"},
    };
    for (const Damage &d : table) {
        SCOPED_TRACE(d.what);
        const std::size_t at = good.find(d.from);
        ASSERT_NE(at, std::string::npos) << d.from;
        const std::string bad = good.substr(0, at) + d.to + good.substr(at + d.from.size());
        write_file(dir / "bad.c", {bad.begin(), bad.end()});
        const auto r = run_program({kView, "--frame", "1", "bad.c", "f.pbm"}, dir.path().string());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("glimtor-view: bad.c: " + d.error, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}
#endif

// glimtor-view plays a compressed animation whose frames end inside a block of its check: a ball
// that moves and comes back, on a 150 x 45 screen, gives every frame as drawn; a step claimed
// as a frame its changes do not give is refused, even a step that changes nothing (the ball
// resting, claimed as the frame before).
TEST(SetsCompress, GlimtorViewPlaysAnOddSizedAnimation) {
    constexpr std::size_t kW = 150, kH = 45;
    for (const char *layout : {"pages", "rows"}) {
        SCOPED_TRACE(layout);
        ScratchDir dir;
        std::vector<std::string> args = {kSet,      "-o",    "ball.c",   "--compress", "stream",
                                         "--delay", "40",    "--layout", layout,       "--size",
                                         "150x45",  "--fit", "none"};
        for (int f = 0; f < 24; ++f) {
            args.push_back("b" + std::to_string(100 + f) + ".bmp");
            write_file(dir / args.back(), make_sized_bmp(kW, kH, moving_ball(f)));
        }
        ASSERT_EQ(run_program(args, dir.path().string()).status, 0);
        const std::string head = "P4\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n";
        for (int f = 0; f < 12; ++f) {
            const auto r = run_program({kView, "--frame", std::to_string(f), "ball.c", "f.pbm"},
                                       dir.path().string());
            ASSERT_EQ(r.status, 0) << r.err;
            const Bytes pbm = read_file(dir / "f.pbm");
            ASSERT_EQ(pbm.size(), head.size() + (kW + 7) / 8 * kH);
            ASSERT_EQ(std::string(pbm.begin(), pbm.begin() + static_cast<long>(head.size())), head);
            std::size_t wrong = 0;
            for (std::size_t y = 0; y < kH; ++y)
                for (std::size_t x = 0; x < kW; ++x)
                    wrong += (pbm[head.size() + y * ((kW + 7) / 8) + x / 8] >> (7 - x % 8) & 1) !=
                             moving_ball(f)(x, y);
            EXPECT_EQ(wrong, 0u) << "frame " << f;
        }
        const std::string good = read_text(dir / "ball.c");
        const std::string resting = "9,10,11,11,10,9,", claimed = "9,10,11,10,10,9,";
        const std::size_t at = good.find(resting);
        ASSERT_NE(at, std::string::npos) << good;
        const std::string bad = good.substr(0, at) + claimed + good.substr(at + resting.size());
        write_file(dir / "bad.c", {bad.begin(), bad.end()});
        const auto r = run_program({kView, "--frame", "1", "bad.c", "f.pbm"}, dir.path().string());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "glimtor-view: bad.c: step 12's changes do not give frame 10\n");
    }
}

// On an ATmega328P every array of a --progmem compressed set is in flash, and a firmware that
// plays it through glimtor_unpack.h, reading flash, gets every frame: it sums each frame's
// bytes, which the test compares with the sums of the frames' own bytes.
TEST(SetsOnAvr, CompressedProgmemArraysAreInFlash) {
    REQUIRE_PROGRAMS("avr-gcc", "avr-size");
    ScratchDir dir;
    std::vector<std::string> args = {kSet,        "-o",         "set.c",  "--header", "set.h",
                                     "--progmem", "--compress", "stream", "--delay",  "40"};
    for (const std::string &name : write_ball(dir, 8))
        args.push_back(name);
    ASSERT_EQ(run_program(args, dir.path().string()).status, 0);
    const std::string main_c =
        "#include <avr/io.h>\n#include \"set.h\"\nint main(void) {\n"
        "    struct glimtor_unpack u;\n    uint32_t offset, count;\n    uint16_t i;\n"
        "    glimtor_unpack_begin(&u, set_packed, pgm_read_word(&set_frame_at[1]));\n"
        "    for (i = 0; i < set_frame_bytes; ++i) PORTB = glimtor_unpack_next(&u);\n"
        "    for (i = 0; i < set_step_count; ++i) {\n"
        "        const uint16_t at = pgm_read_word(&set_step_at[i]);\n"
        "        glimtor_unpack_begin(&u, set_changes + at, pgm_read_word(&set_step_at[i + 1]) - "
        "at);\n"
        "        while (glimtor_unpack_change(&u, &offset, &count))\n"
        "            while (count--) PORTB = glimtor_unpack_next(&u);\n"
        "    }\n"
        "    PORTC = (uint8_t)glimtor_unpack_failed(&u);\n    for (;;) {\n    }\n}\n";
    write_file(dir / "main.c", {main_c.begin(), main_c.end()});
    const auto cc = run_program({find_program("avr-gcc"), "-mmcu=atmega328p", "-Os", "-std=c99",
                                 "-Wall", "-Wextra", "-pedantic", "-Werror", "-I",
                                 kSourceDir + "/include", "main.c", "set.c", "-o", "fw.elf"},
                                dir.path().string());
    ASSERT_EQ(cc.status, 0) << cc.err;
    const auto size = run_program({find_program("avr-size"), "-A", "fw.elf"}, dir.path().string());
    unsigned long ram = 0, text = 0;
    for (const char *section : {".data", ".bss"}) {
        std::smatch m;
        if (std::regex_search(size.out, m, std::regex(std::string("\\") + section + " +([0-9]+)")))
            ram += std::stoul(m[1]);
    }
    std::smatch m;
    ASSERT_TRUE(std::regex_search(size.out, m, std::regex("\\.text +([0-9]+)"))) << size.out;
    text = std::stoul(m[1]);
    EXPECT_LT(ram, 16u) << "an array is in RAM:\n" << size.out;
    const std::string c_text = read_text(dir / "set.c");
    std::regex_search(c_text, m, std::regex("#define set_changes_bytes ([0-9]+)"));
    EXPECT_GT(text, std::stoul(m[1])) << "the changes are not in flash";
}

// The bus bytes of each step, as pack_changes.hpp counts them for an SSD1306 driver.
std::vector<std::size_t> bus_bytes(const ChangesRead &r, std::size_t line) {
    std::vector<std::size_t> bus;
    for (std::size_t i = 0; i + 1 < r.step_at.size(); ++i)
        bus.push_back(pack::changes_bus_bytes(r.changes.data() + r.step_at[i],
                                              r.step_at[i + 1] - r.step_at[i], line));
    return bus;
}

// bench/set-sizes.sh on a folder of frames: the sizes glimtor-set gives, and the bus bytes a
// step that its driver-like player counts through the shipped decoder, the same as the
// encoder's own count from the changes in the file.
TEST(Bench, SetSizesPrintsTheSizesAndTheBusBytes) {
    REQUIRE_PROGRAMS("bash", "awk", "sed", "env");
    ScratchDir dir;
    fs::create_directory(dir / "frames");
    for (const std::string &name : write_ball(dir, 24))
        fs::rename(dir / name, dir / ("frames/" + name));
    const auto r =
        must({find_program("env"), "GLIMTOR_BUILD=" + fs::path(kSet).parent_path().string(),
              "CC=" + std::string(GLIMTOR_C_COMPILER), find_program("bash"),
              kSourceDir + "/bench/set-sizes.sh", dir / "frames"});
    ASSERT_EQ(run_program({kSet, "-o", "set.c", "--compress", "stream", "--delay", "40", "frames"},
                          dir.path().string())
                  .status,
              0);
    const ChangesRead read = changes_of_file(read_text(dir / "set.c"), "set");
    const std::vector<std::size_t> bus = bus_bytes(read, 128);
    std::size_t total = 0;
    for (std::size_t b : bus)
        total += b;
    char mean[32];
    std::snprintf(mean, sizeof mean, "%.1f", static_cast<double>(total) / 24);
    const auto line = [&](const std::string &label, const std::string &value) {
        char text[128];
        std::snprintf(text, sizeof text, "%-36s %9s", label.c_str(), value.c_str());
        return std::string(text);
    };
    for (const std::string &expected :
         {std::string("animation: 24 frames (steps), 12 distinct, 1024 bytes a frame\n"),
          line("every frame played, raw", "24576") + "\n",
          line("distinct frames, raw", "12288") + "\n",
          line("compressed: changes", std::to_string(read.changes.size())) + "  (",
          line("bus bytes a step, mean", mean) + "  (",
          line("bus bytes a step, most",
               std::to_string(*std::max_element(bus.begin(), bus.end()))) +
              "  ("})
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
}

// The long animation tests/pack/animation.py draws (744 frames, holds and loops among them):
// its changes take at most 0.15 of its distinct frames' bytes, and a step sends on average at
// most a quarter of a full frame over the bus (1024 bytes and one move of the address).
TEST(SetsCompress, LongAnimationKeepsItsChangesSmall) {
    const std::string python = python_with_pillow();
    if (python.empty()) MISSING_TOOL("python3 with Pillow (python3-pil)");
    ScratchDir dir;
    must({python, kSourceDir + "/tests/pack/animation.py", dir / "frames"});
    const auto r =
        run_program({kSet, "-o", "boot.c", "--compress", "stream", "--delay", "40", "frames"},
                    dir.path().string());
    ASSERT_EQ(r.status, 0) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("744 frames, ([0-9]+) distinct"))) << r.out;
    const std::size_t distinct_bytes = std::stoul(m[1]) * 1024;
    const ChangesRead read = changes_of_file(read_text(dir / "boot.c"), "boot");
    const std::vector<std::size_t> bus = bus_bytes(read, 128);
    ASSERT_EQ(bus.size(), 744u);
    std::size_t total = 0;
    for (std::size_t b : bus)
        total += b;
    const double changes =
        static_cast<double>(read.changes.size()) / static_cast<double>(distinct_bytes);
    const double per_step = static_cast<double>(total) / 744 / (1024 + pack::kMoveBusBytes);
    std::printf("744 frames, %zu distinct: changes %zu bytes, %.3f of the distinct frames; "
                "%.1f bus bytes a step, %.3f of a full frame\n",
                distinct_bytes / 1024, read.changes.size(), changes,
                static_cast<double>(total) / 744, per_step);
    EXPECT_LE(changes, 0.15);
    EXPECT_LE(per_step, 0.25);
}

// A refusal: one line on standard error naming what is wrong, status 1, and neither the file nor
// the header written; a wrong command line: status 2 and the usage.
struct Refusal {
    std::string name;
    std::vector<File> files;
    Sheet sheet;
    std::vector<std::string> args; // after "-o set.c --header set.h"
    int status;
    std::string error; // the first line of standard error
};

std::vector<Refusal> refusals() {
    const std::vector<File> two = {{"a.bmp", 1}, {"b.bmp", 2}};
    return {
        {"BrokenPictureAmongThem",
         {{"a.bmp", 1}, {"bad.png", -1}, {"b.bmp", 2}},
         {},
         {"--size", "16x16", "a.bmp", "bad.png", "b.bmp"},
         1,
         "glimtor-set: bad.png: not a picture (PNG, JPEG, GIF, BMP, TGA or netpbm expected)"},
        {"MissingPicture",
         two,
         {},
         {"--size", "16x16", "a.bmp", "nothere.bmp"},
         1,
         "glimtor-set: nothere.bmp: cannot open: No such file or directory"},
        {"Budget",
         two,
         {},
         {"--size", "16x16", "--budget", "63", "a.bmp", "b.bmp"},
         1,
         "glimtor-set: set.c: 64 bytes, more than the budget of 63"},
        {"TwoPicturesOneName",
         {{"a-b.bmp", 1}, {"a_b.bmp", 2}},
         {},
         {"--size", "16x16", "a-b.bmp", "a_b.bmp"},
         1,
         "glimtor-set: a_b.bmp: gives the name set_a_b, as a-b.bmp does"},
        {"NameTheSetDefines",
         {{"width.bmp", 1}},
         {},
         {"--size", "16x16", "width.bmp"},
         1,
         "glimtor-set: width.bmp: gives the name set_width, which the set defines already"},
        {"NameACompressedSetDefines",
         {{"a.bmp", 1}, {"packed_bytes.bmp", 2}},
         {},
         {"--size", "16x16", "--compress", "stream", "a.bmp", "packed_bytes.bmp"},
         1,
         "glimtor-set: packed_bytes.bmp: gives the name set_packed_bytes, which the set defines "
         "already"},
        {"TooManyFrames",
         {},
         {"sheet.bmp", 1, 1, 256, std::vector<int>(256 * 256, 1)},
         {"--grid", "1x1", "sheet.bmp"},
         1,
         "glimtor-set: set.c: more than 65535 frames in one set"},
        {"TooManyBytes",
         {},
         {"sheet.bmp", 4, 4, 5, {1, 2, 3, 4, 5}},
         {"--grid", "4x4", "--size", "4096x4096", "--fit", "stretch", "sheet.bmp"},
         1,
         "glimtor-set: set.c: more than 8 MiB of frames in one set"},
        {"SheetNotWholeCells",
         {{"a.bmp", 1}},
         {},
         {"--grid", "5x5", "a.bmp"},
         1,
         "glimtor-set: a.bmp: is 16 x 16 pixels, not a whole number of 5 x 5 cells"},
        {"OnlyBlankCells",
         {{"blank.bmp", 0}},
         {},
         {"--grid", "8x8", "--drop-blank", "blank.bmp"},
         1,
         "glimtor-set: blank.bmp: has no cell left but blank ones"},
        {"EmptyPattern", two, {}, {"none*.bmp"}, 1, "glimtor-set: none*.bmp: no file matches"},
        {"OutputIsAPicture", two, {}, {"a.bmp", "set.c"}, 1, ""},
        {"ModuleLayoutOtherSize",
         two,
         {},
         {"--size", "16x16", "--layout", "halves", "a.bmp"},
         2,
         "glimtor-set: the halves layout takes 128x64: Width is not 128"},
        {"DropBlankWithoutGrid",
         two,
         {},
         {"--drop-blank", "a.bmp"},
         2,
         "glimtor-set: --drop-blank cuts a --grid"},
        {"GridOfTwo",
         two,
         {},
         {"--grid", "8x8", "a.bmp", "b.bmp"},
         2,
         "glimtor-set: --grid cuts one picture"},
        {"NoPicture", two, {}, {}, 2, "glimtor-set: no picture given"},
        {"ZeroDelay",
         two,
         {},
         {"--delay", "0", "a.bmp"},
         2,
         "glimtor-set: --delay is a whole number from 1 to 4294967295, not 0"},
        {"KeywordName",
         two,
         {},
         {"--name", "int", "a.bmp"},
         2,
         "glimtor-set: --name 'int' is not a C identifier"},
        {"UnknownCompression",
         two,
         {},
         {"--compress", "zip", "a.bmp"},
         2,
         "glimtor-set: unknown --compress: zip"},
        {"PlanesInAnotherLayout",
         two,
         {},
         {"--palette", "bwr", "--layout", "pages", "a.bmp"},
         2,
         "glimtor-set: --palette writes rows planes, not the pages layout"},
        {"PlanesAndLevels",
         two,
         {},
         {"--palette", "bwy", "--levels", "4", "a.bmp"},
         2,
         "glimtor-set: --levels and --palette do not go together"},
        {"PlanesNameTaken",
         {{"plane-bytes.bmp", 1}, {"b.bmp", 2}},
         {},
         {"--palette", "bwr", "--size", "16x16", "b.bmp", "plane-bytes.bmp"},
         1,
         "glimtor-set: plane-bytes.bmp: gives the name set_plane_bytes, which the set defines "
         "already"},
        {"LevelsOfAnotherLayout",
         two,
         {},
         {"--layout", "grey2", "--levels", "16", "a.bmp"},
         2,
         "glimtor-set: --levels 16 does not go with the grey2 layout: grey4 takes 16"},
        {"LevelsWithoutAGreyLayout",
         two,
         {},
         {"--levels", "4", "a.bmp"},
         2,
         "glimtor-set: --levels 4 does not go with the pages layout: grey2 takes 4"},
        {"InkWithoutAGreyLayout",
         two,
         {},
         {"--ink", "0", "a.bmp"},
         2,
         "glimtor-set: --ink is for the grey layouts and --palette"},
    };
}

class SetRefusals : public testing::TestWithParam<Refusal> {};

void PrintTo(const Refusal &c, std::ostream *os) {
    *os << c.name;
}

TEST_P(SetRefusals, OneLineAndNothingWritten) {
    const Refusal &c = GetParam();
    ScratchDir dir;
    make_pictures({.files = {}, .sheet = c.sheet, .width = 16, .height = 16}, dir);
    for (const File &f : c.files) {
        if (f.pattern < 0)
            write_file(dir / f.path, {'n', 'o', 't', '\n'});
        else
            make_pictures({.files = {f}, .width = 16, .height = 16}, dir);
    }
    const bool output_is_input = std::find(c.args.begin(), c.args.end(), "set.c") != c.args.end();
    if (output_is_input) write_file(dir / "set.c", {'k', 'e', 'p', 't'});
    std::vector<std::string> args = {kSet, "-o", "set.c", "--header", "set.h"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run_program(args, dir.path().string(), 120);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), output_is_input
                                                     ? "glimtor-set: set.c: is the input picture "
                                                       "set.c; the set would replace it"
                                                     : c.error);
    if (c.status == 1) {
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    } else {
        EXPECT_NE(r.err.find("usage: glimtor-set"), std::string::npos);
    }
    EXPECT_EQ(fs::exists(dir / "set.c") ? read_text(dir / "set.c") : "",
              output_is_input ? "kept" : "");
    EXPECT_FALSE(fs::exists(dir / "set.h"));
}

INSTANTIATE_TEST_SUITE_P(Table, SetRefusals, testing::ValuesIn(refusals()), ByName());

// Running out of memory is a refusal like the others: one line that names no file (the set is
// not one picture's), status 1, nothing written. The limit is above the program's own fixed
// buffers and below what one 4096 x 4096 frame's preparation takes.
TEST(SetRefusals, OutOfMemoryIsOneLine) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a limit on address space stops AddressSanitizer itself";
#endif
    ScratchDir dir;
    make_pictures({.files = {{"a.bmp", 1}}, .width = 16, .height = 16}, dir);
    const auto r = run_program({"/bin/sh", "-c", "ulimit -v 110000; exec \"$0\" \"$@\"", kSet,
                                "--size", "4096x4096", "-o", "set.c", "a.bmp"},
                               dir.path().string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "glimtor-set: out of memory\n");
    EXPECT_FALSE(fs::exists(dir / "set.c"));
}

// The names in natural order: numbers by their value, the rest byte by byte, and a total order
// (names equal but for leading zeros by their bytes).
TEST(NaturalOrder, NumbersCompareByValue) {
    const std::vector<std::string> sorted = {"",
                                             "0",
                                             "01",
                                             "1",
                                             "2",
                                             "10",
                                             "a",
                                             "frame",
                                             "frame01",
                                             "frame1",
                                             "frame2",
                                             "frame2a",
                                             "frame2b",
                                             "frame10",
                                             "frame10.png",
                                             "frame99999999999999999999",
                                             "frame100000000000000000000",
                                             "frame_1",
                                             "z1z2",
                                             "z1z10",
                                             "z2z1"};
    for (std::size_t i = 0; i < sorted.size(); ++i)
        for (std::size_t j = 0; j < sorted.size(); ++j)
            EXPECT_EQ(natural_less(sorted[i], sorted[j]), i < j)
                << '"' << sorted[i] << "\" < \"" << sorted[j] << '"';
}

} // namespace
