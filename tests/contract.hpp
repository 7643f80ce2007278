// contract.hpp - what every run of glimtor IN OUT must end in, whatever the input:
//
//  - status 0, nothing on standard error but the palette note, and OUT a complete generated file
//    (both declarations with 512 values each); or
//  - status 1 and exactly one of the program's own error texts, on its stream, with OUT as it
//    was before the run, unless the text says that writing OUT failed.
//
// Anything else (a sanitizer report, a signal, another status, a timeout) breaks it.
#pragma once

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_io.hpp"
#include "run_program.hpp"

// What a completed conversion of a white-first picture says on standard error.
inline const std::string kPaletteNote = "Note: the palette lists the light colour first; the "
                                        "module will show this picture inverted\n";

// Counts the values of `const unsigned char <name>_<side>[] = { ... };`; -1 when the declaration
// is missing or anything between its braces is not a byte written as 0x.. or a line comment.
inline int count_values(const std::string &text, const std::string &name, const std::string &side) {
    const std::string head = "const unsigned char " + name + "_" + side + "[] = {\n";
    const std::size_t begin = text.find(head);
    if (begin == std::string::npos) return -1;
    const std::size_t body = begin + head.size();
    const std::size_t end = text.find("};", body);
    if (end == std::string::npos) return -1;
    static const std::regex comment(R"( /\* Line [0-7] \*/\n)");
    const std::string values = std::regex_replace(text.substr(body, end - body), comment, "");
    static const std::regex value("0x[0-9a-f]{1,2}");
    int count = 0;
    std::size_t pos = 0;
    while (pos <= values.size()) {
        const std::size_t comma = std::min(values.find(',', pos), values.size());
        if (!std::regex_match(values.substr(pos, comma - pos), value)) return -1;
        ++count;
        pos = comma + 1;
    }
    return count;
}

// Compiles `#include "<file>"` as C99 with warnings as errors, and fails the build unless both
// arrays of `name` hold 512 values.
inline RunResult compile_generated(const ScratchDir &dir, const std::string &file,
                                   const std::string &name) {
    const std::string check = "#include \"" + file + "\"\n" + "typedef char left_has_512[sizeof " +
                              name + "_left == 512 ? 1 : -1];\n" +
                              "typedef char right_has_512[sizeof " + name +
                              "_right == 512 ? 1 : -1];\n";
    write_file(dir / "check.c", {check.begin(), check.end()});
    return run_program({GLIMTOR_C_COMPILER, "-std=c99", "-Wall", "-Wextra", "-pedantic", "-Werror",
                        "-c", "check.c", "-o", "check.o"},
                       dir.path().string());
}

inline bool ends_with(const std::string &s, const std::string &tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// What is at a path: nothing, a file and its bytes, or something else (a folder, a device).
struct PathState {
    bool exists = false;
    bool regular = false;
    std::vector<std::uint8_t> bytes;
    bool operator==(const PathState &) const = default;
};

inline PathState snapshot(const std::string &path) {
    namespace fs = std::filesystem;
    PathState s;
    s.exists = fs::exists(fs::symlink_status(path));
    s.regular = s.exists && fs::is_regular_file(path);
    if (s.regular) s.bytes = read_file(path);
    return s;
}

// in and out are the paths as given to glimtor; out_path is where OUT is for the test, and
// before what was there ahead of the run.
inline testing::AssertionResult meets_contract(const RunResult &r, const std::string &in,
                                               const std::string &out, const std::string &out_path,
                                               const PathState &before) {
    namespace fs = std::filesystem;
    auto fail = [&](const std::string &why) {
        return testing::AssertionFailure() << why << "\n status " << r.status << "\n stdout:\n"
                                           << r.out << "\n stderr:\n"
                                           << r.err;
    };
    if (r.status == 0) {
        if (!r.err.empty() && r.err != kPaletteNote)
            return fail("status 0 with text on standard error");
        if (!ends_with(r.out, "Convertion finished\n"))
            return fail("status 0 without \"Convertion finished\"");
        if (!fs::is_regular_file(out_path)) return fail("status 0 but no output file");
        const std::string text = read_text(out_path);
        if (count_values(text, "Splash", "left") != 512 ||
            count_values(text, "Splash", "right") != 512)
            return fail("the generated file does not hold two arrays of 512 values");
        return testing::AssertionSuccess();
    }
    if (r.status != 1) return fail("status is neither 0 nor 1");

    static const char *const rejections[] = {
        "Signature is not BM, exiting\n", "Info header is smaller than 40 bytes, exiting\n",
        "Colors is not 1, exiting\n",     "Width is not 128, exiting\n",
        "Height is not 64, exiting\n",    "Compression is not 0, exiting\n"};
    bool rejected = false;
    for (const char *text : rejections)
        rejected = rejected || ends_with(r.out, text);

    const std::string &e = r.err;
    const std::string short_read = "Error reading file " + in + "\nLength is ";
    const bool reported = e == "Error opening INPUT file " + in + ".\n" ||
                          (e.rfind(short_read, 0) == 0 &&
                           std::regex_match(e.substr(short_read.size()), std::regex("[0-9]+\n"))) ||
                          e == "No OUTPUT file given.\n" ||
                          e == "INPUT and OUTPUT are the same file " + out + ".\n" ||
                          e == "Error opening OUTPUT file " + out + ".\n" ||
                          e == "Error writing OUTPUT file " + out + ".\n";
    if (rejected && !e.empty()) return fail("a rejection with text on standard error");
    if (!rejected && !reported) return fail("no known error text");

    if (e != "Error writing OUTPUT file " + out + ".\n" && snapshot(out_path) != before)
        return fail(before.exists ? "what was at the output path was changed"
                                  : "an output file was created");
    return testing::AssertionSuccess();
}
