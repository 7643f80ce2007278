// glimtor --compress: the stream in the generated files, compiled with the header glimtor writes
// and decoded by the shipped glimtor_unpack.h, gives the layout's bytes as the layouts'
// definitions make them; the console says what was chosen; auto leaves the raw file, byte for
// byte, when the stream does not pay for its decoder; the header's reading (flash or RAM) is
// right for avr-gcc and refuses a mix.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp_fixture.hpp"
#include "file_io.hpp"
#include "layout_oracle.hpp"
#include "pack.hpp"
#include "run_program.hpp"
#include "suite.hpp"

namespace {

using Dark = std::function<bool(std::size_t, std::size_t)>;

// A screen with a frame, a bar and text-like strokes: what compresses as UI art does.
bool screen(std::size_t x, std::size_t y) {
    if (x == 0 || y == 0 || x == 127 || y == 63) return true;
    if (y >= 4 && y < 12) return x > 4 && x < 90;
    return y > 20 && y < 28 && (x * 7 + y * 3) % 5 < 2;
}

bool noise(std::size_t x, std::size_t y) {
    std::mt19937 rng(static_cast<unsigned>(x * 131 + y * 7919));
    return rng() & 1;
}

// A C program that decodes the array through the generated header and prints its bytes.
std::string decoder_program(const std::string &header, const std::string &array) {
    return "#include <stdio.h>\n#include <stdlib.h>\n#include \"" + header +
           "\"\n"
           "typedef char packed_bytes_is_the_length[sizeof " +
           array + " == " + array +
           "_packed_bytes ? 1 : -1];\n"
           "int main(int argc, char **argv) {\n"
           "    struct glimtor_unpack u;\n"
           "    unsigned long i, n = strtoul(argv[1], 0, 10);\n"
           "    (void)argc;\n"
           "    glimtor_unpack_begin(&u, " +
           array + ", " + array +
           "_packed_bytes);\n"
           "    for (i = 0; i < n; ++i) printf(\"%02x\", glimtor_unpack_next(&u));\n"
           "    return glimtor_unpack_failed(&u) ? 3 : 0;\n"
           "}\n";
}

std::string hex(const std::vector<std::uint8_t> &bytes) {
    std::string text;
    char two[3];
    for (auto b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        text += two;
    }
    return text;
}

TEST(Compress, TheStreamDecodesToTheLayoutThroughTheGeneratedHeader) {
    struct Case {
        std::string layout, suffix;
        std::size_t width, height;
    };
    const std::vector<Case> cases = {
        {"pages", "", 128, 64},  {"rows", "", 128, 64}, {"xbm", "_bits", 128, 64},
        {"st7920", "", 128, 64}, {"pages", "", 37, 21},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.layout + " " + std::to_string(c.width));
        ScratchDir dir;
        write_file(dir / "in.bmp", make_sized_bmp(c.width, c.height, screen));
        const auto r = must({kGlimtor, "--layout", c.layout, "--compress", "stream", "--header",
                             dir / "logo.h", dir / "in.bmp", dir / "logo.c", "logo"});
        const auto raw = layout_bytes_of(c.layout, screen, c.width, c.height);
        const std::string array = "logo" + c.suffix;
        write_file(dir / "main.c", [&] {
            const std::string t = decoder_program("logo.h", array);
            return std::vector<std::uint8_t>(t.begin(), t.end());
        }());
        must({GLIMTOR_C_COMPILER, "-std=c99", "-Wall", "-Wextra", "-pedantic", "-Werror",
              "-I" + kSourceDir + "/include", "-I" + dir.path().string(), dir / "main.c",
              dir / "logo.c", "-o", dir / "decode"});
        const auto run = must({dir / "decode", std::to_string(raw.size())});
        EXPECT_EQ(run.out, hex(raw));
        // A file that includes the header and decodes nothing builds without a warning.
        write_file(dir / "other.c", [] {
            const std::string t = "#include \"logo.h\"\nint other;\n";
            return std::vector<std::uint8_t>(t.begin(), t.end());
        }());
        must({GLIMTOR_C_COMPILER, "-std=c99", "-Wall", "-Wextra", "-pedantic", "-Werror",
              "-I" + kSourceDir + "/include", "-c", dir / "other.c", "-o", dir / "other.o"});
        // The console's sizes are the files'.
        const std::string packed = read_text(dir / "logo.c");
        const auto at = packed.find("#define " + array + "_packed_bytes ");
        ASSERT_NE(at, std::string::npos);
        const std::size_t bytes = std::stoul(packed.substr(at + array.size() + 22));
        EXPECT_NE(r.out.find("Compressed (stream format 1): " + std::to_string(raw.size()) +
                             " bytes raw, " + std::to_string(bytes) + " compressed, " +
                             std::to_string(pack::kDecoderFlashBytes) + " decoder\n"),
                  std::string::npos)
            << r.out;
    }
}

// --compress window: the generated header asks for the decoder's window, and the program built
// with it gives the layout's bytes; the console gives the window's decoder and RAM. A file that
// includes the decoder without the window first does not build with it, and says why.
TEST(Compress, TheWindowDecodesToTheLayoutThroughTheGeneratedHeader) {
    struct Case {
        std::string layout, suffix;
        std::size_t width, height;
    };
    const std::vector<Case> cases = {
        {"pages", "", 128, 64},  {"rows", "", 128, 64}, {"xbm", "_bits", 40, 9},
        {"st7920", "", 128, 64}, {"pages", "", 37, 21},
    };
    const auto compile = [](const std::vector<std::string> &more) {
        std::vector<std::string> args = {GLIMTOR_C_COMPILER,
                                         "-std=c99",
                                         "-Wall",
                                         "-Wextra",
                                         "-pedantic",
                                         "-Werror",
                                         "-I" + kSourceDir + "/include"};
        args.insert(args.end(), more.begin(), more.end());
        return run_program(args);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.layout);
        ScratchDir dir;
        write_file(dir / "in.bmp", make_sized_bmp(c.width, c.height, screen));
        const auto r = must({kGlimtor, "--layout", c.layout, "--compress", "window", "--header",
                             dir / "logo.h", dir / "in.bmp", dir / "logo.c", "logo"});
        const auto raw = layout_bytes_of(c.layout, screen, c.width, c.height);
        const std::string array = "logo" + c.suffix;
        const std::string text = read_text(dir / "logo.c");
        EXPECT_NE(text.find("as a window stream (format 1)"), std::string::npos) << text;
        write_file(dir / "main.c", [&] {
            const std::string t = decoder_program("logo.h", array);
            return std::vector<std::uint8_t>(t.begin(), t.end());
        }());
        const auto built = compile(
            {"-I" + dir.path().string(), dir / "main.c", dir / "logo.c", "-o", dir / "decode"});
        ASSERT_EQ(built.status, 0) << built.err;
        const auto run = must({dir / "decode", std::to_string(raw.size())});
        EXPECT_EQ(run.out, hex(raw));
        const auto at = text.find("#define " + array + "_packed_bytes ");
        ASSERT_NE(at, std::string::npos);
        const std::size_t bytes = std::stoul(text.substr(at + array.size() + 22));
        EXPECT_NE(r.out.find("Compressed (window format 1): " + std::to_string(raw.size()) +
                             " bytes raw, " + std::to_string(bytes) + " compressed, " +
                             std::to_string(pack::kWindowDecoderFlashBytes) + " decoder, " +
                             std::to_string(pack::kWindowDecoderRamBytes) + " of RAM\n"),
                  std::string::npos)
            << r.out;
        // The decoder without its window, included first, is refused by the header.
        write_file(dir / "mixed.c", [] {
            const std::string t = "#include \"glimtor_unpack.h\"\n#include \"logo.h\"\n";
            return std::vector<std::uint8_t>(t.begin(), t.end());
        }());
        const auto mixed =
            compile({"-I" + dir.path().string(), "-c", dir / "mixed.c", "-o", dir / "mixed.o"});
        EXPECT_NE(mixed.status, 0);
        EXPECT_NE(mixed.err.find("this stream is a window's, but glimtor_unpack.h came without "
                                 "GLIMTOR_UNPACK_WINDOW"),
                  std::string::npos)
            << mixed.err;
    }
}

// A picture that neither method makes smaller is stored (kind 0: the header 0x10 and the 24-bit
// size, then the layout's bytes as they are), which the decoder without a window gives back;
// the console says so, with that decoder's flash and no window.
TEST(Compress, APictureNoMethodMakesSmallerIsStoredAndSaysSo) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"stream", "Stored (stream format 1): 1024 bytes raw, 1028 stored, 486 decoder: the "
                   "stream would not make it smaller\n"},
        {"window", "Stored (stream format 1): 1024 bytes raw, 1028 stored, 486 decoder, no "
                   "window: the window would not make it smaller\n"},
    };
    const auto raw = layout_bytes_of("pages", noise, 128, 64);
    std::vector<std::uint8_t> stored = {0x10, 0x00, 0x04, 0x00};
    stored.insert(stored.end(), raw.begin(), raw.end());
    for (const auto &[method, said] : cases) {
        SCOPED_TRACE(method);
        ScratchDir dir;
        write_file(dir / "in.bmp", make_sized_bmp(128, 64, noise));
        const auto r = must({kGlimtor, "--layout", "pages", "--compress", method, "--header",
                             dir / "logo.h", dir / "in.bmp", dir / "logo.c", "logo"});
        const auto last = r.out.rfind('\n', r.out.size() - 2);
        EXPECT_EQ(r.out.substr(last + 1), said) << r.out;
        const std::string text = read_text(dir / "logo.c");
        EXPECT_NE(text.find("#define logo_packed_bytes 1028\n"), std::string::npos) << text;
        const auto open = text.find("logo[] = {\n");
        ASSERT_NE(open, std::string::npos) << text;
        std::vector<std::uint8_t> values;
        for (auto at = open + 11; text[at] == '0'; at = text.find_first_not_of(",\n", at)) {
            std::size_t used = 0;
            values.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(at), &used, 16)));
            at += used;
        }
        EXPECT_EQ(values, stored);
        const std::string header = read_text(dir / "logo.h");
        EXPECT_EQ(header.find("GLIMTOR_UNPACK_WINDOW"), std::string::npos) << header;
        write_file(dir / "main.c", [] {
            const std::string t =
                "#include \"glimtor_unpack.h\"\n" + decoder_program("logo.h", "logo");
            return std::vector<std::uint8_t>(t.begin(), t.end());
        }());
        must({GLIMTOR_C_COMPILER, "-std=c99", "-Wall", "-Wextra", "-pedantic", "-Werror",
              "-I" + kSourceDir + "/include", "-I" + dir.path().string(), dir / "main.c",
              dir / "logo.c", "-o", dir / "decode"});
        EXPECT_EQ(must({dir / "decode", "1024"}).out, hex(raw));
    }
}

// The window's RAM is the user's choice: auto chooses as before, and halves stays raw.
TEST(Compress, AutoNeverChoosesTheWindow) {
    ScratchDir dir;
    write_file(dir / "screen.bmp", make_sized_bmp(128, 64, screen));
    must({kGlimtor, "--layout", "pages", "--compress", "auto", dir / "screen.bmp", dir / "a.c",
          "logo"});
    must({kGlimtor, "--layout", "pages", "--compress", "stream", dir / "screen.bmp", dir / "s.c",
          "logo"});
    must({kGlimtor, "--layout", "pages", "--compress", "window", dir / "screen.bmp", dir / "w.c",
          "logo"});
    EXPECT_EQ(read_file(dir / "a.c"), read_file(dir / "s.c"));
    EXPECT_LT(read_file(dir / "w.c").size(), read_file(dir / "s.c").size());
    const auto halves =
        must({kGlimtor, "--compress", "window", dir / "screen.bmp", dir / "h.c", "logo"});
    EXPECT_NE(halves.out.find("Not compressed: the halves layout's two arrays stay raw\n"),
              std::string::npos);
}

// auto: the stream where it saves more than the decoder's flash, otherwise the raw file as the
// run without --compress writes it; halves stays raw, and says so.
TEST(Compress, AutoChoosesWhatPaysAndSaysSo) {
    ScratchDir dir;
    write_file(dir / "screen.bmp", make_sized_bmp(128, 64, screen));
    write_file(dir / "noise.bmp", make_sized_bmp(128, 64, noise));
    const auto packed = must({kGlimtor, "--layout", "pages", "--compress", "auto",
                              dir / "screen.bmp", dir / "a.c", "logo"});
    EXPECT_NE(packed.out.find("Compressed (stream format 1): 1024 bytes raw, "), std::string::npos)
        << packed.out;
    EXPECT_NE(read_text(dir / "a.c").find("logo_packed_bytes"), std::string::npos);

    const auto raw = must({kGlimtor, "--layout", "pages", "--compress", "auto", dir / "noise.bmp",
                           dir / "b.c", "logo"});
    must({kGlimtor, "--layout", "pages", dir / "noise.bmp", dir / "plain.c", "logo"});
    EXPECT_EQ(read_file(dir / "b.c"), read_file(dir / "plain.c"));
    EXPECT_NE(raw.out.find("Not compressed: 1024 bytes raw, 1028 compressed, " +
                           std::to_string(pack::kDecoderFlashBytes) +
                           " decoder, which does not pay\n"),
              std::string::npos)
        << raw.out;

    const auto halves =
        must({kGlimtor, "--compress", "stream", dir / "screen.bmp", dir / "c.c", "logo"});
    EXPECT_NE(halves.out.find("Not compressed: the halves layout's two arrays stay raw\n"),
              std::string::npos);
    must({kGlimtor, "--layout", "halves", dir / "screen.bmp", dir / "plain-halves.c", "logo"});
    EXPECT_EQ(read_file(dir / "c.c"), read_file(dir / "plain-halves.c"));

    // none is the run without --compress, console and file.
    const auto none = must({kGlimtor, "--layout", "rows", "--compress", "none", dir / "screen.bmp",
                            dir / "d.c", "logo"});
    const auto without =
        must({kGlimtor, "--layout", "rows", dir / "screen.bmp", dir / "e.c", "logo"});
    std::string expected = without.out;
    const auto at = expected.find(dir / "e.c");
    ASSERT_NE(at, std::string::npos);
    expected.replace(at, (dir / "e.c").size(), dir / "d.c");
    EXPECT_EQ(none.out, expected);
    EXPECT_EQ(read_file(dir / "d.c"), read_file(dir / "e.c"));
}

TEST(Compress, AnUnknownMethodIsAWrongOption) {
    ScratchDir dir;
    write_file(dir / "in.bmp", make_sized_bmp(8, 8, screen));
    const auto r = run_program({kGlimtor, "--compress", "zip", dir / "in.bmp", dir / "o.c"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("Unknown compression zip\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("--compress <method>"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "o.c"));
}

// For avr-gcc the header reads a PROGMEM stream from flash and a RAM stream with plain reads;
// one translation unit with both does not build, and says why.
TEST(Compress, TheHeaderPicksTheReadingForAvr) {
    REQUIRE_PROGRAMS("avr-gcc");
    ScratchDir dir;
    write_file(dir / "in.bmp", make_sized_bmp(128, 64, screen));
    must({kGlimtor, "--layout", "pages", "--compress", "stream", "--progmem", "--header",
          dir / "flash.h", dir / "in.bmp", dir / "flash.c", "flash"});
    must({kGlimtor, "--layout", "pages", "--compress", "stream", "--header", dir / "ram.h",
          dir / "in.bmp", dir / "ram.c", "ram"});
    const auto compile = [&](const std::string &name, const std::string &text) {
        write_file(dir / name, std::vector<std::uint8_t>(text.begin(), text.end()));
        return run_program({find_program("avr-gcc"), "-mmcu=atmega328p", "-Os", "-std=c99", "-Wall",
                            "-Werror", "-I" + kSourceDir + "/include", "-I" + dir.path().string(),
                            "-c", dir / name, "-o", dir / (name + ".o")});
    };
    const std::string use = "uint8_t first(void) { struct glimtor_unpack u; "
                            "glimtor_unpack_begin(&u, X, X_packed_bytes); "
                            "return glimtor_unpack_next(&u); }\n";
    const auto with = [&](const std::string &x) {
        std::string t = use;
        for (auto at = t.find('X'); at != std::string::npos; at = t.find('X', at))
            t.replace(at, 1, x);
        return t;
    };
    const auto flash = compile("f.c", "#include \"flash.h\"\n" + with("flash"));
    EXPECT_EQ(flash.status, 0) << flash.err;
    const auto ram = compile("r.c", "#include \"ram.h\"\n" + with("ram"));
    EXPECT_EQ(ram.status, 0) << ram.err;
    // The flash version reads with lpm, the RAM one does not.
    const auto disassembly = [&](const std::string &object) {
        return must({find_program("avr-objdump"), "-d", dir / object}).out;
    };
    if (!find_program("avr-objdump").empty()) {
        EXPECT_NE(disassembly("f.c.o").find("lpm"), std::string::npos);
        EXPECT_EQ(disassembly("r.c.o").find("lpm"), std::string::npos);
    }
    const auto mixed = compile("m.c", "#include \"flash.h\"\n#include \"ram.h\"\n");
    EXPECT_NE(mixed.status, 0);
    EXPECT_NE(mixed.err.find("this stream is in RAM, but GLIMTOR_UNPACK_READ reads flash"),
              std::string::npos)
        << mixed.err;
}

} // namespace
