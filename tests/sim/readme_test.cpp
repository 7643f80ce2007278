// The documents' firmware sections run as written: their code blocks are taken from the
// documents themselves (docs/build.md, docs/firmware.md), so the text cannot drift from what
// works. A `cmake` block whose first line is
// `# <file name>` is that file of the project, an `sh` block is run with bash, and a block
// without a language is output the commands before it must print.
//
// Needs avr-gcc, avr-libc, binutils-avr and simavr; without them the tests skip, except in CI,
// where they fail.
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp_fixture.hpp"
#include "file_io.hpp"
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
#ifndef GLIMTOR_SIM_TWO_CONTROLLER
    MISSING_TOOL("simavr (libsimavr-dev)");
#endif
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

} // namespace
