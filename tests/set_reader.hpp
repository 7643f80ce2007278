// set_reader.hpp - reads a set file glimtor-set wrote as a C compiler sees it: a program that
// includes its header and links the file prints the sizes, every frame's bytes, the steps (and
// the sizes of their types), the loop count, the names asked for and the bytes of every array.
// The file is set.c with its header set.h in the folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_io.hpp"
#include "run_program.hpp"

// What a compiled set holds, as a program that includes its header and links its file prints.
struct Held {
    std::size_t width = 0, height = 0, frame_bytes = 0;
    std::vector<std::vector<std::uint8_t>> frames;
    std::vector<std::pair<std::size_t, unsigned long>> steps;
    std::size_t frame_type = 0, ms_type = 0; // sizeof each step array's element
    unsigned long loops = 0;
    std::map<std::string, std::size_t> names;
    std::size_t bytes = 0; // sizeof every array
};

inline Held compile_and_run(const ScratchDir &dir, bool animation,
                            const std::vector<std::string> &labels = {}) {
    const std::string n = "set";
    std::string p = "#include <stdio.h>\n#include \"set.h\"\n"
                    "int main(void) {\n    unsigned long f, i;\n"
                    "    printf(\"%lu %lu %lu %lu\\n\", (unsigned long)set_width, "
                    "(unsigned long)set_height, (unsigned long)set_frame_bytes, "
                    "(unsigned long)set_frame_count);\n"
                    "    for (f = 0; f < set_frame_count; ++f) {\n"
                    "        for (i = 0; i < set_frame_bytes; ++i) printf(\" %02x\", "
                    "set_frames[f][i]);\n        printf(\"\\n\");\n    }\n";
    if (animation)
        p += "    printf(\"%lu %lu %lu %lu\\n\", (unsigned long)set_step_count, "
             "(unsigned long)set_loops, (unsigned long)sizeof set_step_frame[0], "
             "(unsigned long)sizeof set_step_ms[0]);\n"
             "    for (i = 0; i < set_step_count; ++i) printf(\"%lu %lu\\n\", "
             "(unsigned long)set_step_frame[i], (unsigned long)set_step_ms[i]);\n"
             "    printf(\"%lu\\n\", (unsigned long)(sizeof set_frames + sizeof set_step_frame "
             "+ sizeof set_step_ms));\n";
    else
        p += "    printf(\"%lu\\n\", (unsigned long)sizeof set_frames);\n";
    for (const std::string &label : labels)
        p += "    printf(\"" + label + " %lu\\n\", (unsigned long)set_" + label + ");\n";
    p += "    return 0;\n}\n";
    write_file(dir / "dump.c", {p.begin(), p.end()});
    const auto cc = run_program({GLIMTOR_C_COMPILER, "-std=c99", "-Wall", "-Wextra", "-pedantic",
                                 "-Werror", "dump.c", n + ".c", "-o", "dump"},
                                dir.path().string());
    EXPECT_EQ(cc.status, 0) << cc.err;
    const auto run = run_program({dir / "dump"}, dir.path().string());
    EXPECT_EQ(run.status, 0);
    Held h;
    std::istringstream in(run.out);
    std::size_t count = 0;
    in >> h.width >> h.height >> h.frame_bytes >> count;
    for (std::size_t f = 0; f < count; ++f) {
        std::vector<std::uint8_t> bytes(h.frame_bytes);
        for (auto &b : bytes) {
            std::string hex;
            in >> hex;
            b = static_cast<std::uint8_t>(std::stoul(hex, nullptr, 16));
        }
        h.frames.push_back(bytes);
    }
    if (animation) {
        std::size_t steps = 0;
        in >> steps >> h.loops >> h.frame_type >> h.ms_type;
        h.steps.resize(steps);
        for (auto &[frame, ms] : h.steps)
            in >> frame >> ms;
    }
    in >> h.bytes;
    for (std::string label; in >> label;)
        in >> h.names[label];
    return h;
}
