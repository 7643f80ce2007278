// set_reader.hpp - reads a set file glimtor-set wrote as a C compiler sees it: a program that
// includes its header and links the file prints the sizes, every frame's bytes, the steps (and
// the sizes of their types), the loop count, the names asked for and the bytes of every array.
// The file is set.c with its header set.h in the folder. A compressed set (--compress) is read
// as firmware plays it, through the shipped decoder (glimtor_unpack.h): its whole frames
// decoded, then every step's changes applied in turn from step 0's frame, once round the loop;
// each frame is printed as the streams and the changes give it, and any damage, a frame that
// two ways give differently or one that neither gives is an error.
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

// The program's part that decodes a compressed set into frames[][] as firmware would.
inline std::string unpack_part(bool animation) {
    std::string p =
        "static unsigned char frames[set_frame_count][set_frame_bytes];\n"
        "static int known[set_frame_count];\n"
        "static int unpack(void) {\n"
        "    struct glimtor_unpack u;\n    unsigned long f, i;\n"
        "    for (f = 0; f < set_frame_count; ++f) {\n"
        "        if (set_frame_at[f + 1] == set_frame_at[f]) continue;\n"
        "        glimtor_unpack_begin(&u, set_packed + set_frame_at[f],\n"
        "                             set_frame_at[f + 1] - set_frame_at[f]);\n"
        "        for (i = 0; i < set_frame_bytes; ++i) frames[f][i] = "
        "glimtor_unpack_next(&u);\n"
        "        if (glimtor_unpack_failed(&u)) return printf(\"frame %lu damaged\\n\", f);\n"
        "        known[f] = 1;\n    }\n";
    if (animation)
        p += "    {\n        static unsigned char screen[set_frame_bytes];\n"
             "        uint32_t offset, count;\n        unsigned long k;\n"
             "        if (!known[set_step_frame[0]]) return printf(\"step 0 not whole\\n\");\n"
             "        for (i = 0; i < set_frame_bytes; ++i) screen[i] = "
             "frames[set_step_frame[0]][i];\n"
             "        for (k = 1; k <= set_step_count; ++k) {\n"
             "            const unsigned long s = k % set_step_count;\n"
             "            f = set_step_frame[s];\n"
             "            glimtor_unpack_begin(&u, set_changes + set_step_at[s],\n"
             "                                 set_step_at[s + 1] - set_step_at[s]);\n"
             "            while (glimtor_unpack_change(&u, &offset, &count))\n"
             "                while (count--) screen[offset++] = glimtor_unpack_next(&u);\n"
             "            if (glimtor_unpack_failed(&u)) return printf(\"step %lu damaged\\n\", "
             "s);\n"
             "            for (i = 0; i < set_frame_bytes; ++i) {\n"
             "                if (known[f] && frames[f][i] != screen[i])\n"
             "                    return printf(\"step %lu differs\\n\", s);\n"
             "                frames[f][i] = screen[i];\n            }\n"
             "            known[f] = 1;\n        }\n    }\n";
    p += "    for (f = 0; f < set_frame_count; ++f)\n"
         "        if (!known[f]) return printf(\"frame %lu not reached\\n\", f);\n"
         "    return 0;\n}\n";
    return p;
}

inline Held compile_and_run(const ScratchDir &dir, bool animation,
                            const std::vector<std::string> &labels = {}, bool compressed = false) {
    const std::string n = "set";
    std::string p = "#include <stdio.h>\n#include \"set.h\"\n";
    if (compressed) p += unpack_part(animation);
    p += std::string("int main(void) {\n    unsigned long f, i;\n") +
         (compressed ? "    if (unpack()) return 1;\n" : "") +
         "    printf(\"%lu %lu %lu %lu\\n\", (unsigned long)set_width, "
         "(unsigned long)set_height, (unsigned long)set_frame_bytes, "
         "(unsigned long)set_frame_count);\n"
         "    for (f = 0; f < set_frame_count; ++f) {\n"
         "        for (i = 0; i < set_frame_bytes; ++i) printf(\" %02x\", " +
         (compressed ? "frames" : "set_frames") + "[f][i]);\n        printf(\"\\n\");\n    }\n";
    const std::string frames_bytes =
        compressed ? "sizeof set_packed + sizeof set_frame_at" : "sizeof set_frames";
    const std::string changes_bytes =
        compressed ? " + sizeof set_changes + sizeof set_step_at" : "";
    if (animation)
        p += "    printf(\"%lu %lu %lu %lu\\n\", (unsigned long)set_step_count, "
             "(unsigned long)set_loops, (unsigned long)sizeof set_step_frame[0], "
             "(unsigned long)sizeof set_step_ms[0]);\n"
             "    for (i = 0; i < set_step_count; ++i) printf(\"%lu %lu\\n\", "
             "(unsigned long)set_step_frame[i], (unsigned long)set_step_ms[i]);\n"
             "    printf(\"%lu\\n\", (unsigned long)(" +
             frames_bytes + changes_bytes + " + sizeof set_step_frame + sizeof set_step_ms));\n";
    else
        p += "    printf(\"%lu\\n\", (unsigned long)(" + frames_bytes + "));\n";
    for (const std::string &label : labels)
        p += "    printf(\"" + label + " %lu\\n\", (unsigned long)set_" + label + ");\n";
    p += "    return 0;\n}\n";
    write_file(dir / "dump.c", {p.begin(), p.end()});
    const auto cc =
        run_program({GLIMTOR_C_COMPILER, "-std=c99", "-Wall", "-Wextra", "-pedantic", "-Werror",
                     "-I", GLIMTOR_SOURCE_DIR "/include", "dump.c", n + ".c", "-o", "dump"},
                    dir.path().string());
    EXPECT_EQ(cc.status, 0) << cc.err;
    const auto run = run_program({dir / "dump"}, dir.path().string());
    EXPECT_EQ(run.status, 0) << run.out.substr(0, 200);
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
