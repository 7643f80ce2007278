// The documents' commands run as written: the README's Quick start demo and glimtor-view
// example, and the firmware sections of docs/build.md and docs/firmware.md. Their code blocks
// are taken from the documents themselves, so the text cannot drift from what works. A `cmake`
// block whose first line is `# <file name>` is that file of the project, an `sh` block is run
// with bash, and a block without a language is output the commands before it must print.
//
// The firmware sections need avr-gcc, avr-libc, binutils-avr and simavr; without them those
// tests skip, except in CI, where they fail.
#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp_fixture.hpp"
#include "file_io.hpp"
#include "harnesses.hpp"
#include "layout_oracle.hpp"
#include "run_program.hpp"
#include "suite.hpp"

namespace fs = std::filesystem;

namespace {

const std::string kCMake = GLIMTOR_CMAKE;
const std::string kBinaryDir = GLIMTOR_BINARY_DIR;

struct Block {
    std::string language, text;
};

// The fenced blocks of the section of a document (a path from the source tree's root) whose
// heading line is `heading`, up to the next `##` or `###` heading, in order.
std::vector<Block> blocks_of(const std::string &document, const std::string &heading) {
    const std::string text = read_text(kSourceDir + "/" + document);
    const auto start = text.find("\n" + heading + "\n");
    if (start == std::string::npos) {
        ADD_FAILURE() << "no section " << heading << " in " << document;
        return {};
    }
    const std::regex next_heading("\n##");
    std::smatch m;
    const std::string rest = text.substr(start + 1);
    const std::string section = std::regex_search(rest.cbegin() + 4, rest.cend(), m, next_heading)
                                    ? rest.substr(0, static_cast<std::size_t>(m.position(0)) + 4)
                                    : rest;
    std::vector<Block> blocks;
    const std::regex fence("```([a-z]*)\n([^`]*)```\n");
    for (std::sregex_iterator it(section.begin(), section.end(), fence), end; it != end; ++it)
        blocks.push_back({(*it)[1], (*it)[2]});
    return blocks;
}

std::vector<Block> of_language(const std::vector<Block> &blocks, const std::string &language) {
    std::vector<Block> chosen;
    for (const auto &b : blocks)
        if (b.language == language) chosen.push_back(b);
    return chosen;
}

// Runs a block of commands with bash -e in cwd, HOME set to home when given.
RunResult run_block(const Block &block, const std::string &cwd, const std::string &home = "") {
    std::vector<std::string> args = {"/usr/bin/env"};
    if (!home.empty()) args.push_back("HOME=" + home);
    args.insert(args.end(), {"bash", "-e", "-c", block.text});
    return run_program(args, cwd, 600);
}

// A copy of glimtor's source tree as a fresh clone has it: no build folders, no packages.
void copy_source_tree(const std::string &to) {
    fs::create_directories(to);
    for (auto it = fs::recursive_directory_iterator(kSourceDir);
         it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relative = fs::relative(it->path(), kSourceDir);
        const std::string name = it->path().filename().string();
        if ((it.depth() == 0 && (name == "build" || name == ".git")) || name == "node_modules") {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory())
            fs::create_directories(to / relative);
        else if (it->is_regular_file())
            fs::copy_file(it->path(), to / relative);
    }
}

// Every file of a source tree outside its build/ folder, with its bytes.
std::map<std::string, std::vector<std::uint8_t>> files_outside_build(const std::string &root) {
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        if (it.depth() == 0 && it->path().filename() == "build") {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file())
            files[fs::relative(it->path(), root).string()] = read_file(it->path().string());
    }
    return files;
}

// The README's Quick start demo, then its glimtor-view example, from a copy of the source tree
// as a fresh clone has it: the demo converts the shipped picture, glimtor-view writes it as the
// PBM of the picture's own pixels, and nothing outside build/ is written or changed.
TEST(Readme, QuickStartDemoAndViewExampleWriteUnderBuildOnly) {
    ScratchDir dir;
    const std::string root = dir / "glimtor";
    copy_source_tree(root);
    const auto before = files_outside_build(root);

    const auto quick = of_language(blocks_of("README.md", "## Quick start"), "sh");
    ASSERT_FALSE(quick.empty());
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(quick[0].text, m, std::regex("(^|\n)(cmake --workflow --preset demo)")))
        << quick[0].text;
    const auto demo = run_block({"sh", m[2].str()}, root);
    ASSERT_EQ(demo.status, 0) << demo.out << demo.err;

    const auto view = of_language(blocks_of("README.md", "## glimtor-view"), "sh");
    ASSERT_EQ(view.size(), 1u);
    const auto viewed = run_block(view[0], root);
    ASSERT_EQ(viewed.status, 0) << viewed.out << viewed.err;
    EXPECT_NE(viewed.out.find("\u2580"), std::string::npos) << viewed.out; // a half block

    // P4: the size, then rows of 16 bytes, bit 7 the leftmost pixel, 1 for a dark one.
    const auto dark = stored_dark_pixels(read_file(kSourceDir + "/examples/splash.bmp"));
    std::string expected = "P4\n128 64\n";
    for (std::size_t y = 0; y < kHeight; ++y)
        for (std::size_t x = 0; x < kWidth; x += 8) {
            unsigned byte = 0;
            for (std::size_t b = 0; b < 8; ++b)
                byte |= (dark(x + b, y) ? 1u : 0u) << (7 - b);
            expected += static_cast<char>(byte);
        }
    EXPECT_EQ(read_text(root + "/build/release/splash.pbm"), expected);
    EXPECT_TRUE(files_outside_build(root) == before) << "a file outside build/ was written";
}

// The firmware project of "Cross builds and AVR flash": the toolchain file and CMakeLists.txt
// as the document gives them, its loop in a main.c, glimtor installed where the README's
// install puts it; the commands build it and the pictures stay out of RAM.
TEST(Readme, CrossBuildSectionBuildsAsWritten) {
    REQUIRE_PROGRAMS("avr-gcc", "avr-size");
    const auto blocks = blocks_of("docs/build.md", "### Cross builds and AVR flash");
    ScratchDir dir;
    const std::string home = dir / "home", project = dir / "my_firmware";
    fs::create_directories(project + "/images");
    must({kCMake, "--install", kBinaryDir, "--prefix", home + "/.local"});

    std::vector<std::string> files;
    for (const auto &b : of_language(blocks, "cmake")) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(b.text, m, std::regex("^# ([A-Za-z0-9_.-]+)")))
            << "a cmake block that names no file:\n"
            << b.text;
        write_file(project + "/" + m[1].str(), {b.text.begin(), b.text.end()});
        files.push_back(m[1]);
    }
    EXPECT_EQ(files, (std::vector<std::string>{"avr-atmega328p.cmake", "CMakeLists.txt"}));

    // The C block: its #include lines, then statements that go into main().
    const auto c = of_language(blocks, "c");
    ASSERT_EQ(c.size(), 1u);
    const auto body = c[0].text.find("\n\n");
    ASSERT_NE(body, std::string::npos) << c[0].text;
    const std::string main_c = c[0].text.substr(0, body) +
                               "\nstatic volatile unsigned char sink;\n"
                               "enum { CS1 = 1 };\n"
                               "static void lcd_data(int chip, unsigned char byte) {\n"
                               "    sink = (unsigned char)(chip ^ byte);\n"
                               "}\n"
                               "int main(void) {\n" +
                               c[0].text.substr(body + 2) + "    for (;;) {\n    }\n}\n";
    write_file(project + "/main.c", {main_c.begin(), main_c.end()});
    write_file(project + "/images/logo.bmp",
               make_bmp({.dark = [](std::size_t x, std::size_t y) { return (x ^ y) % 5 == 0; }}));

    const auto sh = of_language(blocks, "sh");
    ASSERT_EQ(sh.size(), 1u);
    const auto run = run_block(sh[0], project, home);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // avr-size: "text data bss dec hex filename": 1024 bytes of flash, no RAM for the picture.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        run.out, m, std::regex(R"(\n *([0-9]+)\s+([0-9]+)\s+([0-9]+)\s.*my_firmware)")))
        << run.out;
    EXPECT_GE(std::stoul(m[1]), 1024u) << run.out;
    EXPECT_EQ(m[2], "0") << run.out;
}

// "From the source tree" and "See it without hardware", from the root of a copy of the source
// tree: the native model and both simulators print the shipped picture, and the timing the
// document shows is the one the simulator measures.
TEST(Readme, SourceTreeAndSimulatorSectionsRunAsWritten) {
    REQUIRE_PROGRAMS("avr-gcc");
    REQUIRE_HARNESS(kTwoController);
    REQUIRE_HARNESS(kSsd1306);
    ScratchDir dir;
    const std::string root = dir / "glimtor";
    copy_source_tree(root);
    const std::string splash = firmware_screen_of(kSourceDir + "/examples/splash.bmp");

    const auto build = of_language(blocks_of("docs/firmware.md", "## From the source tree"), "sh");
    ASSERT_EQ(build.size(), 1u);
    const auto built = run_block(build[0], root);
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    EXPECT_NE(built.out.find(splash), std::string::npos) << built.out;

    const auto see = blocks_of("docs/firmware.md", "## See it without hardware");
    const auto sh = of_language(see, "sh");
    ASSERT_EQ(sh.size(), 1u);
    const auto seen = run_block(sh[0], root);
    ASSERT_EQ(seen.status, 0) << seen.out << seen.err;
    const std::string screens = splash + splash; // sim-two-controller, then sim-ssd1306
    ASSERT_GE(seen.out.size(), screens.size());
    EXPECT_EQ(seen.out.substr(seen.out.size() - screens.size()), screens) << seen.out;
    const auto shown = of_language(see, "");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(seen.err.find(shown[0].text), std::string::npos)
        << "the document shows\n"
        << shown[0].text << "the simulator says\n"
        << seen.err;
}

// "An animation on the SSD1306", from the root of a copy of the source tree: the commands end
// with the record the document shows, and the loop it shows, also in docs/set.md, is the
// example's own.
TEST(Readme, AnimationSectionRunsAsWritten) {
    REQUIRE_PROGRAMS("avr-gcc");
    REQUIRE_HARNESS(kSsd1306);
    ScratchDir dir;
    const std::string root = dir / "glimtor";
    copy_source_tree(root);
    const auto blocks = blocks_of("docs/firmware.md", "## An animation on the SSD1306");
    const auto sh = of_language(blocks, "sh");
    ASSERT_EQ(sh.size(), 1u);
    const auto run = run_block(sh[0], root);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const auto shown = of_language(blocks, "");
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_GE(run.out.size(), shown[0].text.size());
    EXPECT_EQ(run.out.substr(run.out.size() - shown[0].text.size()), shown[0].text) << run.out;

    const auto loop = of_language(blocks, "c");
    ASSERT_EQ(loop.size(), 1u);
    EXPECT_NE(read_text(kSourceDir + "/examples/ssd1306-set/main.c").find(loop[0].text),
              std::string::npos)
        << "not in examples/ssd1306-set/main.c:\n"
        << loop[0].text;
    const auto playing = of_language(blocks_of("docs/set.md", "## Playing it"), "c");
    ASSERT_EQ(playing.size(), 2u);
    EXPECT_EQ(playing[1].text, loop[0].text);
}

} // namespace
