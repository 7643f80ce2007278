// suite.hpp - what the test suites share: where the programs under test and the source tree
// are, and readable names for parametrised cases.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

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

// Every executable file called `name` along PATH (or, with none, the system's default path), in
// the order a shell would try them.
inline std::vector<std::string> find_programs(const std::string &name) {
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::vector<std::string> found;
    for (std::size_t begin = 0; begin <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', begin), dirs.size());
        const std::string dir = end > begin ? dirs.substr(begin, end - begin) : ".";
        const std::string candidate = dir + "/" + name;
        if (std::filesystem::is_regular_file(candidate) && access(candidate.c_str(), X_OK) == 0)
            found.push_back(candidate);
        begin = end + 1;
    }
    return found;
}

// The full path of the program a shell would run for `name`; "" when there is none. The page's
// test looks for its tools the same way.
inline std::string find_program(const std::string &name) {
    const auto found = find_programs(name);
    return found.empty() ? "" : found.front();
}

// The first python3 along PATH that has Pillow: Debian's python3-pil serves the system's
// Python, which another Python earlier on PATH (a version manager's, say) does not see.
inline std::string python_with_pillow() {
    for (const std::string &python : find_programs("python3"))
        if (run_program({python, "-c", "import PIL"}).status == 0) return python;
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
