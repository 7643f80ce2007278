// glimtor-set's sets of three-colour pictures (--palette bwr|bwy): for a table of sets (a GIF
// animation with red in some of its frames, pictures as an icon set, a sprite sheet with cells
// of the colour alone, yellow, --ink 0) the file is compiled and run, and each distinct frame is
// the black plane then the colour plane, both from the plane encoder of layout_oracle.hpp on the
// colours the pictures were drawn in; frames equal in black but not in the colour stay two;
// glimtor-view draws every frame back in its colours; compressed, the shipped decoder gives the
// same frames, and no step's change reaches from one row (and so one plane) into the next. The
// documents' commands for such sets run as written.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bmp_fixture.hpp"
#include "file_io.hpp"
#include "gif_fixture.hpp"
#include "layout_oracle.hpp"
#include "pack/doc_changes.hpp"
#include "run_program.hpp"
#include "set_reader.hpp"
#include "suite.hpp"

namespace fs = std::filesystem;

namespace {

const std::string kSet = GLIMTOR_SET_EXE;

using Bytes = std::vector<std::uint8_t>;
using Tints = std::vector<unsigned>; // row by row: 0 white, 1 black, 2 the colour

// A pattern told apart by a number, 0 empty: no symmetry, so a swapped row or bit shows.
bool pattern(int n, std::size_t x, std::size_t y) {
    if (n == 0) return false;
    const auto k = static_cast<std::size_t>(n);
    return ((x * (2 * k + 1)) ^ (y * (k + 3)) ^ (x * y * k)) % (k + 4) == 0;
}

// A three-colour picture: black where the black pattern is, the colour where the colour
// pattern is and black is not, white elsewhere. Two pictures of one black pattern have the
// same black plane.
struct Art {
    int black = 0, colour = 0;
};

Tints tints_of(Art art, std::size_t w, std::size_t h) {
    Tints t;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            t.push_back(pattern(art.black, x, y) ? 1 : pattern(art.colour, x, y) ? 2 : 0);
    return t;
}

std::uint32_t colour_of(const std::string &palette) {
    return palette == "bwr" ? 0xFF0000 : 0xFFFF00;
}

std::uint32_t rgb_of(unsigned tint, const std::string &palette) {
    return tint == 1 ? 0x000000 : tint == 2 ? colour_of(palette) : 0xFFFFFF;
}

enum class Source { pictures, gif, sheet };

struct PlanesCase {
    std::string name;
    std::string palette = "bwr";
    bool ink = true;
    std::size_t width = 16, height = 16;
    Source source = Source::pictures;
    std::vector<std::pair<std::string, Art>> files; // a picture each; a GIF's frames, a sheet's
                                                    // cells under its one file name
    std::vector<unsigned> delays;                   // a GIF's, in hundredths of a second
    std::size_t columns = 0;                        // a sheet's
    std::vector<std::string> args;                  // after "-o set.c --header set.h"
    std::vector<Art> frames;                        // the distinct frames, in order
    std::vector<std::pair<std::size_t, unsigned long>> steps; // frame and ms; none: icons
    std::vector<std::pair<std::string, std::size_t>> names;
    unsigned long loops = 0;
};

void PrintTo(const PlanesCase &c, std::ostream *os) {
    *os << c.name;
}

std::vector<PlanesCase> planes_cases() {
    return {
        // Frames 0 and 1 (and 2 and 4) have one black plane; only the red tells them apart.
        {.name = "GifWithRedInSomeFrames",
         .width = 13,
         .height = 7,
         .source = Source::gif,
         .files = {{"walk.gif", {1, 0}},
                   {"walk.gif", {1, 3}},
                   {"walk.gif", {2, 0}},
                   {"walk.gif", {1, 3}},
                   {"walk.gif", {2, 5}}},
         .delays = {10, 20, 0, 20, 7},
         .args = {"--size", "13x7", "walk.gif"},
         .frames = {{1, 0}, {1, 3}, {2, 0}, {2, 5}},
         .steps = {{0, 100}, {1, 200}, {2, 100}, {1, 200}, {3, 70}},
         .loops = 1},
        {.name = "IconsEqualInBlackNotInRed",
         .files = {{"a.bmp", {4, 0}}, {"b.bmp", {4, 6}}, {"c.bmp", {4, 0}}, {"d.bmp", {4, 7}}},
         .args = {"--size", "16x16", "a.bmp", "b.bmp", "c.bmp", "d.bmp"},
         .frames = {{4, 0}, {4, 6}, {4, 7}},
         .names = {{"a", 0}, {"b", 1}, {"c", 0}, {"d", 2}}},
        {.name = "YellowIconsInkZero",
         .palette = "bwy",
         .ink = false,
         .width = 9,
         .height = 5,
         .files = {{"sun.bmp", {2, 3}}, {"lamp.bmp", {0, 5}}},
         .args = {"--ink", "0", "--size", "9x5", "sun.bmp", "lamp.bmp"},
         .frames = {{2, 3}, {0, 5}},
         .names = {{"sun", 0}, {"lamp", 1}}},
        // A cell of red alone is not blank; cells of white alone are.
        {.name = "SheetCellsBlankDroppedRedAloneKept",
         .width = 8,
         .height = 4,
         .source = Source::sheet,
         .files = {{"sheet.bmp", {1, 2}},
                   {"sheet.bmp", {0, 0}},
                   {"sheet.bmp", {0, 4}},
                   {"sheet.bmp", {3, 0}},
                   {"sheet.bmp", {1, 2}},
                   {"sheet.bmp", {0, 0}}},
         .columns = 3,
         .args = {"--grid", "8x4", "--drop-blank", "sheet.bmp"},
         .frames = {{1, 2}, {0, 4}, {3, 0}},
         .names = {{"0_0", 0}, {"0_2", 1}, {"1_0", 2}, {"1_1", 0}}},
        {.name = "YellowAnimationInkZero",
         .palette = "bwy",
         .ink = false,
         .width = 20,
         .height = 3,
         .files = {{"on.bmp", {5, 0}}, {"off.bmp", {5, 2}}},
         .args = {"--ink", "0", "--size", "20x3", "--delay", "250", "on.bmp", "off.bmp", "off.bmp",
                  "on.bmp"},
         .frames = {{5, 0}, {5, 2}},
         .steps = {{0, 250}, {1, 250}, {1, 250}, {0, 250}}},
    };
}

// A 24-bit BMP of a width x height picture whose pixels take tint(x, y)'s colour.
Bytes colour_bmp(std::size_t w, std::size_t h, const std::string &palette,
                 const std::function<unsigned(std::size_t, std::size_t)> &tint) {
    return write_bmp(
        {.width_field = static_cast<std::int64_t>(w),
         .height_field = static_cast<std::int64_t>(h),
         .bpp_field = 24,
         .width = w,
         .height = h,
         .bpp = 24,
         .pixel = [&](std::size_t x, std::size_t y) { return rgb_of(tint(x, y), palette); }});
}

// The case's pictures: BMPs, one GIF of every frame (white, black and the colour its palette),
// or one sheet of every cell.
void make_pictures(const PlanesCase &c, const ScratchDir &dir) {
    const std::size_t w = c.width, h = c.height;
    if (c.source == Source::pictures) {
        for (const auto &[file, art] : c.files) {
            const Tints t = tints_of(art, w, h);
            write_file(dir / file, colour_bmp(w, h, c.palette, [&](std::size_t x, std::size_t y) {
                           return t[y * w + x];
                       }));
        }
        return;
    }
    if (c.source == Source::gif) {
        const std::uint32_t colour = colour_of(c.palette);
        GifSpec gif{w,
                    h,
                    {kWhite,
                     kBlack,
                     {static_cast<std::uint8_t>(colour >> 16),
                      static_cast<std::uint8_t>(colour >> 8), static_cast<std::uint8_t>(colour)}},
                    std::nullopt,
                    {}};
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            const Tints t = tints_of(c.files[i].second, w, h);
            gif.frames.push_back({.width = w,
                                  .height = h,
                                  .pixels = Bytes(t.begin(), t.end()),
                                  .delay = c.delays[i]});
        }
        write_file(dir / c.files.front().first, make_gif(gif));
        return;
    }
    std::vector<Tints> cells;
    for (const auto &file : c.files)
        cells.push_back(tints_of(file.second, w, h));
    const std::size_t rows = cells.size() / c.columns;
    write_file(dir / c.files.front().first,
               colour_bmp(w * c.columns, h * rows, c.palette, [&](std::size_t x, std::size_t y) {
                   return cells[y / h * c.columns + x / w][y % h * w + x % w];
               }));
}

// What a frame holds: the black plane, then the colour plane, as the oracle encodes them.
Bytes planes_of(const PlanesCase &c, Art art) {
    return three_colour_planes(tints_of(art, c.width, c.height), c.width, c.height, c.ink);
}

std::vector<std::string> labels_of(const PlanesCase &c) {
    std::vector<std::string> labels = {"plane_bytes"};
    for (const auto &name : c.names)
        labels.push_back(name.first);
    return labels;
}

// The pixels of glimtor-view's PPM of a frame that are not the art's colours.
std::size_t wrong_colours(const PlanesCase &c, const Bytes &ppm, Art art) {
    const std::string head =
        "P6\n" + std::to_string(c.width) + " " + std::to_string(c.height) + "\n255\n";
    if (ppm.size() != head.size() + 3 * c.width * c.height ||
        std::string(ppm.begin(), ppm.begin() + static_cast<long>(head.size())) != head)
        return c.width * c.height;
    const Tints t = tints_of(art, c.width, c.height);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const std::uint32_t rgb = rgb_of(t[i], c.palette);
        const std::size_t at = head.size() + 3 * i;
        wrong += ppm[at] != (rgb >> 16 & 0xFF) || ppm[at + 1] != (rgb >> 8 & 0xFF) ||
                 ppm[at + 2] != (rgb & 0xFF);
    }
    return wrong;
}

// The values of "<array> = {...}" in a set's C text.
std::vector<std::size_t> values_in(const std::string &text, const std::string &array) {
    const std::size_t at = text.find(array + " = {");
    EXPECT_NE(at, std::string::npos) << array;
    if (at == std::string::npos) return {};
    const std::size_t open = text.find('{', at), close = text.find('}', open);
    std::string body = text.substr(open + 1, close - open - 1);
    std::replace(body.begin(), body.end(), ',', ' ');
    std::istringstream in(body);
    std::vector<std::size_t> out;
    for (std::string v; in >> v;)
        out.push_back(std::stoul(v, nullptr, 0));
    return out;
}

class SetPlanes : public testing::TestWithParam<PlanesCase> {};

TEST_P(SetPlanes, EachFrameIsTheBlackPlaneThenTheColourPlane) {
    const PlanesCase &c = GetParam();
    ScratchDir dir;
    make_pictures(c, dir);
    std::vector<std::string> args = {kSet,    "-o",        "set.c",  "--header",
                                     "set.h", "--palette", c.palette};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run_program(args, dir.path().string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Held h = compile_and_run(dir, !c.steps.empty(), labels_of(c));
    const std::size_t plane = (c.width + 7) / 8 * c.height;
    EXPECT_EQ(h.width, c.width);
    EXPECT_EQ(h.height, c.height);
    EXPECT_EQ(h.frame_bytes, 2 * plane);
    EXPECT_EQ(h.names["plane_bytes"], plane);
    h.names.erase("plane_bytes");
    ASSERT_EQ(h.frames.size(), c.frames.size());
    for (std::size_t f = 0; f < c.frames.size(); ++f)
        EXPECT_EQ(h.frames[f], planes_of(c, c.frames[f])) << "frame " << f;
    EXPECT_EQ(h.steps, c.steps);
    if (!c.steps.empty()) {
        EXPECT_EQ(h.loops, c.loops);
    }
    EXPECT_EQ(h.names, (std::map<std::string, std::size_t>(c.names.begin(), c.names.end())));
    const std::size_t sources = c.steps.empty() ? c.names.size() : c.steps.size();
    EXPECT_EQ(r.out, "set.c: " + std::to_string(sources) + " frames, " +
                         std::to_string(c.frames.size()) + " distinct, " + std::to_string(h.bytes) +
                         " bytes\n");
    const std::string opening = "/* glimtor-set V 1.0: rows layout, " + std::to_string(c.width) +
                                " x " + std::to_string(c.height) + " pixels, " + c.palette +
                                " planes, a " + (c.ink ? "set" : "clear") + " bit ink\n";
    const std::string text = read_text(dir / "set.c");
    EXPECT_EQ(text.substr(0, opening.size()), opening);
#ifdef GLIMTOR_VIEW_EXE
    for (std::size_t f = 0; f < c.frames.size(); ++f) {
        const auto v = run_program({kView, "--frame", std::to_string(f), "set.c", "frame.ppm"},
                                   dir.path().string());
        ASSERT_EQ(v.status, 0) << v.err;
        EXPECT_EQ(wrong_colours(c, read_file(dir / "frame.ppm"), c.frames[f]), 0u) << "frame " << f;
    }
#endif
}

// Compressed, the set's frames come out of the shipped decoder as the raw set holds them, and
// glimtor-view draws them alike; an animation's changes, read as the documented format says,
// each lie within one row, so none runs from the black plane into the colour plane.
TEST_P(SetPlanes, CompressedFramesAreTheSameAndNoChangeCrossesARow) {
    const PlanesCase &c = GetParam();
    for (const char *method : {"stream", "window"}) {
        SCOPED_TRACE(method);
        ScratchDir dir;
        make_pictures(c, dir);
        std::vector<std::string> args = {kSet,         "-o",   "set.c",     "--header", "set.h",
                                         "--compress", method, "--palette", c.palette};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = run_program(args, dir.path().string());
        ASSERT_EQ(r.status, 0) << r.err;
        const Held h = compile_and_run(dir, !c.steps.empty(), labels_of(c), true);
        ASSERT_EQ(h.frames.size(), c.frames.size());
        for (std::size_t f = 0; f < c.frames.size(); ++f)
            EXPECT_EQ(h.frames[f], planes_of(c, c.frames[f])) << "frame " << f;
        EXPECT_EQ(h.steps, c.steps);
        if (!c.steps.empty()) {
            const std::string text = read_text(dir / "set.c");
            Bytes changes;
            for (std::size_t v : values_in(text, "set_changes[set_changes_bytes]"))
                changes.push_back(static_cast<std::uint8_t>(v));
            const auto at = values_in(text, "set_step_at[set_step_count + 1]");
            ASSERT_EQ(at.size(), c.steps.size() + 1);
            const std::size_t row = (c.width + 7) / 8;
            std::size_t changed = 0;
            for (std::size_t i = 0; i < c.steps.size(); ++i) {
                const auto read =
                    doc_changes(Bytes(changes.begin() + static_cast<long>(at[i]),
                                      changes.begin() + static_cast<long>(at[i + 1])));
                ASSERT_TRUE(read.has_value()) << "step " << i;
                for (const DocChange &change : *read) {
                    ASSERT_FALSE(change.bytes.empty());
                    EXPECT_EQ(change.offset / row, (change.offset + change.bytes.size() - 1) / row)
                        << "step " << i << ": " << change.bytes.size() << " bytes at "
                        << change.offset;
                    ++changed;
                }
            }
            EXPECT_GT(changed, 0u);
        }
#ifdef GLIMTOR_VIEW_EXE
        for (std::size_t f = 0; f < c.frames.size(); ++f) {
            const auto v = run_program({kView, "--frame", std::to_string(f), "set.c", "frame.ppm"},
                                       dir.path().string());
            ASSERT_EQ(v.status, 0) << v.err;
            EXPECT_EQ(wrong_colours(c, read_file(dir / "frame.ppm"), c.frames[f]), 0u)
                << "frame " << f;
        }
#endif
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SetPlanes, testing::ValuesIn(planes_cases()), ByName());

// The cases hold what their names say: in the GIF and among the icons, frames kept apart have
// one black plane, which is how the deduplication is shown to compare both planes.
TEST(SetPlanesCases, FramesKeptApartShareTheirBlackPlane) {
    for (const PlanesCase &c : planes_cases()) {
        if (c.name != "GifWithRedInSomeFrames" && c.name != "IconsEqualInBlackNotInRed") continue;
        SCOPED_TRACE(c.name);
        const Bytes a = planes_of(c, c.frames[0]), b = planes_of(c, c.frames[1]);
        const std::size_t plane = a.size() / 2;
        EXPECT_TRUE(std::equal(a.begin(), a.begin() + static_cast<long>(plane), b.begin()));
        EXPECT_NE(a, b);
    }
}

// The lines of the first fenced `sh` block after the heading line `heading` of a document (a
// path from the source tree's root) that contain `word`.
std::vector<std::string> documented_commands(const std::string &document,
                                             const std::string &heading, const std::string &word) {
    const std::string text = read_text(kSourceDir + "/" + document);
    const auto section = text.find("\n" + heading + "\n");
    EXPECT_NE(section, std::string::npos) << heading << " in " << document;
    std::vector<std::string> lines;
    if (section == std::string::npos) return lines;
    const auto start = text.find("```sh\n", section);
    EXPECT_LT(start, text.find("\n## ", section + 1)) << "no sh block in " << heading;
    std::istringstream block(text.substr(start + 6, text.find("```", start + 6) - start - 6));
    for (std::string line; std::getline(block, line);)
        if (line.find(word) != std::string::npos) lines.push_back(line);
    return lines;
}

// The bytes of each frame of "<name>_frames[...][...] = {...};" in a set's C text, in order.
std::vector<Bytes> frames_in(const std::string &text, const std::string &name, std::size_t bytes) {
    const std::string head = name + "_frames[" + name + "_frame_count][" + name + "_frame_bytes]";
    const auto at = text.find(head);
    EXPECT_NE(at, std::string::npos) << head;
    if (at == std::string::npos) return {};
    const auto open = text.find("= {", at) + 3;
    std::string body = text.substr(open, text.find("};", open) - open);
    body = std::regex_replace(body, std::regex(R"(/\*[^*]*\*/)"), " ");
    std::replace_if(
        body.begin(), body.end(), [](char ch) { return ch == ',' || ch == '{' || ch == '}'; }, ' ');
    std::istringstream in(body);
    Bytes all;
    for (std::string v; in >> v;)
        all.push_back(static_cast<std::uint8_t>(std::stoul(v, nullptr, 0)));
    std::vector<Bytes> frames;
    for (std::size_t i = 0; i + bytes <= all.size(); i += bytes)
        frames.emplace_back(all.begin() + static_cast<long>(i),
                            all.begin() + static_cast<long>(i + bytes));
    EXPECT_EQ(all.size() % bytes, 0u);
    return frames;
}

// The README's three-colour glimtor-set line and docs/set.md's "Three-colour e-paper" commands,
// run by bash as written, each in a folder of the pictures it names (drawn in the panel's
// colours, at the size given; BMPs under the names the commands give, as glimtor-prep tells a
// format by its bytes): every frame is the black plane then the colour plane of the
// picture its name gives, with the ink the command asks for, and glimtor-view draws it in the
// picture's colours.
TEST(SetPlanesDocs, TheDocumentedCommandsRunAsWritten) {
    const PlanesCase badges{.name = "badges",
                            .ink = false,
                            .width = 296,
                            .height = 128,
                            .files = {{"wifi.png", {1, 2}}, {"battery.png", {3, 4}}},
                            .frames = {{3, 4}, {1, 2}},
                            .names = {{"battery", 0}, {"wifi", 1}}};
    const PlanesCase sprites{.name = "sprites",
                             .palette = "bwy",
                             .width = 32,
                             .height = 32,
                             .source = Source::sheet,
                             .files = {{"sheet.png", {1, 2}},
                                       {"sheet.png", {0, 0}},
                                       {"sheet.png", {0, 5}},
                                       {"sheet.png", {3, 0}}},
                             .columns = 2,
                             .frames = {{1, 2}, {0, 5}, {3, 0}},
                             .names = {{"0_0", 0}, {"1_0", 1}, {"1_1", 2}}};
    std::vector<std::pair<std::string, const PlanesCase *>> commands;
    for (const std::string &line : documented_commands("README.md", "## glimtor-set", "--palette"))
        commands.emplace_back(line, &badges);
    const auto three = documented_commands("docs/set.md", "## Three-colour e-paper", "glimtor-set");
    ASSERT_EQ(three.size(), 2u);
    commands.emplace_back(three[0], &badges);
    commands.emplace_back(three[1], &sprites);
    ASSERT_EQ(commands.size(), 3u);
    const std::string path = fs::path(kSet).parent_path().string() + ":/usr/bin:/bin";
    for (const auto &[command, c] : commands) {
        SCOPED_TRACE(command);
        ScratchDir dir;
        make_pictures(*c, dir);
        const auto r = run_program({"/usr/bin/env", "PATH=" + path, "bash", "-e", "-c", command},
                                   dir.path().string());
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string out = c->name + ".c";
        const std::string text = read_text(dir / out);
        const std::string opening = "/* glimtor-set V 1.0: rows layout, " +
                                    std::to_string(c->width) + " x " + std::to_string(c->height) +
                                    " pixels, " + c->palette + " planes, a " +
                                    (c->ink ? "set" : "clear") + " bit ink\n";
        EXPECT_EQ(text.substr(0, opening.size()), opening);
        const std::size_t plane = (c->width + 7) / 8 * c->height;
        EXPECT_NE(text.find("#define " + c->name + "_plane_bytes " + std::to_string(plane) + "\n"),
                  std::string::npos);
        for (const auto &[label, frame] : c->names)
            EXPECT_NE(
                text.find("#define " + c->name + "_" + label + " " + std::to_string(frame) + "\n"),
                std::string::npos)
                << label;
        const auto frames = frames_in(text, c->name, 2 * plane);
        ASSERT_EQ(frames.size(), c->frames.size());
        for (std::size_t f = 0; f < frames.size(); ++f)
            EXPECT_EQ(frames[f], planes_of(*c, c->frames[f])) << "frame " << f;
        if (command.find("--header") != std::string::npos) {
            const std::string header = read_text(dir / (c->name + ".h"));
            EXPECT_NE(header.find("#define " + c->name + "_plane_bytes " + std::to_string(plane)),
                      std::string::npos)
                << header;
        }
#ifdef GLIMTOR_VIEW_EXE
        for (std::size_t f = 0; f < frames.size(); ++f) {
            const auto v = run_program({kView, "--frame", std::to_string(f), out, "frame.ppm"},
                                       dir.path().string());
            ASSERT_EQ(v.status, 0) << v.err;
            EXPECT_EQ(wrong_colours(*c, read_file(dir / "frame.ppm"), c->frames[f]), 0u)
                << "frame " << f;
        }
#endif
    }
}

#ifdef GLIMTOR_VIEW_EXE
// glimtor-view refuses a set of planes whose plane is not half a frame, in one line.
TEST(SetPlanesView, PlaneBytesThatAreNotHalfAFrameAreRefused) {
    ScratchDir dir;
    const PlanesCase c = planes_cases()[2];
    make_pictures(c, dir);
    std::vector<std::string> args = {kSet, "-o", "set.c", "--palette", c.palette};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_EQ(run_program(args, dir.path().string()).status, 0);
    std::string text = read_text(dir / "set.c");
    const std::string good = "#define set_plane_bytes 10\n";
    ASSERT_NE(text.find(good), std::string::npos) << text.substr(0, 400);
    text.replace(text.find(good), good.size(), "#define set_plane_bytes 9\n");
    write_file(dir / "set.c", {text.begin(), text.end()});
    const auto r = run_program({kView, "--frame", "0", "set.c", "f.ppm"}, dir.path().string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "glimtor-view: set.c: set_plane_bytes is not half of set_frame_bytes\n");
    EXPECT_FALSE(fs::exists(dir / "f.ppm"));
}
#endif

} // namespace
