// glimtor-view - shows what a display will show for a C file that glimtor wrote, before it is
// flashed: the 128 x 64 two-controller module, or any other layout at the picture's size.
//
//     glimtor-view [--frame <n>] [--] <generated.c> [picture.pbm]
//     glimtor-view --help | --version
//
// The layout comes from the file's opening comment ("/* glimtor V 1.0: pages layout, ...") and
// the size from its <name>_width and <name>_height defines; a file without that comment is the
// module's when it declares <name>_left[] = { ... } or <name>_right[] = { ... } (one base name
// for both, 512 values each), and an XBM of any tool's when it has those defines. The values
// are C literals (hexadecimal, octal or decimal); comments, white space of any kind (CR LF line
// ends, a byte-order mark) and an attribute such as PROGMEM before the '=' are ignored. It draws
// the screen on standard output with half blocks, two pixel rows a character, or writes it as a
// binary PBM picture (dark = 1), whole or not at all (see write_output). A file glimtor wrote
// with --compress (its comment ends in ", compressed", it defines <array>_packed_bytes) holds a
// stream, decoded with glimtor_unpack.h into the layout's bytes before drawing. A set file of
// glimtor-set ("/* glimtor-set V 1.0: pages layout, ...") holds <name>_frames[][]: --frame n
// draws or writes <name>_frames[n]; without it the terminal shows every frame, each under a
// line with its index and the names an icon set gives it, and an animation's steps after them.
// Exit status: 0 when done, 1 on any error (one line on standard error), 2 on usage.
//
// This file holds the command line and the outputs; c_file.cpp reads the C file, picture.cpp
// finds the picture in it and set_file.cpp a set's frames.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bytes.hpp"
#include "c_file.hpp"
#include "output.hpp"
#include "picture.hpp"
#include "program.hpp"
#include "screen_text.hpp"
#include "set_file.hpp"
#include "version.hpp"
#include "whole_file.hpp"

// The module's file is about 7 KiB; a 4096 x 4096 picture's is about 11 MiB.
constexpr std::size_t kMaxFileSize = 16u << 20;

constexpr const char *kUsage = "usage: glimtor-view [--frame <n>] <generated.c> [picture.pbm]\n";

const Program kProgram = {.name = "glimtor-view",
                          .usage = [](std::FILE *stream) { std::fputs(kUsage, stream); }};

// The picture as a binary PBM, a set bit for a dark pixel.
static std::string pbm(const Held &h) {
    std::string bytes = "P4\n" + std::to_string(h.width) + " " + std::to_string(h.height) + "\n";
    std::vector<std::uint8_t> row(row_bytes(h.width));
    for (std::size_t y = 0; y < h.height; ++y) {
        std::fill(row.begin(), row.end(), 0);
        pack_row(row.data(), h.width, [&](std::size_t x) { return dark(h, x, y); });
        bytes.append(reinterpret_cast<const char *>(row.data()), row.size());
    }
    return bytes;
}

static std::string screen_of(const Held &h) {
    return screen_text(h.width, h.height,
                       [&](std::size_t x, std::size_t y) { return dark(h, x, y); });
}

int main(int argc, char **argv) {
    guard_console();
    int first = 1; // the first operand
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return std::fflush(stdout) == 0 ? kExitOk : kExitFail;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
        std::printf("glimtor-view %s\n", kVersion);
        return std::fflush(stdout) == 0 ? kExitOk : kExitFail;
    }
    long frame = -1; // --frame, for a set
    if (argc > 2 && std::strcmp(argv[1], "--frame") == 0) {
        char *end = nullptr;
        errno = 0;
        frame = std::strtol(argv[2], &end, 10);
        if (end == argv[2] || *end || errno || frame < 0)
            fail(kExitUsage, stderr, nullptr, "--frame is a frame's index, not %s", argv[2]);
        first = 3;
    }
    if (argc > first && std::strcmp(argv[first], "--") == 0) {
        ++first;
    } else if (argc > first && argv[first][0] == '-' && argv[first][1] != '\0') {
        fail(kExitUsage, stderr, nullptr, "unknown option %s", argv[first]);
    }
    const int operands = argc - first;
    if (operands < 1 || operands > 2) fail_usage(stderr);
    const char *input = argv[first];
    const char *output = operands == 2 ? argv[first + 1] : nullptr;
    if (output && same_file(input, output))
        fail(kExitFail, stderr, output, "is the input file; the picture would overwrite it");
    const std::string too_large =
        "larger than " + std::to_string(kMaxFileSize) + " bytes, not a generated file";
    Source src = {.path = input, .text = "", .code = ""};
    std::string why;
    if (!read_whole_file(input, kMaxFileSize, too_large.c_str(), src.text, why))
        fail(kExitFail, stderr, input, "%s", why.c_str());
    src.code = blank_comments(src.path, src.text);
    if (!is_set(src) && frame >= 0)
        fail(kExitFail, stderr, input, "--frame is for a set file of glimtor-set");
    Held picture;
    if (is_set(src)) {
        const HeldSet set = read_set(src);
        if (frame >= static_cast<long>(set.frames.size()))
            fail(kExitFail, stderr, input, "no frame %ld: the set has %zu", frame,
                 set.frames.size());
        if (frame < 0 && output && set.frames.size() > 1)
            fail(kExitFail, stderr, input, "a set of %zu frames: choose one with --frame",
                 set.frames.size());
        if (frame < 0 && !output) {
            std::string text;
            for (std::size_t i = 0; i < set.frames.size(); ++i)
                text += "frame " + std::to_string(i) + names_of(src, set, i) + "\n" +
                        screen_of(set.frames[i]);
            if (!set.steps.empty()) text += "steps (frame ms):";
            for (const auto &[f, ms] : set.steps)
                text += " " + std::to_string(f) + " " + std::to_string(ms) + ",";
            if (!set.steps.empty()) text.back() = '\n';
            std::fwrite(text.data(), 1, text.size(), stdout);
            if (std::fflush(stdout) != 0 || std::ferror(stdout))
                fail(kExitFail, stderr, "standard output", "cannot write: %s",
                     std::strerror(errno));
            return kExitOk;
        }
        picture = set.frames[static_cast<std::size_t>(std::max(frame, 0L))];
    } else {
        picture = read_picture(src);
    }

    if (output) {
        const std::string bytes = pbm(picture);
        if (const int error = write_output(output, bytes.data(), bytes.size()))
            fail(kExitFail, stderr, output, "cannot write: %s", std::strerror(error));
        return kExitOk;
    }
    const std::string screen =
        screen_text(picture.width, picture.height,
                    [&](std::size_t x, std::size_t y) { return dark(picture, x, y); });
    std::fwrite(screen.data(), 1, screen.size(), stdout);
    flush_console();
    return kExitOk;
}
