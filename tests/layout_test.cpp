// Every layout against readers glimtor's code has no part in: for a table of pictures, the
// generated files are compiled (gcc, clang, avr-gcc, arm-none-eabi-gcc) and the bytes they hold
// compared with the encoder bmp_fixture.hpp writes from the layouts' definitions; Pillow reads the
// XBM files, netpbm the rows as a PBM raster, glimtor-view every file back to the picture, and on
// an ATmega328P every PROGMEM array is in flash with the same bytes.
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp_fixture.hpp"
#include "compiled_arrays.hpp"
#include "file_io.hpp"
#include "generate.hpp"
#include "layout_oracle.hpp"
#include "run_program.hpp"
#include "suite.hpp"

namespace {

using Dark = std::function<bool(std::size_t, std::size_t)>;
using Bytes = std::vector<std::uint8_t>;

struct Picture {
    std::string name;
    std::size_t width, height;
    Dark dark;
};

// Sizes that leave a part byte in each direction, or none, and the patterns that show bit and
// byte order: a dark pixel in each corner, and a diagonal.
std::vector<Picture> pictures() {
    const std::pair<std::size_t, std::size_t> sizes[] = {{1, 1},    {8, 8},    {16, 16},  {13, 7},
                                                         {128, 32}, {128, 64}, {200, 120}};
    std::vector<Picture> all;
    for (const auto &[w, h] : sizes) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        all.push_back({"black" + size, w, h, [](std::size_t, std::size_t) { return true; }});
        all.push_back({"white" + size, w, h, [](std::size_t, std::size_t) { return false; }});
        all.push_back({"corners" + size, w, h, [w, h](std::size_t x, std::size_t y) {
                           return (x == 0 || x == w - 1) && (y == 0 || y == h - 1);
                       }});
        all.push_back({"diagonal" + size, w, h,
                       [w, h](std::size_t x, std::size_t y) { return x * h / w == y; }});
    }
    return all;
}

// One generated file: picture, layout, PROGMEM or not, and the C name it was given.
struct Generated {
    const Picture *picture;
    std::string layout;
    bool progmem;
    std::string name;
    std::vector<std::string> arrays() const {
        if (layout == "halves") return {name + "_left", name + "_right"};
        return {layout == "xbm" ? name + "_bits" : name};
    }
};

// Runs glimtor for every picture and layout, with and without --progmem, in dir: n<i>.c, .h.
std::vector<Generated> generate_all(const ScratchDir &dir, const std::vector<Picture> &all,
                                    bool progmem_only = false) {
    std::vector<Generated> files;
    for (const Picture &p : all) {
        const std::string bmp = dir / (p.name + ".bmp");
        write_file(bmp, make_sized_bmp(p.width, p.height, p.dark));
        std::vector<std::string> layouts = {"pages", "xbm", "rows"};
        if (p.width == 128 && p.height == 64) layouts.insert(layouts.end(), {"st7920", "halves"});
        for (const auto &layout : layouts)
            for (bool progmem : {false, true}) {
                if (progmem_only && !progmem) continue;
                Generated g{&p, layout, progmem, "n" + std::to_string(files.size())};
                std::vector<std::string> args = {kGlimtor, "--layout", layout};
                if (progmem) args.push_back("--progmem");
                args.insert(args.end(), {"--header", g.name + ".h", "--", p.name + ".bmp",
                                         g.name + ".c", g.name});
                const auto r = run_program(args, dir.path().string());
                EXPECT_EQ(r.status, 0) << p.name << " " << layout << "\n" << r.out << r.err;
                files.push_back(g);
            }
    }
    return files;
}

// The pixels of a binary PBM, true for a 1 (dark) bit; the header must name the size.
std::vector<bool> pbm_pixels(const Bytes &pbm, std::size_t width, std::size_t height) {
    const std::string head = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
    if (pbm.size() != head.size() + (width + 7) / 8 * height ||
        !std::equal(head.begin(), head.end(), pbm.begin()))
        return {};
    std::vector<bool> pixels;
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x)
            pixels.push_back(pbm[head.size() + y * ((width + 7) / 8) + x / 8] >> (7 - x % 8) & 1);
    return pixels;
}

std::vector<bool> pixels_of(const Picture &p) {
    std::vector<bool> pixels;
    for (std::size_t y = 0; y < p.height; ++y)
        for (std::size_t x = 0; x < p.width; ++x)
            pixels.push_back(p.dark(x, y));
    return pixels;
}

class Layouts : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        all_ = new std::vector<Picture>(pictures());
        dir_ = new ScratchDir;
        files_ = new std::vector<Generated>(generate_all(*dir_, *all_));
    }
    static void TearDownTestSuite() {
        delete files_;
        delete dir_;
        delete all_;
    }
    static std::vector<Picture> *all_;
    static ScratchDir *dir_;
    static std::vector<Generated> *files_;
};
std::vector<Picture> *Layouts::all_;
ScratchDir *Layouts::dir_;
std::vector<Generated> *Layouts::files_;

TEST_F(Layouts, CompiledBytesEqualAnIndependentEncoder) {
    const auto arrays = compiled_bytes(*dir_, *files_);
    for (const auto &g : *files_) {
        SCOPED_TRACE(g.picture->name + " " + g.layout + (g.progmem ? " --progmem" : ""));
        EXPECT_EQ(held(arrays, g),
                  layout_bytes_of(g.layout, g.picture->dark, g.picture->width, g.picture->height));
    }
}

// Every file on its own, as C99 with every warning an error, for each compiler the firmware may
// use; and every header from C++. The text does not depend on the pixels, so one pattern of
// each size and layout serves.
TEST_F(Layouts, EveryFileIsPedanticC99ForEveryCompiler) {
    REQUIRE_PROGRAMS("clang", "avr-gcc", "arm-none-eabi-gcc", "g++");
    const std::vector<std::vector<std::string>> compilers = {
        {GLIMTOR_C_COMPILER},
        {find_program("clang")},
        {find_program("avr-gcc"), "-mmcu=atmega328p"},
        {find_program("arm-none-eabi-gcc"), "-mcpu=cortex-m3", "-mthumb"}};
    std::vector<std::string> sources;
    std::string cpp;
    for (const auto &g : *files_) {
        if (g.picture->name.rfind("corners", 0) != 0) continue;
        sources.push_back(g.name + ".c");
        cpp += "#include \"" + g.name + ".h\"\n";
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

// Pillow takes a set bit for 255; it reads the files with and without PROGMEM.
TEST_F(Layouts, PillowReadsEveryXbmAsThePicture) {
    // Pillow is a package of its own (python3-pil): missing, it is a missing tool like the others.
    const std::string python = python_with_pillow();
    if (python.empty()) MISSING_TOOL("Pillow (python3-pil)");
    const std::string script = "import sys\n"
                               "from PIL import Image\n"
                               "for name in sys.argv[1:]:\n"
                               "    im = Image.open(name)\n"
                               "    print(name, im.size[0], im.size[1],\n"
                               "          ''.join('1' if v else '0' for v in im.getdata()))\n";
    write_file(*dir_ / "read_xbm.py", {script.begin(), script.end()});
    std::vector<Generated> xbm;
    for (const auto &g : *files_)
        if (g.layout == "xbm") xbm.push_back(g);
    std::vector<std::string> args = {python, "read_xbm.py"};
    for (const auto &g : xbm)
        args.push_back(g.name + ".c");
    const auto r = run_program(args, dir_->path().string());
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    for (const auto &g : xbm) {
        SCOPED_TRACE(g.picture->name + (g.progmem ? " --progmem" : ""));
        std::string name, bits;
        std::size_t w = 0, h = 0;
        lines >> name >> w >> h >> bits;
        EXPECT_EQ(name, g.name + ".c");
        EXPECT_EQ(w, g.picture->width);
        EXPECT_EQ(h, g.picture->height);
        std::string expected;
        for (bool dark : pixels_of(*g.picture))
            expected += dark ? '1' : '0';
        EXPECT_EQ(bits, expected);
    }
}

// A PBM header in front of the rows layout's bytes: netpbm reads the picture.
TEST_F(Layouts, NetpbmReadsTheRowsAsAPbmRaster) {
    REQUIRE_PROGRAMS("pnmtoplainpnm");
    const auto arrays = compiled_bytes(*dir_, *files_);
    for (const auto &g : *files_) {
        if (g.layout != "rows" || g.progmem) continue;
        SCOPED_TRACE(g.picture->name);
        const Picture &p = *g.picture;
        const std::string head =
            "P4\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n";
        Bytes pbm(head.begin(), head.end());
        const Bytes bytes = held(arrays, g);
        pbm.insert(pbm.end(), bytes.begin(), bytes.end());
        write_file(*dir_ / "rows.pbm", pbm);
        const auto r =
            run_program({find_program("pnmtoplainpnm"), "rows.pbm"}, dir_->path().string());
        ASSERT_EQ(r.status, 0) << r.err;
        // Plain PBM: "P1", width, height, then a 0 or 1 for each pixel.
        std::istringstream words(r.out);
        std::string magic;
        std::size_t w = 0, h = 0;
        words >> magic >> w >> h;
        EXPECT_EQ(magic + " " + std::to_string(w) + " " + std::to_string(h),
                  "P1 " + std::to_string(p.width) + " " + std::to_string(p.height));
        std::vector<bool> pixels;
        for (char c; words >> c;)
            pixels.push_back(c == '1');
        EXPECT_EQ(pixels, pixels_of(p));
    }
}

TEST_F(Layouts, GlimtorViewGivesBackEveryPicture) {
    for (const auto &g : *files_) {
        SCOPED_TRACE(g.picture->name + " " + g.layout + (g.progmem ? " --progmem" : ""));
        const auto r = run_program({kView, g.name + ".c", g.name + ".pbm"}, dir_->path().string());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(
            pbm_pixels(read_file(*dir_ / (g.name + ".pbm")), g.picture->width, g.picture->height),
            pixels_of(*g.picture));
    }
}

// What the page's engine calls: from the picture's bits, with garbage in the padding bits past
// the width, the same .c and .h text as the command line writes from the BMP.
TEST_F(Layouts, GenerateWritesWhatTheCommandLineWrites) {
    for (const auto &g : *files_) {
        SCOPED_TRACE(g.picture->name + " " + g.layout + (g.progmem ? " --progmem" : ""));
        const Picture &p = *g.picture;
        const std::size_t row = (p.width + 7) / 8;
        Bytes bits(row * p.height, 0);
        for (std::size_t y = 0; y < p.height; ++y)
            for (std::size_t x = 0; x < row * 8; ++x)
                if (x >= p.width || p.dark(x, y))
                    bits[y * row + x / 8] =
                        static_cast<std::uint8_t>(bits[y * row + x / 8] | 0x80 >> (x % 8));
        const LayoutInfo *info = find_layout(g.layout.c_str());
        ASSERT_NE(info, nullptr);
        const std::string picture = p.name + ".bmp";
        const ::Generated what = {.layout = info->layout,
                                  .name = g.name.c_str(),
                                  .picture = picture.c_str(),
                                  .progmem = g.progmem};
        ASSERT_EQ(
            size_problem(what.layout, static_cast<long>(p.width), static_cast<long>(p.height)),
            nullptr);
        ASSERT_TRUE(is_c_identifier(what.name, what.progmem));
        char *text = nullptr;
        std::size_t length = 0;
        FILE *fp = open_memstream(&text, &length);
        ASSERT_NE(fp, nullptr);
        generate_source(fp, {p.width, p.height, bits.data()}, what);
        std::fclose(fp);
        EXPECT_EQ(std::string(text, length), read_text(*dir_ / (g.name + ".c")));
        std::free(text);
        const std::string header = g.name + ".h";
        fp = open_memstream(&text, &length);
        ASSERT_NE(fp, nullptr);
        generate_header(fp, what, p.width, p.height, header.c_str());
        std::fclose(fp);
        EXPECT_EQ(std::string(text, length), read_text(*dir_ / header));
        std::free(text);
    }
}

// On an ATmega328P the arrays of --progmem stay in flash: RAM holds none of them, and the bytes
// at each symbol are the layout's.
TEST(LayoutsOnAvr, ProgmemArraysAreInFlashWithTheirBytes) {
    REQUIRE_PROGRAMS("avr-gcc", "avr-nm", "avr-size", "avr-objcopy");
    // One pattern a size: all of them would not fit the 32 KiB of flash.
    std::vector<Picture> some;
    for (auto &p : pictures())
        if (p.name.rfind("diagonal", 0) == 0) some.push_back(p);
    ScratchDir dir;
    const auto files = generate_all(dir, some, true);
    std::string c = "#include <avr/io.h>\n";
    for (const auto &g : files)
        c += "#include \"" + g.name + ".h\"\n";
    c += "int main(void) {\n";
    for (const auto &g : files)
        for (const auto &a : g.arrays())
            c += "    PORTB = pgm_read_byte(&" + a + "[sizeof " + a + " - 1]);\n";
    c += "    for (;;) {\n    }\n}\n";
    write_file(dir / "main.c", {c.begin(), c.end()});
    std::vector<std::string> args = {find_program("avr-gcc"),
                                     "-mmcu=atmega328p",
                                     "-Os",
                                     "-std=c99",
                                     "-Wall",
                                     "-Wextra",
                                     "-pedantic",
                                     "-Werror",
                                     "main.c"};
    for (const auto &g : files)
        args.push_back(g.name + ".c");
    args.insert(args.end(), {"-o", "fw.elf"});
    const auto cc = run_program(args, dir.path().string());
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
    for (const auto &g : files) {
        SCOPED_TRACE(g.picture->name + " " + g.layout);
        Bytes bytes;
        for (const auto &a : g.arrays()) {
            // "<address> <size> <type> <name>", in hexadecimal.
            std::smatch m;
            ASSERT_TRUE(std::regex_search(
                nm, m, std::regex("([0-9a-f]+) ([0-9a-f]+) [A-Za-z] " + a + "\n")))
                << a << " missing\n"
                << nm;
            const auto address = std::stoul(m[1], nullptr, 16);
            const auto length = std::stoul(m[2], nullptr, 16);
            ASSERT_LE(address + length, flash.size()) << a << " is not in flash";
            bytes.insert(bytes.end(), flash.begin() + static_cast<long>(address),
                         flash.begin() + static_cast<long>(address + length));
        }
        EXPECT_EQ(bytes,
                  layout_bytes_of(g.layout, g.picture->dark, g.picture->width, g.picture->height));
    }
}

} // namespace
