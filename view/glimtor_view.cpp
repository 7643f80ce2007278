// glimtor-view - shows what a display will show for a C file that glimtor wrote, before it is
// flashed: the 128 x 64 two-controller module, or any other layout at the picture's size; and
// the picture in an array another program wrote, at a layout and size given or guessed.
//
//     glimtor-view [--frame <n>] [--] <generated.c> [picture.pbm]
//     glimtor-view --layout <layout> [--size <W>x<H>] [--array <name>] [--ink 0|1]
//                  [--palette <palette>] [--] <file.c> [picture.pbm]
//     glimtor-view --guess [--layout <layout>] [--size <W>x<H>] [--array <name>] [--] <file.c>
//     glimtor-view --help | --version
//
// The layout comes from the file's opening comment ("/* glimtor V 1.0: pages layout, ...") and
// the size from its <name>_width and <name>_height defines; a file without that comment is the
// module's when it declares <name>_left[] = { ... } or <name>_right[] = { ... } (one base name
// for both, 512 values each), and an XBM of any tool's when it has those defines. The values
// are C literals (hexadecimal, octal, binary or decimal); comments, white space of any kind (LF,
// CR LF or CR line ends, a byte-order mark) and attributes such as PROGMEM before the '=' are
// ignored. It draws the screen on standard output with half blocks, two pixel rows a
// character (a grey layout or planes a shade a pixel, one line a row), or writes it as a binary PBM
// picture (dark = 1; a grey layout's a PGM of its levels), whole or not at all (see write_output).
// A file glimtor wrote with --compress (its comment ends in ", compressed", it defines
// <array>_packed_bytes) holds a stream, decoded with glimtor_unpack.h into the layout's bytes
// before drawing. A set file of glimtor-set ("/* glimtor-set V 1.0: pages layout, ...") holds
// <name>_frames[][]: --frame n draws or writes <name>_frames[n]; without it the terminal shows
// every frame, each under a line with its index and the names an icon set gives it, and an
// animation's steps after them.
//
// With --layout, the file is any C file of arrays (another converter's, an old project's): the
// array --array names, or its one array, is the picture's bytes in that layout at --size (which
// a layout of one size does without); --ink 0 takes a clear bit or a 0 as ink, --palette
// reads the two rows planes of a three-colour panel. --guess lists the layouts and sizes its
// bytes fit, the likeliest first, each as the options that draw it.
// Exit status: 0 when done, 1 on any error (one line on standard error), 2 on usage.
//
// This file holds the command line and the outputs; c_file.cpp reads the C file, picture.cpp
// finds the picture in it, set_file.cpp a set's frames, any_array.cpp the array of another
// program's file and guess.cpp the layouts and sizes it fits.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <getopt.h>

#include "any_array.hpp"
#include "bmp_layout.hpp"
#include "bytes.hpp"
#include "c_file.hpp"
#include "generate.hpp"
#include "guess.hpp"
#include "out_of_memory.hpp"
#include "output.hpp"
#include "picture.hpp"
#include "program.hpp"
#include "screen_text.hpp"
#include "set_file.hpp"
#include "shown.hpp"
#include "size_option.hpp"
#include "version.hpp"
#include "whole_file.hpp"

// The module's file is about 7 KiB; a 4096 x 4096 picture's is about 11 MiB.
constexpr std::size_t kMaxFileSize = 16u << 20;

constexpr std::size_t kGuessesShown = 10; // --guess lists the likeliest, then says how many more

constexpr const char *kUsage =
    "usage: glimtor-view [--frame <n>] <generated.c> [picture.pbm]\n"
    "       glimtor-view --layout <layout> [--size <W>x<H>] [--array <name>] [--ink 0|1]\n"
    "                    [--palette <palette>] <file.c> [picture.pbm]\n"
    "       glimtor-view --guess [--layout <layout>] [--size <W>x<H>] [--array <name>] "
    "<file.c>\n";

static std::string palette_names() {
    std::string names;
    for (const PaletteInfo &info : kPalettes)
        names += (names.empty() ? "" : ", ") + std::string(info.name);
    return names;
}

static std::string layout_names() {
    std::string names;
    for (const LayoutInfo &info : kLayouts)
        names += (names.empty() ? "" : ", ") + std::string(info.name);
    return names;
}

const Program kProgram = {.name = "glimtor-view", .usage = [](std::FILE *stream) {
                              std::fprintf(stream, "%slayouts: %s; palettes: %s\n", kUsage,
                                           layout_names().c_str(), palette_names().c_str());
                          }};

// What the command line asks for.
struct Request {
    long frame = -1; // --frame, for a set
    Reading read;    // --layout, --palette, --ink, --size and --array, for another's array
    bool guess = false;
    const char *input = nullptr;
    const char *output = nullptr; // nullptr: the terminal
};

static Request read_command_line(int argc, char **argv) {
    enum { kFrame = 256, kLayout, kPalette, kInk, kSize, kArray, kGuess };
    static const option kOptions[] = {
        {"frame", required_argument, nullptr, kFrame},
        {"layout", required_argument, nullptr, kLayout},
        {"palette", required_argument, nullptr, kPalette},
        {"ink", required_argument, nullptr, kInk},
        {"size", required_argument, nullptr, kSize},
        {"array", required_argument, nullptr, kArray},
        {"guess", no_argument, nullptr, kGuess},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {},
    };
    Request r;
    Reading &read = r.read;
    bool inked = false; // --ink given
    opterr = 0;
    for (int c; (c = getopt_long(argc, argv, ":hV", kOptions, nullptr)) != -1;) {
        switch (c) {
        case 'h':
            kProgram.usage(stdout);
            std::exit(std::fflush(stdout) == 0 ? kExitOk : kExitFail);
        case 'V':
            std::printf("glimtor-view %s\n", kVersion);
            std::exit(std::fflush(stdout) == 0 ? kExitOk : kExitFail);
        case kFrame: {
            char *end = nullptr;
            errno = 0;
            r.frame = std::strtol(optarg, &end, 10);
            if (end == optarg || *end || errno || r.frame < 0)
                fail(kExitUsage, stderr, nullptr, "--frame is a frame's index, not %s", optarg);
            break;
        }
        case kLayout:
            read.layout = find_layout(optarg);
            if (!read.layout)
                fail(kExitUsage, stderr, nullptr, "unknown layout %s", shown(optarg).c_str());
            break;
        case kPalette: {
            const PaletteInfo *palette = find_palette(optarg);
            if (!palette)
                fail(kExitUsage, stderr, nullptr, "unknown palette %s", shown(optarg).c_str());
            read.palette = palette->palette;
            break;
        }
        case kInk:
            if (std::strcmp(optarg, "0") != 0 && std::strcmp(optarg, "1") != 0)
                fail(kExitUsage, stderr, nullptr, "--ink is 0 or 1, not %s", shown(optarg).c_str());
            read.ink = optarg[0] == '1';
            inked = true;
            break;
        case kSize:
            if (!parse_size(optarg, read.width, read.height))
                fail(kExitUsage, stderr, nullptr, "--size is WxH, each from 1 to %zu, not %s",
                     kMaxSide, shown(optarg).c_str());
            break;
        case kArray:
            read.array = optarg;
            break;
        case kGuess:
            r.guess = true;
            break;
        case ':':
            fail(kExitUsage, stderr, nullptr, "%s needs a value", argv[optind - 1]);
        default:
            fail(kExitUsage, stderr, nullptr, "unknown option %s", argv[optind - 1]);
        }
    }
    const int operands = argc - optind;
    if (operands < 1 || operands > 2 || (r.guess && operands > 1)) fail_usage(stderr);
    r.input = argv[optind];
    r.output = operands == 2 ? argv[optind + 1] : nullptr;
    // Planes are two rows arrays.
    if (read.palette != Palette::none && !read.layout) read.layout = &layout_info(Layout::rows);
    const bool any_array = read.layout || r.guess;
    if (r.frame >= 0 && any_array)
        fail(kExitUsage, stderr, nullptr,
             "--frame is for a set file, not with --layout or --guess");
    if ((read.width || read.array) && !any_array)
        fail(kExitUsage, stderr, nullptr, "--size and --array go with --layout or --guess");
    if ((read.palette != Palette::none || inked) && (r.guess || !read.layout))
        fail(kExitUsage, stderr, nullptr, "--palette and --ink go with --layout");
    if (read.palette != Palette::none && read.layout->layout != Layout::rows)
        fail(kExitUsage, stderr, nullptr, "--palette's planes are rows, not %s", read.layout->name);
    if (read.layout && !r.guess && !read.width) {
        if (!read.layout->module_size)
            fail(kExitUsage, stderr, nullptr, "--layout %s needs --size <W>x<H>",
                 read.layout->name);
        read.width = kWidth;
        read.height = kHeight;
    }
    if (read.layout && read.width &&
        size_problem(read.layout->layout, static_cast<long>(read.width),
                     static_cast<long>(read.height)))
        fail(kExitUsage, stderr, nullptr, "a %s picture cannot be %zu x %zu pixels",
             read.layout->name, read.width, read.height);
    return r;
}

// The --guess list: each layout and size as the options that draw it, and its score.
static std::string guess_text(const Chosen &chosen, const std::vector<Guess> &found) {
    std::string names;
    for (const std::string &name : chosen.names)
        names += (names.empty() ? "" : " and ") + shown(name);
    std::string text = names + ": " + grouped(chosen.bytes.size()) +
                       " bytes, the likeliest first (a lower score is likelier):\n";
    std::vector<std::string> options;
    std::size_t widest = 0;
    for (std::size_t i = 0; i < found.size() && i < kGuessesShown; ++i) {
        const Guess &g = found[i];
        options.push_back("--layout " + std::string(layout_info(g.layout).name) + " --size " +
                          std::to_string(g.width) + "x" + std::to_string(g.height));
        widest = std::max(widest, options.back().size());
    }
    for (std::size_t i = 0; i < options.size(); ++i) {
        char score[32];
        std::snprintf(score, sizeof score, "%.3f", found[i].score);
        text += "  " + options[i] + std::string(widest - options[i].size() + 2, ' ') + score + "\n";
    }
    if (found.size() > kGuessesShown)
        text += "  and " + std::to_string(found.size() - kGuessesShown) + " more\n";
    return text;
}

// The picture as a binary PBM, a set bit for a dark pixel; a grey layout's as a binary PGM of
// its levels, whose 0 is black: the ink's largest value; a palette's planes as a PPM.
// Planes as a binary PPM of black, white and the colour.
static std::string picture_file(const Held &h) {
    if (h.palette != Palette::none) {
        const std::uint32_t colour = palette_info(h.palette).rgb;
        std::string bytes =
            "P6\n" + std::to_string(h.width) + " " + std::to_string(h.height) + "\n255\n";
        for (std::size_t y = 0; y < h.height; ++y)
            for (std::size_t x = 0; x < h.width; ++x) {
                const Tint t = tint(h, x, y);
                const std::uint32_t rgb = t == Tint::black   ? 0
                                          : t == Tint::white ? 0xFFFFFF
                                                             : colour;
                for (int shift : {16, 8, 0})
                    bytes += static_cast<char>(rgb >> shift & 0xFF);
            }
        return bytes;
    }
    const unsigned depth = layout_info(h.layout).bits;
    if (depth > 1) {
        const unsigned white = (1u << depth) - 1;
        std::string bytes = "P5\n" + std::to_string(h.width) + " " + std::to_string(h.height) +
                            "\n" + std::to_string(white) + "\n";
        for (std::size_t y = 0; y < h.height; ++y)
            for (std::size_t x = 0; x < h.width; ++x)
                bytes += static_cast<char>(white - level(h, x, y));
        return bytes;
    }
    std::string bytes = "P4\n" + std::to_string(h.width) + " " + std::to_string(h.height) + "\n";
    std::vector<std::uint8_t> row(row_bytes(h.width));
    for (std::size_t y = 0; y < h.height; ++y) {
        std::fill(row.begin(), row.end(), 0);
        pack_row(row.data(), h.width, [&](std::size_t x) { return dark(h, x, y); });
        bytes.append(reinterpret_cast<const char *>(row.data()), row.size());
    }
    return bytes;
}

// Half blocks for a 1-bit picture; a grey layout's levels and a palette's colours a shade a
// pixel, as glimtor-prep --preview draws them.
static std::string screen_of(const Held &h) {
    const unsigned depth = layout_info(h.layout).bits;
    if (h.palette != Palette::none)
        return shade_text(h.width, h.height, [&](std::size_t x, std::size_t y) {
            const Tint t = tint(h, x, y);
            return t == Tint::black ? kShadeSteps : t == Tint::white ? 0u : kColourShade;
        });
    if (depth > 1)
        return shade_text(h.width, h.height, [&](std::size_t x, std::size_t y) {
            return ink_shade(level(h, x, y), (1u << depth) - 1);
        });
    return screen_text(h.width, h.height,
                       [&](std::size_t x, std::size_t y) { return dark(h, x, y); });
}

int main(int argc, char **argv) {
    guard_console();
    const char *input = nullptr;
    end_out_of_memory([&] { return input; });
    const Request r = read_command_line(argc, argv);
    input = r.input;
    const char *output = r.output;
    const long frame = r.frame;
    if (output && same_file(input, output))
        fail(kExitFail, stderr, output, "is the input file; the picture would overwrite it");
    const std::string too_large =
        "larger than " + std::to_string(kMaxFileSize) + " bytes, not a generated file";
    Source src = {.path = input, .text = "", .code = ""};
    std::string why;
    if (!read_whole_file(input, kMaxFileSize, too_large.c_str(), src.text, why))
        fail(kExitFail, stderr, input, "%s", why.c_str());
    src.code = blank_comments(src.path, src.text);
    if (r.guess) {
        const Chosen chosen = choose_array(src, {.array = r.read.array});
        const auto found = guesses(chosen.bytes, r.read.layout, r.read.width, r.read.height);
        if (found.empty())
            fail(kExitFail, stderr, input, "%s bytes fit no %s%spicture of 1 to %zu pixels a side",
                 grouped(chosen.bytes.size()).c_str(),
                 r.read.width ? (size_text(r.read.width, r.read.height) + " ").c_str() : "",
                 r.read.layout ? (std::string(r.read.layout->name) + " ").c_str() : "", kMaxSide);
        const std::string text = guess_text(chosen, found);
        std::fwrite(text.data(), 1, text.size(), stdout);
        flush_console();
        return kExitOk;
    }
    if (!is_set(src) && frame >= 0)
        fail(kExitFail, stderr, input, "--frame is for a set file of glimtor-set");
    Held picture;
    if (r.read.layout) {
        picture = held_from(src, choose_array(src, r.read), r.read);
    } else if (is_set(src)) {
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
        const std::string bytes = picture_file(picture);
        if (const int error = write_output(output, bytes.data(), bytes.size()))
            fail(kExitFail, stderr, output, "cannot write: %s", std::strerror(error));
        return kExitOk;
    }
    const std::string screen = screen_of(picture);
    std::fwrite(screen.data(), 1, screen.size(), stdout);
    flush_console();
    return kExitOk;
}
