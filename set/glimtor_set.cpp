// glimtor-set - makes several pictures one C file: the frames of an animation with their steps
// (--delay), an icon set with a name for each picture, or the cells of a sprite sheet (--grid).
// This file is its command line and its run: set_frames.cpp prepares the frames, each distinct
// one stored once, and set_source.cpp writes them as C.
//
//     glimtor-set [glimtor-prep's options] [--layout L] [--ink 0|1] [--progmem] [--header F.h]
//                 [--compress none|stream|window|auto] [--grid WxH [--drop-blank]] [--delay MS]
//                 [--budget BYTES] [--name NAME] -o OUT.c [--] PICTURE...
//
// With --palette bwr|bwy (glimtor-prep's) a frame is two rows planes, the black then the colour.
//
// A folder stands for the pictures in it, and a quoted pattern (frame*.png) for those it
// matches, in natural order (frame2 before frame10). Nothing is written unless every picture is
// read and the set is within its limits. With --compress, set_pack.cpp packs the frames and an
// animation's steps for glimtor_unpack.h. Exit status: 0 when done, 1 on any error (one line on
// standard error), 2 on usage.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include "command_line.hpp"
#include "frame_set.hpp"
#include "generate.hpp"
#include "names.hpp"
#include "natural_order.hpp"
#include "options.hpp"
#include "output.hpp"
#include "prep.hpp"
#include "program.hpp"
#include "set_frames.hpp"
#include "set_pack.hpp"
#include "version.hpp"

namespace {

// Options without a letter get codes past every character.
enum Code : int {
    kProgmem = kFirstUnlettered,
    kHeader,
    kDropBlank,
    kDelay,
    kBudget,
    kLayout,
    kCompress,
    kInk
};

constexpr CommandOption kOptions[] = {
    {"output", 'o', "<out.c>", "the C file to write"},
    {"name", 'n', "<name>", "the C name (the output's file name without extension)"},
    {"layout", kLayout, "<layout>", "the order of each frame's bytes (pages):"},
    {"progmem", kProgmem, nullptr, "the arrays in AVR flash, PROGMEM"},
    {"header", kHeader, "<file.h>", "also write the header that declares them"},
    {"compress", kCompress, "<method>", "frames and steps as streams for glimtor_unpack.h:"},
    {"delay", kDelay, "<ms>", "an animation: each picture shown this long, played forever"},
    {"grid", 'g', "<W>x<H>", "cut the one picture into cells, left to right, top to bottom"},
    {"drop-blank", kDropBlank, nullptr, "with --grid, leave out the cells of background alone"},
    {"budget", kBudget, "<bytes>", "refuse a set whose arrays take more"},
    {"size", 's', "<W>x<H>", "each frame's size, 1 to 4096 each way (128x64; the cell's)"},
    {"fit", 'f', kNamed, "fit to the frame"},
    {"threshold", 't', "<0-100>", "without dithering, dark below this lightness (50)"},
    {"dither", 'd', kNamed, "dithering (ordered keeps still parts still)"},
    {"invert", 'i', nullptr, "swap dark and light, last"},
    {"background", 'b', kNamed, "behind transparency and around the picture"},
    {"levels", 'l', kNamed, "greys: 4 for grey2, 16 for grey4 (the layout's own)"},
    {"palette", 'P', kNamed, "three-colour e-paper: each frame two rows planes"},
    {"ink", kInk, "0|1", "1: a grey value or a plane's set bit is ink; 0: the reverse (1)"},
    {"help", 'h', nullptr, "this text"},
    {"version", 'V', nullptr, "the version"},
};

// Under --layout, the layouts; under --compress, the methods.
std::string layout_lines(const CommandOption &option) {
    std::string text;
    if (option.code == kLayout)
        for (const LayoutInfo &info : kLayouts)
            text += value_line(info.name, info.for_text, info.module_size ? " (128x64 only)" : "");
    if (option.code == kCompress)
        for (const pack::MethodInfo &method : pack::kMethods)
            text += value_line(method.name, method.help, "");
    return text;
}

std::string usage_text() {
    return "usage: glimtor-set [options] -o <out.c> [--] <picture>...\n" +
           option_lines(kOptions, layout_lines);
}

// A whole number from 1 to top, or the usage.
unsigned long long count_of(const char *text, const char *option, unsigned long long top) {
    char *end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(text, &end, 10);
    if (end == text || *end || errno || text[0] == '-' || n < 1 || n > top)
        fail(kExitUsage, stderr, nullptr, "--%s is a whole number from 1 to %llu, not %s", option,
             top, text);
    return n;
}

// The text of a file, written into memory by write.
template <class Write> std::string text_of(Write &&write) {
    char *text = nullptr;
    std::size_t length = 0;
    std::FILE *fp = open_memstream(&text, &length);
    if (!fp) fail(kExitFail, stderr, nullptr, "%s", kOutOfMemory);
    write(fp);
    const bool failed = std::ferror(fp) != 0;
    std::fclose(fp);
    std::string copy(text ? text : "", length);
    std::free(text);
    if (failed) fail(kExitFail, stderr, nullptr, "%s", kOutOfMemory);
    return copy;
}

// Whether a path writes where standard output goes (/dev/stdout, a descriptor of the same
// file), where the summary would land inside the file.
bool goes_to_console(const char *path) {
    OutputPath where;
    struct stat file, console;
    return path && resolve_output(path, where) == 0 && where.fd >= 0 &&
           (where.fd == STDOUT_FILENO ||
            (fstat(where.fd, &file) == 0 && fstat(STDOUT_FILENO, &console) == 0 &&
             file.st_dev == console.st_dev && file.st_ino == console.st_ino));
}

Request parse(int argc, char **argv) {
    const Getopt getopt = getopt_of(kOptions);
    Request r;
    bool name_given = false, ink_given = false, levels_given = false, layout_given = false;
    for (int c; (c = getopt_long(argc, argv, getopt.letters.c_str(), getopt.table.data(),
                                 nullptr)) != -1;) {
        switch (c) {
        case 'o':
            r.output = optarg;
            break;
        case 'n':
            r.name = optarg;
            name_given = true;
            break;
        case kLayout:
            if (const LayoutInfo *info = find_layout(optarg))
                r.layout = info->layout, layout_given = true;
            else
                fail(kExitUsage, stderr, nullptr, "unknown --layout: %s", optarg);
            break;
        case kInk:
            if (std::strcmp(optarg, "0") != 0 && std::strcmp(optarg, "1") != 0)
                fail(kExitUsage, stderr, nullptr, "--ink is 0 or 1, not %s", optarg);
            r.ink = optarg[0] == '1';
            ink_given = true;
            break;
        case 'l':
            levels_given = take_prep_option(c, optarg, r.geometry, r.tone);
            break;
        case kProgmem:
            r.progmem = true;
            break;
        case kCompress: {
            const pack::MethodInfo *known = nullptr;
            for (const pack::MethodInfo &method : pack::kMethods)
                if (std::strcmp(method.name, optarg) == 0) known = &method;
            if (!known) fail(kExitUsage, stderr, nullptr, "unknown --compress: %s", optarg);
            r.compress = known->method;
            break;
        }
        case kHeader:
            r.header = optarg;
            break;
        case kDelay:
            r.delay = static_cast<unsigned long>(count_of(optarg, "delay", UINT32_MAX));
            break;
        case 'g':
            if (!parse_size(optarg, r.cell_width, r.cell_height))
                fail(kExitUsage, stderr, nullptr, "--grid is WxH, each from 1 to %zu, not %s",
                     kMaxSide, optarg);
            r.grid = true;
            break;
        case kDropBlank:
            r.drop_blank = true;
            break;
        case kBudget:
            r.budget = count_of(optarg, "budget", UINT64_MAX);
            break;
        case 'h':
            std::fputs(usage_text().c_str(), stdout);
            std::exit(std::fflush(stdout) == 0 ? kExitOk : kExitFail);
        case 'V':
            std::printf("glimtor-set %s\n", kVersion);
            std::exit(std::fflush(stdout) == 0 ? kExitOk : kExitFail);
        default:
            if (c == 's') r.size_given = true;
            if (!take_prep_option(c, optarg, r.geometry, r.tone)) refuse_option(c, argv);
        }
    }
    // A grey layout's frames take its own levels; a palette's frames are two rows planes.
    if (r.tone.palette != Palette::none) {
        if (r.tone.levels != kTwoLevels)
            fail(kExitUsage, stderr, nullptr, "--levels and --palette do not go together");
        if (layout_given && r.layout != Layout::rows)
            fail(kExitUsage, stderr, nullptr, "--palette writes rows planes, not the %s layout",
                 layout_info(r.layout).name);
        r.layout = Layout::rows;
    }
    const unsigned bits = layout_info(r.layout).bits;
    if (levels_given && r.tone.levels != (bits > 1 ? 1u << bits : kTwoLevels))
        fail(kExitUsage, stderr, nullptr, "--levels %u does not go with the %s layout%s",
             r.tone.levels, layout_info(r.layout).name,
             r.tone.levels == 4    ? ": grey2 takes 4"
             : r.tone.levels == 16 ? ": grey4 takes 16"
                                   : "");
    if (ink_given && bits == 1 && r.tone.palette == Palette::none)
        fail(kExitUsage, stderr, nullptr, "--ink is for the grey layouts and --palette");
    if (bits > 1) r.tone.levels = 1u << bits;
    if (!r.output) fail(kExitUsage, stderr, nullptr, "an output is needed: -o <out.c>");
    if (optind == argc) fail(kExitUsage, stderr, nullptr, "no picture given");
    if (r.drop_blank && !r.grid) fail(kExitUsage, stderr, nullptr, "--drop-blank cuts a --grid");
    if (r.grid && argc - optind != 1) fail(kExitUsage, stderr, nullptr, "--grid cuts one picture");
    if (r.grid && !r.size_given) {
        r.geometry.width = r.cell_width;
        r.geometry.height = r.cell_height;
    }
    if (!name_given) {
        r.name = name_of_file(r.output);
        if (r.name.empty() || is_digit(r.name[0]))
            fail(kExitUsage, stderr, nullptr,
                 "the name '%s' made from %s is not a C identifier: give one with --name",
                 r.name.c_str(), r.output);
    }
    if (!is_c_identifier(r.name.c_str(), r.progmem))
        fail(kExitUsage, stderr, nullptr, "--name '%s' is not a C identifier", r.name.c_str());
    if (const char *why = size_problem(r.layout, static_cast<long>(r.geometry.width),
                                       static_cast<long>(r.geometry.height)))
        fail(kExitUsage, stderr, nullptr, "the %s layout takes 128x64: %s",
             layout_info(r.layout).name, why);
    return r;
}

} // namespace

const Program kProgram = {.name = "glimtor-set", .usage = [](std::FILE *stream) {
                              std::fputs(usage_text().c_str(), stream);
                          }};

int run(int argc, char **argv) {
    const Request request = parse(argc, argv);
    const std::vector<std::string> pictures = pictures_of(argv + optind, argc - optind);
    for (const std::string &picture : pictures) {
        if (same_file(picture.c_str(), request.output))
            fail(kExitFail, stderr, request.output,
                 "is the input picture %s; the set would replace it", picture.c_str());
        if (request.header && same_file(picture.c_str(), request.header))
            fail(kExitFail, stderr, request.header,
                 "is the input picture %s; the header would replace it", picture.c_str());
    }
    if (request.header && same_output(request.header, request.output))
        fail(kExitFail, stderr, request.header,
             "is the output too: give the header a name of its own");

    SetFile set;
    set.layout = request.layout;
    set.palette = request.tone.palette;
    set.ink = request.ink;
    set.width = request.geometry.width;
    set.height = request.geometry.height;
    set.name = request.name;
    set.progmem = request.progmem;
    set.frames = FrameSet(frame_bytes(set));
    for (const std::string &picture : pictures)
        set.sources.push_back(file_name(picture));

    const GifsRead gifs = add_frames(set, request, pictures);
    if (set.source_frames == 0)
        fail(kExitFail, stderr, pictures.front().c_str(), "has no cell left but blank ones");
    set.animation = request.delay != 0 || gifs.animated;
    if (set.animation) {
        set.names.clear();
        // One GIF plays as often as it says, unless --delay retimes it; anything else, forever.
        set.loops = pictures.size() == 1 && !request.grid && !request.delay ? gifs.plays : 0;
        if (request.delay == 0 && !gifs.first_still.empty())
            fail(kExitFail, stderr, gifs.first_still.c_str(),
                 "is a still picture among animated GIFs: give every picture a --delay");
    } else {
        set.steps.clear();
    }

    // Compressed when asked, or for auto when the streams and the decoder take less flash.
    const std::size_t raw_bytes = set_bytes(set);
    std::size_t packed_bytes = 0;
    if (request.compress != pack::Method::none) {
        set.packing = pack_set(set, request.compress);
        set.compressed = true;
        packed_bytes = set_bytes(set);
        set.compressed = request.compress != pack::Method::automatic ||
                         packed_bytes + decoder_bytes(set) < raw_bytes;
    }
    // After the choice to compress, which adds names of its own.
    if (!set.animation) check_names(set, pictures);
    const std::size_t bytes = set_bytes(set);
    if (request.budget && bytes > request.budget)
        fail(kExitFail, stderr, request.output, "%zu bytes, more than the budget of %llu", bytes,
             request.budget);

    // Both files are written before either is named: a failure leaves both as they were.
    const std::string source = text_of([&](std::FILE *fp) { write_set_source(fp, set); });
    std::string header;
    if (request.header)
        header = text_of(
            [&](std::FILE *fp) { write_set_header(fp, set, file_name(request.header).c_str()); });
    const OutputFile files[] = {{request.output, source.data(), source.size()},
                                {request.header, header.data(), header.size()}};
    std::size_t failed = 0;
    if (const int error = write_outputs(files, request.header ? 2 : 1, failed))
        fail(kExitFail, stderr, files[failed].path, "cannot write: %s", std::strerror(error));
    if (goes_to_console(request.output) || goes_to_console(request.header)) return kExitOk;
    std::printf("%s: %zu frames, %zu distinct, %zu bytes", request.output, set.source_frames,
                set.frames.count(), bytes);
    const std::size_t raw_frames = set.frames.count() * set.frames.frame_bytes();
    if (set.compressed)
        std::printf(", compressed (format %u): %zu of frames raw, %zu packed, %zu of changes, "
                    "%zu decoder",
                    unsigned{pack::kVersion}, raw_frames, set.packing.packed.size(),
                    set.packing.changes.size(), decoder_bytes(set));
    else if (request.compress != pack::Method::none)
        std::printf(", not compressed: %zu compressed, %zu decoder, which does not pay",
                    packed_bytes, decoder_bytes(set));
    std::printf("\n");
    flush_console();
    return kExitOk;
}

int main(int argc, char **argv) {
    return run_main(argc, argv, run, [] { return static_cast<const char *>(nullptr); });
}
