// glimtor-prep's named options against their one table (prep/options.hpp): the command line
// takes and lists every value, and glimtor_add_image offers exactly the same values, as it does
// glimtor's layouts (src/layouts.hpp). glimtor-set takes and lists those values, glimtor's
// layouts, methods and palettes, and glimtor_add_set has a keyword for each of its options; and
// every program's options are its manual page's.
#include <algorithm>
#include <cctype>
#include <regex>
#include <set>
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
            // glimtor-prep says what it writes for a value that decides it.
            if (*value.written) {
                EXPECT_NE(help.out.find(std::string(value.help) + ", " + value.written),
                          std::string::npos)
                    << value.name << ":\n"
                    << help.out;
            }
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

// The long options a text names: `--name` in a usage, `\-\-name` in a manual page's source.
std::set<std::string> long_options(const std::string &text) {
    const std::regex option(R"((?:--|\\-\\-)([a-z](?:[a-z]|-|\\-)*))");
    std::set<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it)
        found.insert(std::regex_replace((*it)[1].str(), std::regex(R"(\\-)"), "-"));
    return found;
}

// The lines that head an entry (the line after .TP) of a manual page's OPTIONS section.
std::string option_headings(const std::string &page) {
    const auto start = page.find("\n.SH OPTIONS\n");
    if (start == std::string::npos) return "";
    const auto end = page.find("\n.SH ", start + 1);
    std::istringstream in(page.substr(start, end - start));
    std::string headings, previous;
    for (std::string line; std::getline(in, line); previous = line)
        if (previous == ".TP") headings += line + "\n";
    return headings;
}

// Every option a program's usage lists is in its manual page, and every option the page's
// OPTIONS section describes is one the program takes (its usage's, or --help and --version).
TEST(Options, EveryProgramsOptionsAreItsManualPages) {
    std::vector<std::pair<std::string, std::string>> programs = {{kGlimtor, "glimtor"},
                                                                 {kPrep, "glimtor-prep"}};
#ifdef GLIMTOR_VIEW_EXE
    programs.emplace_back(kView, "glimtor-view");
#endif
#ifdef GLIMTOR_SET_EXE
    programs.emplace_back(GLIMTOR_SET_EXE, "glimtor-set");
#endif
    for (const auto &[program, page] : programs) {
        SCOPED_TRACE(page);
        const auto help = run_program({program, "--help"});
        ASSERT_EQ(help.status, 0);
        const std::string man = read_text(kSourceDir + "/man/" + page + ".1.in");
        const std::set<std::string> in_man = long_options(man);
        std::set<std::string> taken = long_options(help.out);
        for (const std::string &option : taken)
            EXPECT_TRUE(in_man.count(option)) << "--" << option << " is not in man/" << page;
        taken.insert({"help", "version"});
        const std::set<std::string> described = long_options(option_headings(man));
        EXPECT_FALSE(described.empty()) << "no OPTIONS section in man/" << page;
        for (const std::string &option : described)
            EXPECT_TRUE(taken.count(option)) << "man/" << page << " describes --" << option
                                             << ", which the program does not list:\n"
                                             << help.out;
    }
}

// The words of `set(<variable> ...)` in a CMake file, or those of a quoted ;-list where the
// variable's line is cmake_parse_arguments.
std::set<std::string> cmake_words(const std::string &text, const std::string &pattern) {
    std::smatch m;
    std::set<std::string> words;
    if (!std::regex_search(text, m, std::regex(pattern))) return words;
    std::istringstream in(std::regex_replace(m[1].str(), std::regex("[;\"]"), " "));
    for (std::string w; in >> w;)
        words.insert(w);
    return words;
}

// The keywords a CMake function's cmake_parse_arguments takes: its value keywords and flags.
std::set<std::string> function_keywords(const std::string &cmake) {
    std::set<std::string> keywords = cmake_words(cmake, R"(set\(value_keywords([^)]*)\))");
    const std::set<std::string> flags =
        cmake_words(cmake, R"(cmake_parse_arguments\(PARSE_ARGV 2 arg ("[^"]*"))");
    EXPECT_FALSE(keywords.empty());
    EXPECT_FALSE(flags.empty());
    keywords.insert(flags.begin(), flags.end());
    return keywords;
}

// The keywords for a usage's long options, in capitals with '-' made '_', but those in `own`.
std::set<std::string> keywords_for(const std::string &usage, const std::set<std::string> &own) {
    std::set<std::string> keywords;
    for (const std::string &option : long_options(usage)) {
        if (own.count(option)) continue;
        std::string keyword = upper(option);
        std::replace(keyword.begin(), keyword.end(), '-', '_');
        keywords.insert(keyword);
    }
    return keywords;
}

// glimtor_add_image has a keyword for every option of glimtor and glimtor-prep a build can give
// and no other but its own NAME, OUTPUT_DIR and PREP; the function's opening comment and
// docs/build.md's section on it name each.
TEST(Options, GlimtorAddImageHasAKeywordForEveryOption) {
    const auto glimtor = run_program({kGlimtor, "--help"});
    const auto prep = run_program({kPrep, "--help"});
    ASSERT_EQ(glimtor.status, 0);
    ASSERT_EQ(prep.status, 0);
    // What the function decides itself: the header, named by <base>, and prep's own terminal.
    const std::set<std::string> own = {"header", "help", "version", "preview"};
    std::set<std::string> expected = keywords_for(glimtor.out + prep.out, own);
    expected.insert({"NAME", "OUTPUT_DIR", "PREP"});
    const std::string cmake = read_text(kSourceDir + "/cmake/glimtorAddImage.cmake");
    EXPECT_EQ(function_keywords(cmake), expected);
    const std::string comment = cmake.substr(0, cmake.find("\n\n"));
    const std::string doc = read_text(kSourceDir + "/docs/build.md");
    const auto section = doc.find("\n## glimtor_add_image\n");
    ASSERT_NE(section, std::string::npos);
    const std::string text = doc.substr(section, doc.find("\n## ", section + 1) - section);
    for (const std::string &keyword : expected) {
        EXPECT_NE(comment.find("[" + keyword), std::string::npos)
            << keyword << " is not in glimtor_add_image's opening comment";
        EXPECT_NE(text.find("`" + keyword), std::string::npos)
            << keyword << " is not in docs/build.md's glimtor_add_image";
    }
}

#ifdef GLIMTOR_SET_EXE
// glimtor-set lists every value of the tables it shares (glimtor-prep's named options, glimtor's
// layouts, methods and palettes) and takes each, and refuses a value no table has.
TEST(Options, GlimtorSetTakesAndListsEveryValue) {
    ScratchDir dir;
    write_file(dir / "in.bmp", make_bmp({.dark = [](auto x, auto y) { return x < y; }}));
    const auto help = run_program({GLIMTOR_SET_EXE, "--help"});
    ASSERT_EQ(help.status, 0);
    // glimtor-set writes C: the values it shares with glimtor-prep do not promise a BMP.
    EXPECT_EQ(help.out.find("-bit BMP"), std::string::npos) << help.out;
    // Each case: the option, a value, and what else the value needs to be taken.
    struct Case {
        std::string option, value;
        std::vector<std::string> with;
    };
    std::vector<Case> cases;
    for (const NamedOption &option : named_options())
        for (const ChoiceText &value : option.values) {
            const std::string name = value.name;
            std::vector<std::string> with;
            if (std::string(option.option) == "levels" && name == "4") with = {"--layout", "grey2"};
            if (std::string(option.option) == "levels" && name == "16")
                with = {"--layout", "grey4"};
            cases.push_back({option.option, name, with});
        }
    for (const LayoutInfo &info : kLayouts)
        cases.push_back({"layout", info.name, {}});
    for (const pack::MethodInfo &method : pack::kMethods)
        cases.push_back({"compress", method.name, {}});
    for (const PaletteInfo &info : kPalettes)
        cases.push_back({"palette", info.name, {}});
    for (const std::string ink : {"0", "1"}) {
        cases.push_back({"ink", ink, {"--layout", "grey2"}});
        cases.push_back({"ink", ink, {"--palette", "bwr"}});
    }
    std::set<std::string> options;
    for (const Case &c : cases) {
        SCOPED_TRACE("--" + c.option + " " + c.value);
        options.insert(c.option);
        if (c.option != "ink") {
            EXPECT_NE(help.out.find("\n      " + c.value + " "), std::string::npos)
                << c.value << " is not listed:\n"
                << help.out;
        }
        std::vector<std::string> args = {GLIMTOR_SET_EXE, "--" + c.option, c.value};
        args.insert(args.end(), c.with.begin(), c.with.end());
        args.insert(args.end(), {"-o", "out.c", "in.bmp"});
        const auto r = run_program(args, dir.path().string());
        EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_NE(help.out.find("--ink 0|1 "), std::string::npos) << help.out;
    for (const std::string &option : options) {
        if (option == "ink") continue;
        EXPECT_NE(help.out.find("--" + option + " <"), std::string::npos) << help.out;
        const auto bad =
            run_program({GLIMTOR_SET_EXE, "--" + option, "no-such-value", "-o", "out.c", "in.bmp"},
                        dir.path().string());
        EXPECT_EQ(bad.status, 2);
        EXPECT_EQ(bad.err.rfind("glimtor-set: unknown --" + option + ": no-such-value\n", 0), 0u)
            << bad.err;
    }
    const auto ink =
        run_program({GLIMTOR_SET_EXE, "--palette", "bwr", "--ink", "2", "-o", "out.c", "in.bmp"},
                    dir.path().string());
    EXPECT_EQ(ink.status, 2);
    EXPECT_EQ(ink.err.rfind("glimtor-set: --ink is 0 or 1, not 2\n", 0), 0u) << ink.err;
}

// glimtor_add_set has a keyword for every glimtor-set option a build can give (its name in
// capitals, '-' made '_'), and no other but its own GLOB and OUTPUT_DIR; docs/set.md's
// synopsis of the function lists them all.
TEST(Options, GlimtorAddSetHasAKeywordForEveryOption) {
    const auto help = run_program({GLIMTOR_SET_EXE, "--help"});
    ASSERT_EQ(help.status, 0);
    const std::string cmake = read_text(kSourceDir + "/cmake/glimtorAddSet.cmake");
    // What the function decides itself: the output and its header, named by <name>.
    std::set<std::string> expected =
        keywords_for(help.out, {"output", "name", "header", "help", "version"});
    expected.insert({"GLOB", "OUTPUT_DIR"});
    EXPECT_EQ(function_keywords(cmake), expected);
    const std::string doc = read_text(kSourceDir + "/docs/set.md");
    const auto synopsis = doc.find("`glimtor_add_set(<target> <name>");
    ASSERT_NE(synopsis, std::string::npos);
    const std::string text = doc.substr(synopsis, doc.find(")`", synopsis) - synopsis);
    for (const std::string &keyword : expected)
        EXPECT_TRUE(std::regex_search(text, std::regex("\\[" + keyword + "(\\]|\\s)")))
            << keyword << " is not in docs/set.md's synopsis: " << text;
}
#endif

} // namespace
