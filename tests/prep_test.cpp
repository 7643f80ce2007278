// glimtor-prep as a user runs it: pictures written here with stb_image_write (or committed
// fixtures from other tools), the result read back as dark pixels and compared with what the
// picture's own pixels say it must be.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "bmp_fixture.hpp"
#include "picture_fixture.hpp"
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

} // namespace
