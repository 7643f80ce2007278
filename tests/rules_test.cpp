// The rules glimtor_add_image must know at configure time, before glimtor is built, against
// the C++ they come from: the largest side, the layouts of 128 x 64 only, each layout's arrays,
// the prepared picture's file name, the words a C name cannot be, and the name made from a
// file name. The CMake code is run itself (cmake -P on glimtorRules.cmake), so that what is
// compared is what a build uses, not a copy of its text.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bmp_fixture.hpp"
#include "bmp_layout.hpp"
#include "c_keywords.hpp"
#include "file_io.hpp"
#include "generate.hpp"
#include "layouts.hpp"
#include "names.hpp"
#include "run_program.hpp"
#include "suite.hpp"

namespace {

const std::string kCMake = GLIMTOR_CMAKE;

// What the lines of code print, run after glimtorRules.cmake is included: one line a
// message().
std::vector<std::string> cmake_says(const std::string &code) {
    ScratchDir dir;
    const std::string script =
        "include([==[" + kSourceDir + "/cmake/glimtorRules.cmake]==])\n" + code;
    write_file(dir / "query.cmake", {script.begin(), script.end()});
    const auto r = run_program({kCMake, "-P", dir / "query.cmake"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end; (end = r.err.find('\n', from)) != std::string::npos; from = end + 1)
        lines.push_back(r.err.substr(from, end - from));
    return lines;
}

std::string cmake_rule(const std::string &rule) {
    const auto said =
        cmake_says("get_property(v GLOBAL PROPERTY _glimtor_" + rule + ")\nmessage(\"${v}\")\n");
    return said.size() == 1 ? said[0] : "(nothing)";
}

std::string joined(const std::vector<std::string> &words) {
    std::string list;
    for (const auto &w : words)
        list += (list.empty() ? "" : ";") + w;
    return list;
}

TEST(Rules, GlimtorAddImageHoldsTheSizesAndTheLayoutsOfTheTables) {
    EXPECT_EQ(cmake_rule("max_side"), std::to_string(kMaxSide));
    std::vector<std::string> module, arrays;
    for (const LayoutInfo &info : kLayouts) {
        if (info.module_size) module.push_back(info.name);
        if (info.layout == Layout::halves)
            for (const char *suffix : kHalvesSuffixes)
                arrays.push_back(std::string(info.name) + ":" + suffix);
        else
            arrays.push_back(std::string(info.name) + ":" + info.suffix);
    }
    EXPECT_EQ(cmake_rule("module_layouts"), joined(module));
    EXPECT_EQ(cmake_rule("LAYOUT_arrays"), joined(arrays));
    std::vector<std::string> planes;
    for (const PaletteInfo &info : kPalettes)
        for (const char *plane : {kBlackPlane, info.colour})
            planes.push_back(std::string(info.name) + ":_" + plane);
    EXPECT_EQ(cmake_rule("PALETTE_arrays"), joined(planes));
    EXPECT_EQ(cmake_rule("prepared_suffix"), kPreparedSuffix);
}

TEST(Rules, GlimtorAddImageRefusesTheKeywordsGlimtorRefuses) {
    EXPECT_EQ(cmake_rule("keywords"),
              joined(std::vector<std::string>(std::begin(kCKeywords), std::end(kCKeywords))));
    // Both say the same of each name, and what they say is the expected problem.
    struct Case {
        std::string name;
        bool progmem;
        NameProblem problem;
        std::string cmake; // glimtor_add_image's words for it
    };
    std::vector<Case> cases = {
        {"", false, NameProblem::empty, "is empty"},
        {"8x8", false, NameProblem::digit_first, "starts with a digit"},
        {"a-b", false, NameProblem::not_identifier, "is not a C identifier"},
        {"caf\xc3\xa9", false, NameProblem::not_identifier, "is not a C identifier"},
        {"PROGMEM", true, NameProblem::progmem, "is the attribute that PROGMEM defines"},
        {"PROGMEM", false, NameProblem::none, ""},
        {"progmem", true, NameProblem::none, ""},
        {"Bool", false, NameProblem::none, ""},
        {"_bool", false, NameProblem::none, ""},
        {"news", false, NameProblem::none, ""},
        {"Class", false, NameProblem::none, ""},
        {"_", false, NameProblem::none, ""},
        {"x9", false, NameProblem::none, ""},
    };
    for (const char *keyword : kCKeywords)
        cases.push_back({keyword, false, NameProblem::keyword, "is a keyword of C or C++"});
    std::string code;
    for (const auto &c : cases)
        code += "_glimtor_name_problem([==[" + c.name + "]==] " + (c.progmem ? "ON" : "OFF") +
                " p)\nmessage(\"[${p}]\")\n";
    const auto said = cmake_says(code);
    ASSERT_EQ(said.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE("'" + c.name + "'" + (c.progmem ? " with PROGMEM" : ""));
        EXPECT_EQ(name_problem(c.name.c_str(), c.progmem), c.problem);
        EXPECT_EQ(said[i], "[" + c.cmake + "]");
    }
}

// glimtor itself refuses every word of the table as a name, and takes PROGMEM but for
// --progmem.
TEST(Rules, GlimtorRefusesEveryKeyword) {
    ScratchDir dir;
    write_file(dir / "in.bmp", make_sized_bmp(16, 8, [](auto x, auto y) { return x == y; }));
    for (const char *keyword : kCKeywords) {
        const auto r = run_program({kGlimtor, "--layout", "pages", "in.bmp", "out.c", keyword},
                                   dir.path().string());
        EXPECT_EQ(r.status, 1) << keyword;
        EXPECT_EQ(r.err, std::string("The c array name ") + keyword + " is not a C identifier.\n");
    }
    const auto progmem =
        run_program({kGlimtor, "--progmem", "--layout", "rows", "in.bmp", "out.c", "PROGMEM"},
                    dir.path().string());
    EXPECT_EQ(progmem.status, 1);
    EXPECT_EQ(progmem.err, "The c array name PROGMEM is not a C identifier.\n");
    const auto plain = run_program({kGlimtor, "--layout", "rows", "in.bmp", "out.c", "PROGMEM"},
                                   dir.path().string());
    EXPECT_EQ(plain.status, 0) << plain.err;
}

// The name made from a picture's file name, as the build and the page make it, against names
// worked out by hand.
TEST(Rules, GlimtorAddImageMakesTheNameThePageMakes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"icon-small.bmp", "icon_small"},
        {"art/logo.png", "logo"},
        {"dir.d/noext", "noext"},
        {"a.b.bmp", "a_b"},
        {"x.bmp.", "x_bmp"},
        {".hidden", "_hidden"},
        {".bmp", "_bmp"},
        {"..bmp", "_"},
        {"my logo (2).jpg", "my_logo__2_"},
        {"caf\xc3\xa9.png", "caf__"},
        {"8x8.bmp", "8x8"},
        {"new.bmp", "new"},
    };
    std::string code;
    for (const auto &[file, _] : cases)
        code += "_glimtor_name_of_file([==[" + file + "]==] n)\nmessage(\"[${n}]\")\n";
    const auto said = cmake_says(code);
    ASSERT_EQ(said.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto &[file, name] = cases[i];
        EXPECT_EQ(name_of_file(file), name) << file;
        EXPECT_EQ(said[i], "[" + name + "]") << file;
    }
    EXPECT_EQ(prepared_file("logo"), "logo.prep.bmp");
}

} // namespace
