// glimtor-prep's named options against their one table (prep/options.hpp): the command line
// takes and lists every value, and glimtor_add_image offers exactly the same values, as it does
// glimtor's layouts (src/layouts.hpp).
#include <cctype>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp_fixture.hpp"
#include "bmp_layout.hpp"
#include "file_io.hpp"
#include "layouts.hpp"
#include "options.hpp"
#include "pack.hpp"
#include "picture.hpp"
#include "run_program.hpp"
#include "suite.hpp"

namespace {

// The words of the line `set(_glimtor_<OPTION>_values ...)` in the CMake function's file; empty
// when there is no such line.
std::vector<std::string> cmake_values(const std::string &text, const std::string &option) {
    const std::regex line("\\n[ \\t]*set\\(_glimtor_" + option + "_values([^)]*)\\)");
    std::smatch m;
    std::vector<std::string> words;
    if (!std::regex_search(text, m, line)) return words;
    std::istringstream in(m[1].str());
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

std::string upper(std::string s) {
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

TEST(Options, GlimtorAddImageOffersTheTableValues) {
    const std::string cmake = read_text(kSourceDir + "/cmake/glimtorAddImage.cmake");
    for (const NamedOption &option : named_options()) {
        std::vector<std::string> names;
        for (const ChoiceText &value : option.values)
            names.push_back(value.name);
        EXPECT_EQ(cmake_values(cmake, upper(option.option)), names) << option.option;
    }
}

// glimtor's layouts, from their own table in src/, likewise.
TEST(Options, GlimtorAddImageOffersEveryLayout) {
    const std::string cmake = read_text(kSourceDir + "/cmake/glimtorAddImage.cmake");
    std::vector<std::string> names;
    for (const LayoutInfo &info : kLayouts)
        names.push_back(info.name);
    EXPECT_EQ(cmake_values(cmake, "LAYOUT"), names);
}

// glimtor's --compress methods, from their table in src/pack.hpp, likewise.
TEST(Options, GlimtorAddImageOffersEveryCompression) {
    const std::string cmake = read_text(kSourceDir + "/cmake/glimtorAddImage.cmake");
    std::vector<std::string> names;
    for (const pack::MethodInfo &method : pack::kMethods)
        names.push_back(method.name);
    EXPECT_EQ(cmake_values(cmake, "COMPRESS"), names);
}

TEST(Options, TheCommandLineTakesAndListsEveryValue) {
    ScratchDir dir;
    write_file(dir / "in.bmp", make_bmp({.dark = [](auto x, auto y) { return x < y; }}));
    const auto help = run_program({kPrep, "--help"}, dir.path().string());
    ASSERT_EQ(help.status, 0);
    for (const NamedOption &option : named_options()) {
        const std::string flag = std::string("--") + option.option;
        EXPECT_NE(help.out.find(", " + flag + " "), std::string::npos) << help.out;
        // The first value is the default, and says so.
        EXPECT_TRUE(std::regex_search(
            help.out,
            std::regex("\n      " + std::string(option.values[0].name) + " [^\n]*\\(default\\)\n")))
            << help.out;
        for (const ChoiceText &value : option.values) {
            EXPECT_NE(help.out.find("\n      " + std::string(value.name) + " "), std::string::npos)
                << value.name << " is not listed:\n"
                << help.out;
            const auto r =
                run_program({kPrep, flag, value.name, "in.bmp", "out.bmp"}, dir.path().string());
            EXPECT_EQ(r.status, 0) << flag << " " << value.name << ": " << r.err;
        }
        const auto bad =
            run_program({kPrep, flag, "no-such-value", "in.bmp", "out.bmp"}, dir.path().string());
        EXPECT_EQ(bad.status, 2);
        EXPECT_EQ(bad.err.rfind("glimtor-prep: unknown " + flag + ": no-such-value\n", 0), 0u)
            << bad.err;
    }
}

// The limits the usage texts state are the ones the programs hold: the largest side, the
// default threshold; and a size past the largest is refused saying so.
TEST(Options, TheUsageStatesTheLimitsOfTheTables) {
    const std::string side = std::to_string(kMaxSide);
    char threshold[16];
    std::snprintf(threshold, sizeof threshold, "%g", kDefaultThreshold);
    std::vector<std::string> programs = {kPrep};
#ifdef GLIMTOR_SET_EXE
    programs.push_back(GLIMTOR_SET_EXE);
#endif
    ScratchDir dir;
    write_file(dir / "in.bmp", make_bmp({}));
    for (const std::string &program : programs) {
        SCOPED_TRACE(program);
        const auto help = run_program({program, "--help"});
        ASSERT_EQ(help.status, 0);
        EXPECT_TRUE(std::regex_search(
            help.out, std::regex("--size <W>x<H> .*, 1 to " + side + " (pixels )?each way")))
            << help.out;
        EXPECT_TRUE(std::regex_search(help.out, std::regex("--threshold <0-100> .*lightness \\(" +
                                                           std::string(threshold) + "\\)\n")))
            << help.out;
        const std::string past = std::to_string(kMaxSide + 1) + "x1";
        const auto big =
            run_program({program, "--size", past, "in.bmp", "out.c"}, dir.path().string());
        EXPECT_EQ(big.status, 2);
        EXPECT_NE(big.err.find("--size is WxH, each from 1 to " + side + ", not " + past),
                  std::string::npos)
            << big.err;
    }
}

} // namespace
