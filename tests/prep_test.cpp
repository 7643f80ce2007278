// glimtor-prep as a user runs it: pictures written here with stb_image_write (or committed
// fixtures from other tools), the result read back as dark pixels and compared with what the
// picture's own pixels say it must be.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <jpeglib.h>

#include "bmp_fixture.hpp"
#include "file_io.hpp"
#include "layout_oracle.hpp"
#include "picture_fixture.hpp"
#include "prep.hpp"
#include "run_program.hpp"
#include "suite.hpp"

namespace fs = std::filesystem;

namespace {

std::size_t count_lines(const std::string &text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

void put_be32(std::vector<std::uint8_t> &b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

RunResult prep(const ScratchDir &dir, const std::vector<std::string> &args) {
    std::vector<std::string> argv = {kPrep};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, dir.path().string());
}

// Runs glimtor-prep on the picture with the options; the result's dark pixels.
PixelFn prepared(const ScratchDir &dir, const std::string &picture,
                 std::vector<std::string> options = {}) {
    options.push_back(picture);
    options.push_back("out.bmp");
    const auto r = prep(dir, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return stored_dark_pixels(read_file(dir / "out.bmp"));
}

std::size_t mismatches(const PixelFn &got, const PixelFn &expected) {
    std::size_t n = 0;
    for (std::size_t y = 0; y < kHeight; ++y)
        for (std::size_t x = 0; x < kWidth; ++x)
            n += got(x, y) != expected(x, y);
    return n;
}

double light_share(const PixelFn &dark, std::size_t x0 = 0, std::size_t x1 = kWidth) {
    std::size_t light = 0;
    for (std::size_t y = 0; y < kHeight; ++y)
        for (std::size_t x = x0; x < x1; ++x)
            light += !dark(x, y);
    return static_cast<double>(light) / static_cast<double>((x1 - x0) * kHeight);
}

// The sRGB transfer function and CIE lightness, written out from their definitions.
double linear(std::uint8_t level) {
    const double c = level / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double lightness(double y) {
    return y > 216.0 / 24389.0 ? 116 * std::cbrt(y) - 16 : y * 24389 / 27;
}

// Patterns that survive the scaling each case applies: constant over 2 x 2 blocks, no symmetry.
const PixelFn kFine = [](std::size_t x, std::size_t y) { return (x * 7 + y * 3) % 5 == 0; };
bool blocks(std::size_t x, std::size_t y) {
    return (x / 2 + y / 2) % 3 == 0;
}
const PixelFn kNothing = [](std::size_t, std::size_t) { return false; };
const PixelFn kEverything = [](std::size_t, std::size_t) { return true; };

struct GeometryCase {
    std::string name;
    std::size_t width, height;
    PixelFn picture;
    std::string fit;
    PixelFn expected; // on the screen
};

class PrepGeometry : public testing::TestWithParam<GeometryCase> {};

TEST_P(PrepGeometry, PlacesThePicture) {
    const auto &c = GetParam();
    ScratchDir dir;
    save(dir / "in.png", Raster::ink(c.width, c.height, c.picture));
    EXPECT_EQ(mismatches(prepared(dir, "in.png", {"--fit", c.fit}), c.expected), 0u);
}

const auto kBlocks = [](std::size_t x, std::size_t y) { return blocks(x, y); };
INSTANTIATE_TEST_SUITE_P(
    Prep, PrepGeometry,
    testing::Values(
        GeometryCase{"exact_contain", 128, 64, kFine, "contain", kFine},
        GeometryCase{"exact_cover", 128, 64, kFine, "cover", kFine},
        GeometryCase{"exact_stretch", 128, 64, kFine, "stretch", kFine},
        GeometryCase{"exact_none", 128, 64, kFine, "none", kFine},
        // Enlarged by the nearest pixel: each pixel becomes a 2 x 2 block.
        GeometryCase{"small_contain", 64, 32, kFine, "contain",
                     [](std::size_t x, std::size_t y) { return kFine(x / 2, y / 2); }},
        // Not scaled: in the middle, light around it.
        GeometryCase{"small_none", 64, 32, kFine, "none",
                     [](std::size_t x, std::size_t y) {
                         return x >= 32 && x < 96 && y >= 16 && y < 48 && kFine(x - 32, y - 16);
                     }},
        // 256 x 64: halved into rows 16-47; cropped to its middle; halved across only.
        GeometryCase{"wide_contain", 256, 64, kBlocks, "contain",
                     [](std::size_t x, std::size_t y) {
                         return y >= 16 && y < 48 && (x + (y - 16)) % 3 == 0;
                     }},
        GeometryCase{"wide_cover", 256, 64, kBlocks, "cover",
                     [](std::size_t x, std::size_t y) { return blocks(x + 64, y); }},
        GeometryCase{"wide_stretch", 256, 64, kBlocks, "stretch",
                     [](std::size_t x, std::size_t y) { return (x + y / 2) % 3 == 0; }},
        GeometryCase{"wide_none", 256, 64, kBlocks, "none",
                     [](std::size_t x, std::size_t y) { return blocks(x + 64, y); }},
        // 64 x 128 under cover: its middle 64 x 32 enlarged twice.
        GeometryCase{"tall_cover", 64, 128, kFine, "cover",
                     [](std::size_t x, std::size_t y) { return kFine(x / 2, y / 2 + 48); }},
        // 256 x 32 stretched: halved across, doubled down.
        GeometryCase{"flat_stretch", 256, 32, kBlocks, "stretch",
                     [](std::size_t x, std::size_t y) { return (x + y / 4) % 3 == 0; }}),
    ByName());

// Flat grey fields: dithering keeps the share of light pixels at the field's luminance.
TEST(Prep, DitheringKeepsTheBrightness) {
    ScratchDir dir;
    for (const int level_value : {40, 90, 140, 188, 230}) {
        const auto level = static_cast<std::uint8_t>(level_value);
        save(dir / "grey.png", Raster::grey(kWidth, kHeight, [&](auto, auto) { return level; }));
        const double y = linear(level);
        for (const char *mode : {"floyd-steinberg", "ordered"}) {
            SCOPED_TRACE(std::string(mode) + " at level " + std::to_string(level));
            EXPECT_NEAR(light_share(prepared(dir, "grey.png", {"--dither", mode})), y, 0.02);
        }
        if (std::abs(y - 0.5) < 0.01) { // 188: Atkinson keeps the middle only
            SCOPED_TRACE("atkinson");
            EXPECT_NEAR(light_share(prepared(dir, "grey.png", {"-d", "atkinson"})), y, 0.02);
        }
    }
}

TEST(Prep, DitheredGradientDarkensSteadily) {
    ScratchDir dir;
    // Linear light from 0 at the left to 1 at the right, encoded as sRGB.
    save(dir / "ramp.png", Raster::grey(kWidth, kHeight, [](std::size_t x, std::size_t) {
             const double y = static_cast<double>(x) / (kWidth - 1);
             const double c = y <= 0.0031308 ? 12.92 * y : 1.055 * std::pow(y, 1 / 2.4) - 0.055;
             return static_cast<std::uint8_t>(std::lround(c * 255));
         }));
    for (const char *mode : {"floyd-steinberg", "ordered", "atkinson"}) {
        SCOPED_TRACE(mode);
        const auto dark = prepared(dir, "ramp.png", {"--dither", mode});
        double previous = -1;
        for (std::size_t band = 0; band < kWidth; band += 16) {
            const double share = light_share(dark, band, band + 16);
            EXPECT_GT(share, previous - 0.03) << "band at column " << band;
            previous = share;
        }
        EXPECT_LT(light_share(dark, 0, 16), 0.15);
        EXPECT_GT(light_share(dark, kWidth - 16, kWidth), 0.85);
    }
}

TEST(Prep, BlackAndWhiteStayExactUnderEveryMode) {
    ScratchDir dir;
    save(dir / "black.png", Raster::ink(kWidth, kHeight, kEverything));
    save(dir / "white.png", Raster::ink(kWidth, kHeight, kNothing));
    for (const char *mode : {"none", "floyd-steinberg", "atkinson", "ordered"}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(mismatches(prepared(dir, "black.png", {"-d", mode}), kEverything), 0u);
        EXPECT_EQ(mismatches(prepared(dir, "white.png", {"-d", mode}), kNothing), 0u);
        EXPECT_EQ(mismatches(prepared(dir, "black.png", {"-d", mode, "--invert"}), kNothing), 0u);
    }
}

// The threshold is a lightness: a grey is dark just above its L*, light just below it.
TEST(Prep, ThresholdIsALightness) {
    ScratchDir dir;
    constexpr std::uint8_t kLevel = 119;
    save(dir / "grey.png", Raster::grey(kWidth, kHeight, [](auto, auto) { return kLevel; }));
    const double l = lightness(linear(kLevel));
    const auto at = [&](double t) {
        return prepared(dir, "grey.png", {"--threshold", std::to_string(t)});
    };
    EXPECT_EQ(mismatches(at(l + 0.3), kEverything), 0u) << "L* " << l;
    EXPECT_EQ(mismatches(at(l - 0.3), kNothing), 0u) << "L* " << l;
    EXPECT_EQ(mismatches(at(0), kNothing), 0u);
    EXPECT_EQ(mismatches(at(100), kEverything), 0u);
    EXPECT_EQ(mismatches(prepared(dir, "grey.png"), kNothing), 0u) << "L* 50 is the default";
}

// Transparency shows the background, which also fills the margins.
TEST(Prep, AlphaIsCompositedOverTheBackground) {
    ScratchDir dir;
    // Opaque black on the left half, fully transparent black on the right.
    Raster r{64, 64, 4, std::vector<std::uint8_t>(64 * 64 * 4, 0)};
    for (std::size_t y = 0; y < 64; ++y)
        for (std::size_t x = 0; x < 32; ++x)
            r.px[(y * 64 + x) * 4 + 3] = 255;
    save(dir / "alpha.png", r);
    // contain: 64 x 64 in columns 32-95; the picture's own black is columns 32-63.
    const auto inked = [](std::size_t x, std::size_t) { return x >= 32 && x < 64; };
    EXPECT_EQ(mismatches(prepared(dir, "alpha.png"), inked), 0u);
    EXPECT_EQ(mismatches(prepared(dir, "alpha.png", {"--background", "dark"}), kEverything), 0u);
}

// The PNG layouts a writer picks on its own (netpbm's pnmtopng shrinks the bit depth and makes a
// palette where it can): each reads as its pixels, and a tRNS colour, like alpha, shows the
// background. The ink is kFine on paper that is marked transparent where the case says so.
TEST(Prep, PngLayoutsReadAsTheirPixels) {
    REQUIRE_PROGRAMS("pnmtopng");
    struct Layout {
        const char *name;
        std::string header;                   // a binary PGM or PPM
        std::vector<std::uint8_t> ink, paper; // one sample's bytes
        std::string flags;                    // for pnmtopng
        std::uint8_t depth, colour_type, interlace;
        bool transparent_paper;
    };
    const std::string size = std::to_string(kWidth) + " " + std::to_string(kHeight);
    // 16-bit samples whose low byte differs from the high one cannot be cut to 8 bits by the
    // writer; the reader keeps the high byte.
    const std::vector<std::uint8_t> ink16 = {0, 0, 0, 0, 1, 0},
                                    paper16 = {255, 254, 255, 255, 255, 253};
    for (const Layout &c : std::vector<Layout>{
             {"grey_1_bit_interlaced",
              "P5 " + size + " 255\n",
              {0},
              {255},
              "-interlace",
              1,
              0,
              1,
              false},
             {"grey_1_bit_transparent_white",
              "P5 " + size + " 255\n",
              {0},
              {255},
              "-transparent =white",
              1,
              0,
              0,
              true},
             {"palette_transparent_red",
              "P6 " + size + " 255\n",
              {0, 0, 0},
              {255, 0, 0},
              "-transparent =red",
              1,
              3,
              0,
              true},
             {"rgb_16_bit_interlaced_transparent", "P6 " + size + " 65535\n", ink16, paper16,
              "-interlace -transparent =rgb:fffe/ffff/fffd", 16, 2, 1, true}}) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        std::vector<std::uint8_t> pnm(c.header.begin(), c.header.end());
        for (std::size_t y = 0; y < kHeight; ++y)
            for (std::size_t x = 0; x < kWidth; ++x) {
                const auto &sample = kFine(x, y) ? c.ink : c.paper;
                pnm.insert(pnm.end(), sample.begin(), sample.end());
            }
        write_file(dir / "in.pnm", pnm);
        must({"/bin/sh", "-c", find_program("pnmtopng") + " " + c.flags + " in.pnm >in.png"},
             dir.path().string());
        const auto png = read_file(dir / "in.png");
        ASSERT_GT(png.size(), 33u);
        constexpr std::size_t kDepthAt = 24, kColourTypeAt = 25, kInterlaceAt = 28;
        EXPECT_EQ(png[kDepthAt], c.depth);
        EXPECT_EQ(png[kColourTypeAt], c.colour_type);
        EXPECT_EQ(png[kInterlaceAt], c.interlace);
        const std::string chunks(png.begin(), png.end());
        ASSERT_EQ(chunks.find("tRNS") != std::string::npos, c.transparent_paper);

        EXPECT_EQ(mismatches(prepared(dir, "in.png"), kFine), 0u);
        EXPECT_EQ(mismatches(prepared(dir, "in.png", {"--background", "dark"}),
                             c.transparent_paper ? kEverything : kFine),
                  0u);
    }
}

// A 1-bit BMP whose palette lists white first: its pixels, not its bits, come out.
TEST(Prep, WhiteFirstPaletteComesOutTheRightWayRound) {
    ScratchDir dir;
    write_file(dir / "white-first.bmp", make_bmp({.light_first = true, .dark = kFine}));
    const auto not_fine = [](std::size_t x, std::size_t y) { return !kFine(x, y); };
    EXPECT_EQ(mismatches(prepared(dir, "white-first.bmp"), not_fine), 0u);
}

// The same picture in every format gives the same screen (JPEG within its loss).
TEST(Prep, EveryFormatGivesTheSameScreen) {
    const auto checker = [](std::size_t x, std::size_t y) { return (x / 16 + y / 16) % 2 == 0; };
    ScratchDir dir;
    const Raster grey = Raster::ink(kWidth, kHeight, checker);
    Raster rgba{kWidth, kHeight, 4, {}};
    for (const auto v : grey.px)
        rgba.px.insert(rgba.px.end(), {v, v, v, 255});
    std::vector<std::pair<std::string, std::size_t>> files; // path, mismatches allowed
    for (const char *ext : {".png", ".bmp", ".tga"}) {
        save(dir / (std::string("grey") + ext), grey);
        save(dir / (std::string("rgba") + ext), rgba);
        files.push_back({std::string("grey") + ext, 0});
        files.push_back({std::string("rgba") + ext, 0});
    }
    save(dir / "grey.jpg", grey);
    files.push_back({"grey.jpg", 64});
    // netpbm: binary and plain PBM (1 is black), binary PGM.
    std::string pbm = "P4\n# a comment\n128 64\n", plain = "P1\n128 64\n", pgm = "P5 128 64 255\n";
    for (std::size_t y = 0; y < kHeight; ++y)
        for (std::size_t x = 0; x < kWidth; x += 8) {
            unsigned byte = 0;
            for (std::size_t b = 0; b < 8; ++b) {
                byte = byte << 1 | checker(x + b, y);
                plain += checker(x + b, y) ? "1 " : "0 ";
                pgm += static_cast<char>(checker(x + b, y) ? 0 : 255);
            }
            pbm += static_cast<char>(byte);
        }
    for (const auto &[name, text] : {std::pair<std::string, std::string>{"in.pbm", pbm},
                                     {"plain.pbm", plain},
                                     {"in.pgm", pgm}}) {
        write_file(dir / name, {text.begin(), text.end()});
        files.push_back({name, 0});
    }
    for (const char *fixture : {"checker.gif", "checker-16bit.png", "checker-palette.png"})
        files.push_back({kSourceDir + "/tests/fixtures/" + fixture, 0});
    files.push_back({kSourceDir + "/tests/fixtures/checker-progressive.jpg", 64});

    for (const auto &[file, allowed] : files) {
        SCOPED_TRACE(file);
        EXPECT_LE(mismatches(prepared(dir, file), checker), allowed);
    }
}

TEST(Prep, PreviewDrawsTheScreenAndWritesOnlyWhenAsked) {
    ScratchDir dir;
    save(dir / "black.png", Raster::ink(kWidth, kHeight, kEverything));
    const auto r = prep(dir, {"--preview", "black.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string full_row = "\u2502";
    for (std::size_t x = 0; x < kWidth; ++x)
        full_row += "\u2588";
    full_row += "\u2502\n";
    EXPECT_EQ(count_lines(r.out), kHeight / 2 + 2);
    EXPECT_NE(r.out.find(full_row), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "out.bmp"));
    ASSERT_EQ(prep(dir, {"-p", "black.png", "out.bmp"}).status, 0);
    EXPECT_EQ(mismatches(stored_dark_pixels(read_file(dir / "out.bmp")), kEverything), 0u);
}

// The file written is exactly the classic layout, whatever came in.
TEST(Prep, WritesTheClassicLayout) {
    ScratchDir dir;
    save(dir / "in.png", Raster::ink(kWidth, kHeight, kFine));
    prepared(dir, "in.png");
    EXPECT_EQ(read_file(dir / "out.bmp"), make_bmp({.dark = kFine}));
}

// An existing regular output is replaced whole, keeping its permissions; through a symbolic
// link the linked file is replaced and the link stays.
TEST(Prep, ReplacesARegularOutputWhole) {
    ScratchDir dir;
    save(dir / "in.png", Raster::ink(kWidth, kHeight, kFine));
    write_file(dir / "real.bmp", {'o', 'l', 'd'});
    chmod((dir / "real.bmp").c_str(), 0640);
    fs::create_symlink("real.bmp", dir / "link.bmp");
    ASSERT_EQ(prep(dir, {"in.png", "link.bmp"}).status, 0);
    EXPECT_TRUE(fs::is_symlink(dir / "link.bmp"));
    EXPECT_EQ(read_file(dir / "real.bmp"), make_bmp({.dark = kFine}));
    EXPECT_EQ(fs::status(dir / "real.bmp").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 3u) << "a temporary file was left behind";
}

struct FailureCase {
    std::string name;
    std::vector<std::string> args;
    int status;
    std::string err; // a regular expression for all of standard error
};

void PrintTo(const FailureCase &c, std::ostream *os) {
    *os << c.name;
}
void PrintTo(const GeometryCase &c, std::ostream *os) {
    *os << c.name;
}

class PrepFailure : public testing::TestWithParam<FailureCase> {};

// Every failure: the status, one line naming the file and the reason, and an existing output
// file unchanged.
TEST_P(PrepFailure, SaysWhatIsWrongAndKeepsTheOutput) {
    const auto &c = GetParam();
    ScratchDir dir;
    save(dir / "good.png", Raster::ink(kWidth, kHeight, kFine));
    std::vector<std::uint8_t> png = read_file(dir / "good.png");
    write_file(dir / "cut.png", {png.begin(), png.begin() + static_cast<long>(png.size() / 2)});
    // IHDR's width and height, bytes 16-23: 100 000 each; nothing else changes.
    for (std::size_t at : {16u, 20u})
        put_be32(png, at, 100000);
    write_file(dir / "huge.png", png);
    write_file(dir / "notes.txt", {'h', 'e', 'l', 'l', 'o', '\n'});
    write_file(dir / "empty.png", {});
    write_file(dir / "big.png", {});
    fs::resize_file(dir / "big.png", (std::uintmax_t{256} << 20) + 1); // sparse: nothing read
    write_file(dir / "out.bmp", {'k', 'e', 'e', 'p'});

    const auto r = prep(dir, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(std::regex_match(r.err, std::regex(c.err))) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_text(dir / "out.bmp"), "keep");
}

// What is wrong with the command line, then the usage.
std::string usage_after(const std::string &what) {
    return "glimtor-prep: " + what + "\nusage: glimtor-prep [^]*";
}

INSTANTIATE_TEST_SUITE_P(
    Prep, PrepFailure,
    testing::Values(
        FailureCase{"missing_file",
                    {"absent.png", "out.bmp"},
                    1,
                    "glimtor-prep: absent.png: cannot open: No such file or directory\n"},
        FailureCase{"folder_as_picture",
                    {".", "out.bmp"},
                    1,
                    "glimtor-prep: \\.: cannot read: Is a directory\n"},
        FailureCase{"not_a_picture",
                    {"notes.txt", "out.bmp"},
                    1,
                    "glimtor-prep: notes.txt: not a picture \\(PNG, JPEG, GIF, BMP, TGA or "
                    "netpbm expected\\)\n"},
        FailureCase{"empty_file",
                    {"empty.png", "out.bmp"},
                    1,
                    "glimtor-prep: empty.png: not a picture [^\n]*\n"},
        FailureCase{"truncated_png",
                    {"cut.png", "out.bmp"},
                    1,
                    "glimtor-prep: cut.png: truncated PNG picture \\(end of stream\\)\n"},
        FailureCase{"too_large",
                    {"huge.png", "out.bmp"},
                    1,
                    "glimtor-prep: huge.png: too large: 100000 x 100000 pixels, more than 64 "
                    "megapixels\n"},
        FailureCase{"file_too_large",
                    {"big.png", "out.bmp"},
                    1,
                    "glimtor-prep: big.png: too large a file, more than 256 MiB\n"},
        FailureCase{"size_too_wide",
                    {"--size", "4097x64", "good.png", "out.bmp"},
                    2,
                    usage_after("--size is WxH, each from 1 to 4096, not 4097x64")},
        FailureCase{"size_zero",
                    {"--size", "128x0", "good.png", "out.bmp"},
                    2,
                    usage_after("--size is WxH, each from 1 to 4096, not 128x0")},
        FailureCase{"size_one_number",
                    {"-s", "128", "good.png", "out.bmp"},
                    2,
                    usage_after("--size is WxH, each from 1 to 4096, not 128")},
        FailureCase{"output_folder_missing",
                    {"good.png", "absent/out.bmp"},
                    1,
                    "glimtor-prep: absent/out.bmp: cannot write: No such file or directory\n"},
        FailureCase{"output_is_the_input",
                    {"good.png", "./good.png"},
                    1,
                    "glimtor-prep: \\./good.png: is the input picture; the result would "
                    "replace it\n"},
        FailureCase{"fit_unknown",
                    {"--fit", "round", "good.png", "out.bmp"},
                    2,
                    usage_after("unknown --fit: round")},
        FailureCase{"threshold_above_100",
                    {"-t", "101", "good.png", "out.bmp"},
                    2,
                    usage_after("--threshold is a number from 0 to 100, not 101")},
        FailureCase{"threshold_not_a_number",
                    {"-t", "5x", "good.png", "out.bmp"},
                    2,
                    usage_after("--threshold is a number from 0 to 100, not 5x")},
        FailureCase{"dither_unknown",
                    {"-d", "bayer", "good.png", "out.bmp"},
                    2,
                    usage_after("unknown --dither: bayer")},
        FailureCase{"background_unknown",
                    {"-b", "grey", "good.png", "out.bmp"},
                    2,
                    usage_after("unknown --background: grey")},
        FailureCase{"option_unknown",
                    {"--sharpen", "good.png", "out.bmp"},
                    2,
                    usage_after("unknown option --sharpen")},
        FailureCase{"no_output_without_preview",
                    {"good.png"},
                    2,
                    usage_after("an output path is needed without --preview")},
        FailureCase{"value_missing",
                    {"good.png", "out.bmp", "-t"},
                    2,
                    usage_after("a value is missing after -t")},
        FailureCase{"short_option_unknown",
                    {"-x", "good.png", "out.bmp"},
                    2,
                    usage_after("unknown option -x")},
        FailureCase{"three_operands",
                    {"good.png", "out.bmp", "more"},
                    2,
                    usage_after("wrong number of arguments")}),
    ByName());

// Every damaged picture, and every file of glimtor's own corpus: a complete file and status 0,
// or one line naming the file, status 1 and the output untouched; never a crash.
TEST(Prep, DamagedPicturesMeetTheContract) {
    std::vector<fs::path> inputs;
    for (const char *folder : {"tests/corpus-prep", "tests/corpus", "fuzz/seeds-prep"})
        for (const auto &e : fs::directory_iterator(fs::path(kSourceDir) / folder))
            if (e.path().extension() != ".md") inputs.push_back(e.path());
    std::sort(inputs.begin(), inputs.end());
    ASSERT_GE(inputs.size(), 60u);
    std::size_t refused = 0;
    for (const auto &in : inputs) {
        SCOPED_TRACE(in.string());
        ScratchDir dir;
        write_file(dir / "out.bmp", {'k', 'e', 'e', 'p'});
        const auto r = prep(dir, {in.string(), "out.bmp"});
        EXPECT_EQ(r.out, "");
        if (r.status == 0) {
            EXPECT_EQ(r.err, "");
            const auto out = read_file(dir / "out.bmp");
            ASSERT_EQ(out.size(), kBmpSize);
            const auto classic = make_bmp();
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + kPixelStart, classic.begin()))
                << "not the classic headers";
        } else {
            ++refused;
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err.rfind("glimtor-prep: " + in.string() + ": ", 0), 0u) << r.err;
            EXPECT_EQ(count_lines(r.err), 1u) << r.err;
            EXPECT_EQ(read_text(dir / "out.bmp"), "keep");
        }
    }
    EXPECT_GE(refused, 20u);
}

TEST(Prep, FullDiskIsReportedAndTheDeviceKept) {
    if (!fs::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full";
    ScratchDir dir;
    save(dir / "good.png", Raster::ink(kWidth, kHeight, kFine));
    const auto r = prep(dir, {"good.png", "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "glimtor-prep: /dev/full: cannot write: No space left on device\n");
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST(Prep, HelpAndVersion) {
    ScratchDir dir;
    const auto help = prep(dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: glimtor-prep", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    const auto version = prep(dir, {"-V"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "glimtor-prep 1.0\n");
    // After --, a name that starts with a dash is a file.
    save(dir / "-in.png", Raster::ink(kWidth, kHeight, kFine));
    const auto dashes = prep(dir, {"--", "-in.png", "-out.bmp"});
    EXPECT_EQ(dashes.status, 0) << dashes.err;
    EXPECT_EQ(read_file(dir / "-out.bmp"), make_bmp({.dark = kFine}));
}

// Prepared, then converted: the arrays glimtor writes hold the picture's display bytes.
TEST(Prep, PreparedPictureConvertsIntoItsDisplayBytes) {
    ScratchDir dir;
    save(dir / "logo.jpg", Raster::ink(256, 128, [](std::size_t x, std::size_t y) {
             return (x / 32 + y / 32) % 2 == 0; // 16-pixel squares once halved
         }));
    ASSERT_EQ(prep(dir, {"logo.jpg", "logo.bmp"}).status, 0);
    ASSERT_EQ(run_program({kGlimtor, "logo.bmp", "logo.c", "Logo"}, dir.path().string()).status, 0);
    const std::string text = read_text(dir / "logo.c");
    const auto expected =
        display_bytes([](std::size_t x, std::size_t y) { return (x / 16 + y / 16) % 2 == 0; });
    for (std::size_t half = 0; half < 2; ++half) {
        const std::string side = half == 0 ? "left" : "right";
        const auto open = text.find("Logo_" + side);
        ASSERT_NE(open, std::string::npos) << text;
        const auto body = text.substr(open, text.find('}', open) - open);
        std::vector<std::uint8_t> values;
        const std::regex hex("0x([0-9A-Fa-f]+)");
        for (std::sregex_iterator it(body.begin(), body.end(), hex), end; it != end; ++it)
            values.push_back(static_cast<std::uint8_t>(std::stoul((*it)[1], nullptr, 16)));
        EXPECT_EQ(values, expected[half]) << side;
    }
}

// A picture's 8-bit RGB pixels and the luminance of pixel (x, y), from the definitions.
struct Rgb {
    std::size_t width, height;
    std::vector<std::uint8_t> px;
    double luminance(std::size_t x, std::size_t y) const {
        const std::uint8_t *p = &px[(y * width + x) * 3];
        return 0.2126 * linear(p[0]) + 0.7152 * linear(p[1]) + 0.0722 * linear(p[2]);
    }
};

// Fine detail that a shrink in gamma-encoded values darkens: 1-pixel stripes, a checkerboard,
// noise, and a smooth ramp, in colour.
Rgb detailed(std::size_t w, std::size_t h) {
    Rgb r{w, h, std::vector<std::uint8_t>(w * h * 3)};
    std::uint32_t noise = 12345;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            noise = noise * 1103515245u + 12345u;
            std::uint8_t *p = &r.px[(y * w + x) * 3];
            const std::size_t band = x * 4 / w;
            const auto ramp = static_cast<std::uint8_t>(x * 255 / (w - 1));
            for (int c = 0; c < 3; ++c) {
                const unsigned v = band == 0   ? (x % 2 ? 255u : 0u)
                                   : band == 1 ? ((x + y) % 2 ? 230u : 20u)
                                   : band == 2 ? noise >> (8 + 8 * c) & 0xFFu
                                               : ramp / (c + 1u);
                p[c] = static_cast<std::uint8_t>(v);
            }
        }
    return r;
}

// The mean luminance of the picture's area [x0, x1) x [y0, y1) (fractions of pixels by share).
double area_mean(const Rgb &r, double x0, double x1, double y0, double y1) {
    double sum = 0;
    for (double y = std::floor(y0); y < y1; ++y) {
        const double dy = std::min(y1, y + 1) - std::max(y0, y);
        for (double x = std::floor(x0); x < x1; ++x) {
            const double dx = std::min(x1, x + 1) - std::max(x0, x);
            sum += dx * dy * r.luminance(static_cast<std::size_t>(x), static_cast<std::size_t>(y));
        }
    }
    return sum / ((x1 - x0) * (y1 - y0));
}

struct ShrinkCase {
    std::string name;
    std::size_t width, height; // the picture
    std::size_t screen_w, screen_h, block;
};

class PrepShrink : public testing::TestWithParam<ShrinkCase> {};

// The fitted picture's blocks hold exactly the mean luminance of the picture's area under them
// (an average of gamma-encoded values would be up to a third darker on the stripes).
TEST_P(PrepShrink, BlocksHoldTheAreaMeanOfThePicture) {
    const auto &c = GetParam();
    ScratchDir dir;
    const Rgb rgb = detailed(c.width, c.height);
    save(dir / "in.png", Raster{c.width, c.height, 3, rgb.px});
    const auto png = read_file(dir / "in.png");
    Picture fitted;
    std::string why;
    ASSERT_TRUE(decode_fitted(png.data(), png.size(), {Fit::stretch, c.screen_w, c.screen_h},
                              Background::light, fitted, why))
        << why;
    ASSERT_EQ(fitted.width, c.screen_w);
    ASSERT_EQ(fitted.height, c.screen_h);
    const double sx = static_cast<double>(c.width) / static_cast<double>(c.screen_w);
    const double sy = static_cast<double>(c.height) / static_cast<double>(c.screen_h);
    double worst = 0;
    for (std::size_t by = 0; by < c.screen_h; by += c.block)
        for (std::size_t bx = 0; bx < c.screen_w; bx += c.block) {
            double got = 0;
            for (std::size_t y = by; y < by + c.block; ++y)
                for (std::size_t x = bx; x < bx + c.block; ++x)
                    got += fitted.luminance[y * fitted.width + x];
            got /= static_cast<double>(c.block * c.block);
            const double expected =
                area_mean(rgb, static_cast<double>(bx) * sx, static_cast<double>(bx + c.block) * sx,
                          static_cast<double>(by) * sy, static_cast<double>(by + c.block) * sy);
            worst = std::max(worst, std::abs(got - expected));
        }
    EXPECT_LT(worst, 2e-5);
}

INSTANTIATE_TEST_SUITE_P(Prep, PrepShrink,
                         testing::Values(ShrinkCase{"whole_ratios", 512, 384, 128, 64, 8},
                                         ShrinkCase{"fractional_ratios", 1001, 703, 128, 64, 8},
                                         ShrinkCase{"one_axis_grows", 700, 40, 128, 40, 8},
                                         ShrinkCase{"other_size", 333, 257, 50, 30, 5}),
                         ByName());

// A JPEG's pixels as libjpeg gives them, whole: 8-bit RGB.
std::vector<std::uint8_t> jpeg_pixels(const std::vector<std::uint8_t> &bytes) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const std::size_t stride = std::size_t{info.output_width} * 3;
    std::vector<std::uint8_t> px(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &px[info.output_scanline * stride];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return px;
}

// The page fits pixels a browser decoded as a whole picture (picture_from_pixels, then
// fit_picture); the command line, and the page given a file, fit each row as it is decoded;
// glimtor-set decodes a sheet whole (decode_picture). All give the same picture, for every
// format and fit, its colour too where a palette keeps it, and so the same greys and colours.
TEST(Prep, WholeAndStreamedDecodingFitAlike) {
    struct Case {
        std::size_t width, height;
        std::vector<const char *> files;
        std::vector<Fit> fits;
    };
    // The second is large enough for the shrink to run beside the decoder.
    const std::vector<Case> cases = {{300,
                                      170,
                                      {"in.png", "in.jpg", "in.bmp", "in.tga"},
                                      {Fit::contain, Fit::cover, Fit::stretch, Fit::none}},
                                     {2100, 2000, {"in.jpg"}, {Fit::contain, Fit::cover}}};
    ScratchDir dir;
    for (const Case &c : cases) {
        const Rgb rgb = detailed(c.width, c.height);
        const Raster raster{rgb.width, rgb.height, 3, rgb.px};
        for (const char *name : c.files) {
            save(dir / name, raster);
            const auto bytes = read_file(dir / name);
            for (const Fit fit : c.fits) {
                SCOPED_TRACE(std::to_string(c.width) + " " + name + " fit " +
                             std::to_string(static_cast<int>(fit)));
                const Geometry geometry{fit, 100, 90, true};
                // Lossless formats keep the pixels written; a JPEG's are libjpeg's.
                const std::vector<std::uint8_t> px =
                    std::string(name) == "in.jpg" ? jpeg_pixels(bytes) : rgb.px;
                Picture whole, streamed;
                picture_from_pixels(px.data(), c.width, c.height, 3, Background::dark, true, whole);
                std::string why;
                ASSERT_TRUE(decode_fitted(bytes.data(), bytes.size(), geometry, Background::dark,
                                          streamed, why));
                const Picture fitted = fit_picture(whole, geometry, Background::dark);
                EXPECT_EQ(fitted.luminance, streamed.luminance);
                EXPECT_EQ(fitted.red, streamed.red);
                EXPECT_EQ(fitted.green, streamed.green);
                EXPECT_EQ(fitted.blue, streamed.blue);
                ASSERT_EQ(streamed.red.size(), 100u * 90u);
                // The same levels and colours, each toning glimtor-prep offers.
                for (const Tone tone :
                     {Tone{.levels = 4}, Tone{.dither = Dither::floyd_steinberg, .levels = 16},
                      Tone{.dither = Dither::ordered, .palette = Palette::bwr},
                      Tone{.dither = Dither::atkinson, .palette = Palette::bwy}}) {
                    const Screen a = tone_screen(fitted, tone), b = tone_screen(streamed, tone);
                    EXPECT_EQ(a.index, b.index);
                    EXPECT_EQ(a.palette, b.palette);
                    EXPECT_FALSE(a.index.empty());
                }
                // glimtor-set decodes a sheet whole, then fits its cells.
                Picture decoded;
                ASSERT_TRUE(decode_picture(bytes.data(), bytes.size(), Background::dark, true,
                                           decoded, why));
                EXPECT_EQ(decoded.luminance, whole.luminance);
                EXPECT_EQ(decoded.red, whole.red);
                EXPECT_EQ(decoded.blue, whole.blue);
            }
        }
    }
}

// A dark-pixel pattern without symmetry: two corners, a diagonal, a bar.
bool marks(std::size_t x, std::size_t y, std::size_t w, std::size_t h) {
    return (x == 0 && y == 0) || (x == w - 1 && y == h - 1) || x * h == y * w ||
           (y == h / 2 && x < w / 3);
}

// --size: a 1-bit BMP of that size, bottom-up, rows padded to 4 bytes, black then white, read
// here from the format's definition; a picture of that size comes out pixel for pixel.
TEST(Prep, SizeGivesThatScreen) {
    for (const auto &[w, h] : std::vector<std::pair<std::size_t, std::size_t>>{
             {1, 1}, {13, 7}, {32, 3}, {33, 2}, {200, 120}, {4096, 2}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        ScratchDir dir;
        const auto mark = [&](std::size_t x, std::size_t y) { return marks(x, y, w, h); };
        save(dir / "in.png", Raster::ink(w, h, mark));
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        const auto r = prep(dir, {"--size", size, "--preview", "in.png", "out.bmp"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(count_lines(r.out), (h + 1) / 2 + 2);
        const auto b = read_file(dir / "out.bmp");
        const std::size_t stride = (w + 31) / 32 * 4;
        ASSERT_EQ(b.size(), 62 + stride * h);
        const auto le = [&](std::size_t at, int n) {
            std::uint64_t v = 0;
            for (int i = n - 1; i >= 0; --i)
                v = v << 8 | b[at + static_cast<std::size_t>(i)];
            return v;
        };
        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[1], 'M');
        EXPECT_EQ(le(2, 4), b.size());
        EXPECT_EQ(le(10, 4), 62u); // rows right after the two palette entries
        EXPECT_EQ(le(14, 4), 40u); // info header
        EXPECT_EQ(le(18, 4), w);
        EXPECT_EQ(le(22, 4), h);         // positive: bottom-up
        EXPECT_EQ(le(28, 2), 1u);        // bits per pixel
        EXPECT_EQ(le(30, 4), 0u);        // uncompressed
        EXPECT_EQ(le(54, 4), 0u);        // entry 0 black
        EXPECT_EQ(le(58, 4), 0xFFFFFFu); // entry 1 white
        std::size_t wrong = 0, padding = 0;
        for (std::size_t y = 0; y < h; ++y) {
            const std::uint8_t *row = &b[62 + (h - 1 - y) * stride];
            for (std::size_t x = 0; x < stride * 8; ++x) {
                const bool set = row[x / 8] >> (7 - x % 8) & 1;
                if (x < w)
                    wrong += set == mark(x, y); // a set bit is white
                else
                    padding += set;
            }
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(padding, 0u);
    }
}

// Every BMP layout in use reads as its picture: each depth, top-down rows, OS/2 headers. The
// 16 x 8 picture is enlarged 8 times, so each of its pixels is an 8 x 8 block of the screen.
TEST(Prep, EveryBmpLayoutReadsAsThePicture) {
    const auto mark = [](std::size_t x, std::size_t y) { return marks(x, y, 16, 8); };
    struct Layout {
        const char *name;
        BmpHeader header;
        bool top_down;
        std::vector<int> depths;
    };
    const std::vector<Layout> layouts = {
        {"windows", BmpHeader::windows, false, {1, 4, 8, 24, 32}},
        {"windows top-down", BmpHeader::windows, true, {1, 4, 8, 24, 32}},
        {"OS/2 1.x", BmpHeader::os2_core, false, {1, 4, 8, 24}},
        {"OS/2 2.x", BmpHeader::os2_64, false, {1, 4, 8, 24}},
    };
    ScratchDir dir;
    for (const auto &layout : layouts)
        for (const int bpp : layout.depths) {
            SCOPED_TRACE(std::string(layout.name) + ", " + std::to_string(bpp) + " bits");
            write_file(dir / "in.bmp", make_any_bmp({.width = 16,
                                                     .height = 8,
                                                     .bpp = bpp,
                                                     .top_down = layout.top_down,
                                                     .header = layout.header,
                                                     .dark = mark}));
            EXPECT_EQ(mismatches(prepared(dir, "in.bmp"),
                                 [&](std::size_t x, std::size_t y) { return mark(x / 8, y / 8); }),
                      0u);
        }
}

// The committed pictures of the same 12 x 6 grey in other layouts (see
// fuzz/seeds-prep/README.md) read as their Windows, bottom-up twins.
TEST(Prep, CommittedLayoutsReadAsTheirTwins) {
    const std::string seeds = kSourceDir + "/fuzz/seeds-prep/";
    ScratchDir dir;
    for (const auto &[file, twin] :
         std::vector<std::pair<std::string, std::string>>{{"os2-1-bit.bmp", "windows-1-bit.bmp"},
                                                          {"os2-4-bit.bmp", "windows-4-bit.bmp"},
                                                          {"os2-8-bit.bmp", "grey.pgm"},
                                                          {"top-down.bmp", "rgb.bmp"},
                                                          {"tga-rle.tga", "tga.tga"}}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(mismatches(prepared(dir, seeds + file), prepared(dir, seeds + twin)), 0u);
    }
}

// Read right or refuse: a file cut anywhere is refused, or gives the whole file's picture (cut
// only after its last pixel: a trailer, text chunks). Every seed, every length. A plain-text
// netpbm file cut inside its last number cannot be told from a shorter number.
TEST(Prep, EveryCutOfEverySeedIsRefusedOrTheSame) {
    std::vector<fs::path> seeds;
    for (const auto &e : fs::directory_iterator(fs::path(kSourceDir) / "fuzz/seeds-prep"))
        if (e.path().extension() != ".md") seeds.push_back(e.path());
    ASSERT_GE(seeds.size(), 20u);
    const Geometry geometry;
    std::size_t refused = 0;
    for (const auto &seed : seeds) {
        SCOPED_TRACE(seed.filename().string());
        const auto bytes = read_file(seed);
        Picture whole, cut;
        std::string why;
        ASSERT_TRUE(
            decode_fitted(bytes.data(), bytes.size(), geometry, Background::light, whole, why))
            << why;
        const bool plain = bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '3';
        for (std::size_t n = 0; n < bytes.size(); ++n) {
            if (!decode_fitted(bytes.data(), n, geometry, Background::light, cut, why)) {
                ++refused;
                continue;
            }
            const bool in_last_number =
                plain &&
                std::all_of(bytes.begin() + static_cast<long>(n), bytes.end(),
                            [](std::uint8_t c) { return std::isdigit(c) || std::isspace(c); });
            if (!in_last_number) {
                EXPECT_EQ(cut.luminance, whole.luminance) << "cut to " << n << " bytes";
            }
        }
    }
    EXPECT_GT(refused, 4000u);
}

// What a cut GIF or run-length TGA is called, a CMYK JPEG, a GIF whose few bytes cannot hold
// the frame they declare (refused before a canvas of its size is made), and a PNG of more rows
// than are taken (refused from its header, which is all there is of it).
TEST(Prep, CutAndUnreadPicturesAreNamed) {
    ScratchDir dir;
    const std::string seeds = kSourceDir + "/fuzz/seeds-prep/";
    for (const auto &[file, keep] :
         std::vector<std::pair<std::string, std::size_t>>{{"gif.gif", 200}, {"tga-rle.tga", 60}}) {
        auto bytes = read_file(seeds + file);
        bytes.resize(keep);
        write_file(dir / ("cut-" + file), bytes);
    }
    const std::string corpus = kSourceDir + "/tests/corpus-prep/";
    for (const auto &[file, message] : std::vector<std::pair<std::string, std::string>>{
             {"cut-gif.gif", "truncated GIF picture: the pixels end early"},
             {"cut-tga-rle.tga", "truncated TGA picture: the pixels end early"},
             {corpus + "jpeg-cmyk.jpg", "CMYK JPEG is not supported"},
             {corpus + "gif-8000-by-8000-in-35-bytes.gif",
              "damaged GIF picture: its data is too short for its frame"},
             {corpus + "png-1-by-64000000-cut.png", "too tall a PNG picture: 64000000 rows, more "
                                                    "than 18823529 at its width and depth"}}) {
        const auto r = prep(dir, {file, "out.bmp"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "glimtor-prep: " + file + ": " + message + "\n");
        EXPECT_FALSE(fs::exists(dir / "out.bmp"));
    }
}

// A raster that stops before its frame is full: the end code after 156 of the 16 x 16 frame's
// 256 pixels of a checker, every block there to the trailer. Pillow calls it truncated and, told
// to read it anyway, gives the checker's first 156 pixels and index 0 after them; glimtor-prep,
// which took the rest as background, refuses it.
TEST(Prep, GifRasterThatStopsBeforeItsFrameIsFullIsRefused) {
    ScratchDir dir;
    const std::string file =
        kSourceDir + "/tests/corpus-prep/gif-raster-stops-after-156-of-256-pixels.gif";
    const auto r = prep(dir, {file, "out.bmp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "glimtor-prep: " + file + ": truncated GIF picture: the pixels end early\n");
    EXPECT_FALSE(fs::exists(dir / "out.bmp"));

    const std::string python = python_with_pillow();
    if (python.empty()) MISSING_TOOL("Python with Pillow");
    const auto pil = run_program({python, "-c", R"(
import sys
from PIL import Image, ImageFile
try:
    Image.open(sys.argv[1]).load()
    print('whole')
except OSError:
    ImageFile.LOAD_TRUNCATED_IMAGES = True
    im = Image.open(sys.argv[1])
    im.load()
    print('truncated', im.size, ''.join(str(p) for p in im.getdata()))
)",
                                  file});
    std::string expected = "truncated (16, 16) ";
    for (std::size_t i = 0; i < 256; ++i)
        expected += i < 156 && (i % 16 + i / 16) % 2 ? '1' : '0';
    EXPECT_EQ(pil.out, expected + "\n") << pil.err;
}

// A small file that declares a huge picture costs what its rows cost: 16 million rows of one
// pixel (31 KB) are shrunk as they come, within an address-space limit below a whole-picture
// buffer of them; a screen too large for the limit is one line and status 1.
TEST(Prep, TallPictureInASmallFileStaysWithinItsRows) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a limit on address space stops AddressSanitizer itself";
#endif
    ScratchDir dir;
    const std::string tall = kSourceDir + "/tests/fixtures/tall-1-by-16000000.png";
    const auto limited = [&](std::vector<std::string> args) {
        std::vector<std::string> argv = {"/bin/sh", "-c", "ulimit -v 40000; exec \"$0\" \"$@\"",
                                         kPrep};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, dir.path().string());
    };
    const auto r = limited({"--fit", "stretch", tall, "out.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mismatches(stored_dark_pixels(read_file(dir / "out.bmp")),
                         [](std::size_t, std::size_t y) { return y < kHeight / 2; }),
              0u); // the top half black
    const auto oom = limited({"--size", "4096x4096", tall, "out.bmp"});
    EXPECT_EQ(oom.status, 1);
    EXPECT_EQ(oom.err, "glimtor-prep: " + tall + ": out of memory\n");
}

// The lines of the fenced `sh` blocks of docs/pictures.md before its "## Decoders and memory".
std::vector<std::string> documented_commands() {
    const std::string text = read_text(kSourceDir + "/docs/pictures.md");
    const std::string part = text.substr(0, text.find("\n## Decoders and memory\n"));
    std::vector<std::string> lines;
    const std::regex fence("```sh\n([^`]*)```\n");
    for (std::sregex_iterator it(part.begin(), part.end(), fence), end; it != end; ++it) {
        std::istringstream block((*it)[1].str());
        for (std::string line; std::getline(block, line);)
            lines.push_back(line);
    }
    return lines;
}

// docs/pictures.md's commands, run by bash as written, one after another in a folder of the
// pictures they name (a logo and an icon of black and white at the screen's size, a photograph,
// a badge in black, white and red): the BMPs hold the pictures' pixels (the dithered photograph
// its size alone), glimtor writes the arrays named, and the preview is drawn without a file.
TEST(Prep, DocumentedCommandsRunAsWritten) {
    ScratchDir dir;
    save(dir / "logo.png", Raster::ink(kWidth, kHeight, kFine));
    save(dir / "icon.png",
         Raster::ink(16, 16, [](std::size_t x, std::size_t y) { return marks(x, y, 16, 16); }));
    save(dir / "photo.jpg", Raster::grey(400, 300, [](std::size_t x, std::size_t y) {
             return static_cast<std::uint8_t>((x * 255 / 399 + y) % 256);
         }));
    Raster badge{296, 128, 3, std::vector<std::uint8_t>(296 * 128 * 3, 255)};
    for (std::size_t y = 0; y < 128; ++y)
        for (std::size_t x = 0; x < 296; ++x) {
            const std::size_t at = 3 * (y * 296 + x);
            if (x < 100)
                badge.px[at] = badge.px[at + 1] = badge.px[at + 2] = 0;
            else if (y < 64)
                badge.px[at + 1] = badge.px[at + 2] = 0; // red
        }
    save(dir / "badge.png", badge);

    const auto commands = documented_commands();
    ASSERT_EQ(commands.size(), 8u);
    const std::string path = fs::path(kPrep).parent_path().string() + ":" +
                             fs::path(kGlimtor).parent_path().string() + ":/usr/bin:/bin";
    std::string preview;
    for (const std::string &command : commands) {
        SCOPED_TRACE(command);
        const auto r = run_program({"/usr/bin/env", "PATH=" + path, "bash", "-e", "-c", command},
                                   dir.path().string());
        ASSERT_EQ(r.status, 0) << r.err;
        if (command.find("--preview") != std::string::npos) preview = r.out;
    }
    EXPECT_EQ(mismatches(stored_dark_pixels(read_file(dir / "logo.bmp")), kFine), 0u);
    EXPECT_EQ(read_file(dir / "splash.bmp").size(), 1086u);
    EXPECT_NE(preview.find("\u2580"), std::string::npos) << preview; // a half block
    const std::vector<std::uint8_t> icon = read_file(dir / "icon.bmp");
    ASSERT_EQ(icon.size(), 62u + 4 * 16);
    for (std::size_t y = 0; y < 16; ++y)
        for (std::size_t x = 0; x < 16; ++x)
            EXPECT_EQ(!(icon[62 + (15 - y) * 4 + x / 8] >> (7 - x % 8) & 1), marks(x, y, 16, 16))
                << x << ", " << y;
    const std::vector<std::uint8_t> photo = read_file(dir / "photo.bmp");
    ASSERT_GT(photo.size(), 30u);
    EXPECT_EQ(photo[18] | photo[19] << 8, 256);
    EXPECT_EQ(photo[22] | photo[23] << 8, 64);
    EXPECT_EQ(photo[28], 8);
    const std::string texts[][2] = {
        {"logo.c", "const unsigned char Logo_left[]"},
        {"icon.c", "#define icon_width 16\n"},
        {"photo.c", "grey4 layout, 256 x 64 pixels, 0 black to 15 white"},
        {"badge.c", "rows layout, 296 x 128 pixels, bwr planes, a clear bit ink"},
        {"badge.c", "const unsigned char badge_black[]"},
        {"badge.c", "const unsigned char badge_red[]"}};
    for (const auto &[file, text] : texts)
        EXPECT_NE(read_text(dir / file).find(text), std::string::npos) << file << ": " << text;
    // Row 0 of the badge: 100 black pixels, then red; the planes take a clear bit as ink.
    const std::string badge_c = read_text(dir / "badge.c");
    const auto black = badge_c.find("badge_black[] = {\n");
    ASSERT_NE(black, std::string::npos);
    EXPECT_EQ(badge_c.compare(black + 18, 15, "0x0,0x0,0x0,0x0"), 0) << badge_c.substr(black, 80);
}

} // namespace
