// suite.hpp - what the test suites share: where the programs under test and the source tree
// are, and readable names for parametrised cases.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_program.hpp"

inline const std::string kGlimtor = GLIMTOR_EXE;
#ifdef GLIMTOR_VIEW_EXE
inline const std::string kView = GLIMTOR_VIEW_EXE;
#endif
inline const std::string kSourceDir = GLIMTOR_SOURCE_DIR;
#ifdef GLIMTOR_PREP_EXE
inline const std::string kPrep = GLIMTOR_PREP_EXE;
#endif

// Names each instance of a parametrised test by its case's `name` field.
struct ByName {
    template <class Case> std::string operator()(const testing::TestParamInfo<Case> &info) const {
        return info.param.name;
    }
};

// The full path of a program in the usual folders, or "" when it is not installed.
inline std::string find_program(const std::string &name) {
    for (const char *dir : {"/usr/bin", "/usr/local/bin", "/bin"})
        if (std::filesystem::exists(std::string(dir) + "/" + name))
            return std::string(dir) + "/" + name;
    return "";
}

// Skips the test for want of a tool, saying which; fails it in CI, which installs them all.
#define MISSING_TOOL(what)                                                                         \
    do {                                                                                           \
        if (std::getenv("CI")) FAIL() << (what) << " not found; .ci/run installs it";              \
        GTEST_SKIP() << (what) << " not found";                                                    \
    } while (0)

// Finds the programs a test needs, or skips it.
#define REQUIRE_PROGRAMS(...)                                                                      \
    do {                                                                                           \
        for (const char *name : {__VA_ARGS__})                                                     \
            if (find_program(name).empty()) MISSING_TOOL(name);                                    \
    } while (0)

// Runs a command and fails the test with its output if it does not succeed.
inline RunResult must(const std::vector<std::string> &args, const std::string &cwd = "") {
    auto r = run_program(args, cwd, 600);
    EXPECT_EQ(r.status, 0) << args[0] << " " << (args.size() > 1 ? args[1] : "") << "\n"
                           << r.out << r.err;
    return r;
}
