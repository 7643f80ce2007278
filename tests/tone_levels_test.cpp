// glimtor-prep's grey levels and three-colour palettes, read back by Pillow: a grey ramp toned
// monotonic, each level's grey at its lightness and each dithered stretch as light as the
// picture under it; a red-to-black (and red-to-white, yellow-to-black) ramp dithered into
// shares of each colour equal to its share in linear light; and a picture of pure and mixed
// areas through glimtor-prep and glimtor into the planes it should make.
#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_io.hpp"
#include "picture_fixture.hpp"
#include "run_program.hpp"
#include "suite.hpp"

namespace {

// sRGB and CIE L*, from their definitions, for the expected values.
double linear(double level) {
    const double c = level / 255;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double lstar(double y) {
    return y > 216.0 / 24389 ? 116 * std::cbrt(y) - 16 : y * 24389 / 27;
}

// An 8-bit BMP as Pillow reads it: its mode, size, palette (0xRRGGBB) and each pixel's entry.
struct Indexed {
    std::string mode;
    std::size_t width = 0, height = 0;
    std::vector<std::uint32_t> palette;
    std::vector<unsigned> index;
    std::uint32_t colour(std::size_t x, std::size_t y) const {
        return palette.at(index.at(y * width + x));
    }
};

Indexed read_indexed(const ScratchDir &dir, const std::string &bmp) {
    const std::string python = python_with_pillow();
    if (python.empty()) return {};
    const std::string script =
        "import sys\n"
        "from PIL import Image\n"
        "im = Image.open(sys.argv[1])\n"
        "print(im.mode, im.size[0], im.size[1])\n"
        "p = im.getpalette() or []\n"
        "n = max(im.getdata()) + 1 if im.mode == 'P' else 0\n"
        "print(' '.join('%d' % (p[3*i] << 16 | p[3*i+1] << 8 | p[3*i+2]) for i in "
        "range(len(p) // 3)))\n"
        "print(' '.join(str(v) for v in im.getdata()))\n";
    write_file(dir / "read_indexed.py", {script.begin(), script.end()});
    const auto r = run_program({python, "read_indexed.py", bmp}, dir.path().string());
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    Indexed out;
    std::string line;
    std::getline(lines, line);
    std::istringstream(line) >> out.mode >> out.width >> out.height;
    std::getline(lines, line);
    std::istringstream palette(line);
    for (std::uint32_t v; palette >> v;)
        out.palette.push_back(v);
    std::getline(lines, line);
    std::istringstream pixels(line);
    for (unsigned v; pixels >> v;)
        out.index.push_back(v);
    return out;
}

double lightness_of(std::uint32_t rgb) {
    return lstar(0.2126 * linear(rgb >> 16 & 255) + 0.7152 * linear(rgb >> 8 & 255) +
                 0.0722 * linear(rgb & 255));
}

RunResult prep(const ScratchDir &dir, std::vector<std::string> options) {
    std::vector<std::string> args = {kPrep};
    args.insert(args.end(), options.begin(), options.end());
    return run_program(args, dir.path().string());
}

// A ramp from black (x = 0) to white, every level of 0 to 255 four times over.
constexpr std::size_t kRampWidth = 1024, kRampHeight = 16;
std::uint8_t ramp_level(std::size_t x) {
    return static_cast<std::uint8_t>(x * 256 / kRampWidth);
}

TEST(ToneLevels, AGreyRampTakesEachPixelsNearestLevelInOrder) {
    if (python_with_pillow().empty()) MISSING_TOOL("Pillow (python3-pil)");
    ScratchDir dir;
    save(dir / "ramp.png", Raster::grey(kRampWidth, kRampHeight,
                                        [](std::size_t x, std::size_t) { return ramp_level(x); }));
    for (unsigned levels : {4u, 16u}) {
        SCOPED_TRACE(std::to_string(levels) + " levels");
        const auto r =
            prep(dir, {"--size", std::to_string(kRampWidth) + "x" + std::to_string(kRampHeight),
                       "--levels", std::to_string(levels), "ramp.png", "ramp.bmp"});
        ASSERT_EQ(r.status, 0) << r.err;
        const Indexed im = read_indexed(dir, "ramp.bmp");
        ASSERT_EQ(im.mode, "P");
        ASSERT_EQ(im.width, kRampWidth);
        ASSERT_GE(im.palette.size(), levels);
        // The palette: the levels' greys, white first, each within 2 L* of its step.
        for (unsigned i = 0; i < levels; ++i) {
            const std::uint32_t grey = im.palette[i];
            EXPECT_EQ(grey >> 16, grey & 255) << i;
            EXPECT_NEAR(lightness_of(grey), 100.0 * (levels - 1 - i) / (levels - 1), 2.0) << i;
        }
        const double half_step = 50.0 / (levels - 1);
        unsigned previous = levels - 1;
        for (std::size_t x = 0; x < kRampWidth; ++x) {
            const unsigned ink = im.index[x];
            ASSERT_LT(ink, levels);
            EXPECT_LE(ink, previous) << "x " << x; // lighter along the ramp, never darker
            previous = ink;
            const double level_l = 100.0 * (levels - 1 - ink) / (levels - 1);
            EXPECT_LE(std::abs(lstar(linear(ramp_level(x))) - level_l), half_step + 0.01)
                << "x " << x;
            for (std::size_t y = 1; y < kRampHeight; ++y)
                EXPECT_EQ(im.index[y * kRampWidth + x], ink);
        }
        EXPECT_EQ(im.index.front(), levels - 1);
        EXPECT_EQ(im.index[kRampWidth - 1], 0u);
    }
}

// Dithered, each stretch of the ramp shows the lightness of the picture under it: its mean
// luminance, taken back to L*, within 2 of the picture's; and lighter along the ramp.
TEST(ToneLevels, ADitheredGreyRampIsAsLightAsThePictureEverywhere) {
    if (python_with_pillow().empty()) MISSING_TOOL("Pillow (python3-pil)");
    ScratchDir dir;
    constexpr std::size_t kHeight = 64, kStretch = 32;
    save(dir / "ramp.png", Raster::grey(kRampWidth, kHeight,
                                        [](std::size_t x, std::size_t) { return ramp_level(x); }));
    for (unsigned levels : {4u, 16u})
        for (const char *dither : {"floyd-steinberg", "ordered"}) {
            SCOPED_TRACE(std::to_string(levels) + " levels, " + dither);
            const auto r =
                prep(dir, {"--size", std::to_string(kRampWidth) + "x" + std::to_string(kHeight),
                           "--levels", std::to_string(levels), "--dither", dither, "ramp.png",
                           "ramp.bmp"});
            ASSERT_EQ(r.status, 0) << r.err;
            const Indexed im = read_indexed(dir, "ramp.bmp");
            ASSERT_EQ(im.index.size(), kRampWidth * kHeight);
            double previous = -1;
            for (std::size_t x0 = 0; x0 < kRampWidth; x0 += kStretch) {
                double shown = 0, picture = 0;
                for (std::size_t y = 0; y < kHeight; ++y)
                    for (std::size_t x = x0; x < x0 + kStretch; ++x) {
                        shown += linear(im.colour(x, y) & 255);
                        picture += linear(ramp_level(x));
                    }
                const double n = kStretch * kHeight;
                EXPECT_NEAR(lstar(shown / n), lstar(picture / n), 2.0) << "x " << x0;
                EXPECT_GE(shown / n, previous) << "x " << x0;
                previous = shown / n;
            }
        }
}

// A ramp of width columns, each the colour at(t) of t from 0 (left) to 1, in sRGB levels.
Raster colour_ramp(std::size_t width, std::size_t height,
                   const std::function<std::array<std::uint8_t, 3>(std::size_t)> &at) {
    Raster r{width, height, 3, std::vector<std::uint8_t>(width * height * 3)};
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x) {
            const auto c = at(x);
            for (std::size_t i = 0; i < 3; ++i)
                r.px[(y * width + x) * 3 + i] = c[i];
        }
    return r;
}

// Dithered, each stretch of a ramp between two of the palette's colours has each of them in
// the share that mixes the picture in linear light, within 2 %: red (v, 0, 0) is v red and
// 1 - v black, red to white (1, v, v) v white and 1 - v red, yellow (v, v, 0) v yellow.
TEST(TonePalettes, ADitheredRampHasEachColourInItsLinearShare) {
    if (python_with_pillow().empty()) MISSING_TOOL("Pillow (python3-pil)");
    ScratchDir dir;
    constexpr std::size_t kWidth = 512, kHeight = 64, kStretch = 32;
    const auto level = [](std::size_t x) { return static_cast<std::uint8_t>(x / 2); };
    struct Ramp {
        const char *name, *palette;
        std::uint32_t from, to; // the two colours the ramp mixes: from at level 0, to at 255
        std::function<std::array<std::uint8_t, 3>(std::size_t)> at;
    };
    const std::vector<Ramp> ramps = {
        {"red to black", "bwr", 0x000000, 0xFF0000,
         [&](std::size_t x) {
             return std::array<std::uint8_t, 3>{level(x), 0, 0};
         }},
        {"red to white", "bwr", 0xFF0000, 0xFFFFFF,
         [&](std::size_t x) {
             return std::array<std::uint8_t, 3>{255, level(x), level(x)};
         }},
        {"yellow to black", "bwy", 0x000000, 0xFFFF00,
         [&](std::size_t x) {
             return std::array<std::uint8_t, 3>{level(x), level(x), 0};
         }},
    };
    for (const Ramp &ramp : ramps) {
        save(dir / "ramp.png", colour_ramp(kWidth, kHeight, ramp.at));
        for (const char *dither : {"floyd-steinberg", "ordered"}) {
            SCOPED_TRACE(std::string(ramp.name) + ", " + dither);
            const auto r =
                prep(dir, {"--size", std::to_string(kWidth) + "x" + std::to_string(kHeight),
                           "--palette", ramp.palette, "--dither", dither, "ramp.png", "ramp.bmp"});
            ASSERT_EQ(r.status, 0) << r.err;
            const Indexed im = read_indexed(dir, "ramp.bmp");
            ASSERT_EQ(im.mode, "P");
            ASSERT_EQ(im.index.size(), kWidth * kHeight);
            for (std::size_t x0 = 0; x0 < kWidth; x0 += kStretch) {
                double to = 0, from = 0, other = 0, share = 0;
                for (std::size_t y = 0; y < kHeight; ++y)
                    for (std::size_t x = x0; x < x0 + kStretch; ++x) {
                        const std::uint32_t c = im.colour(x, y);
                        (c == ramp.to ? to : c == ramp.from ? from : other) += 1;
                        share += linear(level(x));
                    }
                const double n = kStretch * kHeight;
                EXPECT_NEAR(to / n, share / n, 0.02) << "x " << x0;
                EXPECT_NEAR(from / n, 1 - share / n, 0.02) << "x " << x0;
                EXPECT_EQ(other, 0) << "x " << x0;
            }
        }
    }
}

// Pure and mixed areas of red, yellow, black, white and colours near them, through
// glimtor-prep and glimtor: the planes glimtor writes hold each area's nearest colour (worked
// out by hand: squared distances in linear RGB, as in levels_test.cpp).
TEST(TonePalettes, PicturesThroughPrepAndGlimtorBecomeTheirPlanes) {
    ScratchDir dir;
    struct Area {
        std::array<std::uint8_t, 3> rgb;
        char bwr, bwy; // k black, w white, c the colour
    };
    const std::vector<Area> areas = {
        {{0, 0, 0}, 'k', 'k'},       {{255, 255, 255}, 'w', 'w'}, {{255, 0, 0}, 'c', 'k'},
        {{255, 255, 0}, 'w', 'c'},   {{255, 128, 0}, 'c', 'c'},   {{192, 0, 0}, 'c', 'k'},
        {{128, 128, 0}, 'k', 'k'},   {{224, 224, 224}, 'w', 'w'}, {{255, 255, 128}, 'w', 'c'},
        {{160, 160, 160}, 'k', 'k'},
    };
    constexpr std::size_t kW = 40, kH = 12; // four columns an area
    // Red and yellow tie for bwr (distance 1 from both white and red): a tie goes to white.
    const auto area_at = [&](std::size_t x) { return x * areas.size() / kW; };
    save(dir / "areas.png",
         colour_ramp(kW, kH, [&](std::size_t x) { return areas[area_at(x)].rgb; }));
    for (const char *palette : {"bwr", "bwy"})
        for (const char *ink : {"1", "0"}) {
            SCOPED_TRACE(std::string(palette) + " ink " + ink);
            auto r = prep(dir, {"--size", "40x12", "--palette", palette, "areas.png", "a.bmp"});
            ASSERT_EQ(r.status, 0) << r.err;
            r = run_program({kGlimtor, "--palette", palette, "--ink", ink, "a.bmp", "a.c", "a"},
                            dir.path().string());
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            const std::string colour = std::string(palette) == "bwr" ? "red" : "yellow";
            const std::string c = "#include <stdio.h>\n#include \"a.c\"\n"
                                  "int main(void) {\n    unsigned long i;\n"
                                  "    for (i = 0; i < sizeof a_black; ++i)\n"
                                  "        printf(\"%d %d\\n\", a_black[i], a_" +
                                  colour + "[i]);\n    return 0;\n}\n";
            write_file(dir / "dump.c", {c.begin(), c.end()});
            ASSERT_EQ(run_program({GLIMTOR_C_COMPILER, "-std=c99", "-Wall", "-Wextra", "-pedantic",
                                   "-Werror", "dump.c", "-o", "dump"},
                                  dir.path().string())
                          .status,
                      0);
            const auto dump = run_program({dir / "dump"}, dir.path().string());
            std::istringstream values(dump.out);
            std::vector<int> black, tinted;
            for (int b, t; values >> b >> t;) {
                black.push_back(b);
                tinted.push_back(t);
            }
            ASSERT_EQ(black.size(), (kW + 7) / 8 * kH);
            const bool set_is_ink = std::string(ink) == "1";
            for (std::size_t y = 0; y < kH; ++y)
                for (std::size_t x = 0; x < kW; ++x) {
                    const Area &a = areas[area_at(x)];
                    const char want = std::string(palette) == "bwr" ? a.bwr : a.bwy;
                    const std::size_t at = y * ((kW + 7) / 8) + x / 8;
                    const bool b = (black[at] >> (7 - x % 8) & 1) == set_is_ink;
                    const bool t = (tinted[at] >> (7 - x % 8) & 1) == set_is_ink;
                    EXPECT_EQ(b ? 'k' : t ? 'c' : 'w', want) << x << ", " << y;
                    EXPECT_FALSE(b && t);
                }
        }
}

// The preview's text for pixels of ink shade(x, y) out of 4: one line a row in a frame, the
// shades drawn as documented.
std::string shaded(std::size_t w, std::size_t h,
                   const std::function<unsigned(std::size_t, std::size_t)> &shade) {
    static const char *const kShade[] = {" ", "\u2591", "\u2592", "\u2593", "\u2588"};
    std::string rule;
    for (std::size_t x = 0; x < w; ++x)
        rule += "\u2500";
    std::string text = "\u250c" + rule + "\u2510\n";
    for (std::size_t y = 0; y < h; ++y) {
        text += "\u2502";
        for (std::size_t x = 0; x < w; ++x)
            text += kShade[shade(x, y)];
        text += "\u2502\n";
    }
    return text + "\u2514" + rule + "\u2518\n";
}

// --preview with --levels draws each pixel's level as the nearest of five shades of its ink,
// and with --palette black, white and the colour as full, none and the middle shade; the
// levels and colours worked out here from the greys' L* and the colours' linear RGB.
TEST(ToneLevels, ThePreviewDrawsEachLevelAndColour) {
    ScratchDir dir;
    constexpr std::size_t kW = 16, kH = 4;
    // Greys spread over 0..255, kept away from the middles between two levels of 4 and of 16
    // (where the float the program computes in might fall the other way).
    std::vector<std::uint8_t> greys;
    for (unsigned v = 0; greys.size() < kW * kH; v = (v + 37) % 256) {
        const bool clear = [&] {
            for (double n : {4.0, 16.0}) {
                const double at = lstar(0.0 + linear(v)) * (n - 1) / 100;
                if (std::abs(at - std::floor(at) - 0.5) < 0.05) return false;
            }
            return true;
        }();
        if (clear) greys.push_back(static_cast<std::uint8_t>(v));
    }
    save(dir / "greys.png",
         Raster::grey(kW, kH, [&](std::size_t x, std::size_t y) { return greys[y * kW + x]; }));
    for (unsigned n : {4u, 16u}) {
        SCOPED_TRACE(n);
        const auto r =
            prep(dir, {"--size", "16x4", "--levels", std::to_string(n), "--preview", "greys.png"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, shaded(kW, kH, [&](std::size_t x, std::size_t y) {
                      const double k = std::round(lstar(linear(greys[y * kW + x])) * (n - 1) / 100);
                      const double ink = n - 1 - k;
                      return static_cast<unsigned>(std::round(ink * 4 / (n - 1)));
                  }));
    }

    // Pure and near colours; the nearest of black, white and the colour in linear RGB.
    const std::vector<std::uint32_t> colours = {0x000000, 0xFFFFFF, 0xFF0000, 0xFFFF00,
                                                0x400000, 0xFF8080, 0xC0C0C0, 0x808080,
                                                0xE0E000, 0x303000, 0x20FF20, 0xFF4000};
    Raster rgb{colours.size(), 1, 3, {}};
    for (std::uint32_t c : colours)
        rgb.px.insert(rgb.px.end(),
                      {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                       static_cast<std::uint8_t>(c)});
    save(dir / "colours.png", rgb);
    for (const auto &[palette, tint] :
         {std::pair<std::string, std::uint32_t>{"bwr", 0xFF0000}, {"bwy", 0xFFFF00}}) {
        SCOPED_TRACE(palette);
        const auto r = prep(dir, {"--size", std::to_string(colours.size()) + "x1", "--palette",
                                  palette, "--preview", "colours.png"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(
            r.out, shaded(colours.size(), 1, [&](std::size_t x, std::size_t) {
                double best = 9;
                unsigned shade = 0;
                for (const auto &[candidate, its] :
                     {std::pair<std::uint32_t, unsigned>{0x000000, 4}, {0xFFFFFF, 0}, {tint, 2}}) {
                    double d = 0;
                    for (int shift : {16, 8, 0}) {
                        const double a = linear(colours[x] >> shift & 255),
                                     b = linear(candidate >> shift & 255);
                        d += (a - b) * (a - b);
                    }
                    if (d < best) best = d, shade = its;
                }
                return shade;
            }));
    }
    // Two levels stay half blocks, two rows a line.
    const auto two = prep(dir, {"--size", "16x4", "--preview", "greys.png"});
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_EQ(std::count(two.out.begin(), two.out.end(), '\n'), 4);
}

TEST(ToneLevels, LevelsAndAPaletteDoNotGoTogether) {
    ScratchDir dir;
    save(dir / "p.png", Raster::grey(4, 4, [](std::size_t, std::size_t) { return 0; }));
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--levels", "4", "--palette", "bwr"},
          {"--levels", "8"},
          {"--palette", "rgb"}}) {
        std::vector<std::string> all = args;
        all.insert(all.end(), {"p.png", "p.bmp"});
        const auto r = prep(dir, all);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_FALSE(std::filesystem::exists(dir / "p.bmp"));
    }
}

} // namespace
