// glimtor-set - makes several pictures one C file: the frames of an animation with their steps
// (--delay), an icon set with a name for each picture, or the cells of a sprite sheet (--grid).
// Every picture goes through glimtor-prep's engine (fit, threshold or dithering) and glimtor's
// layout encoder, one after another; each distinct frame is stored once.
//
//     glimtor-set [glimtor-prep's options] [--layout L] [--progmem] [--header F.h]
//                 [--grid WxH [--drop-blank]] [--delay MS] [--budget BYTES] [--name NAME]
//                 -o OUT.c [--] PICTURE...
//
// A folder stands for the pictures in it, and a quoted pattern (frame*.png) for those it
// matches, in natural order (frame2 before frame10). Nothing is written unless every picture is
// read and the set is within its limits. Exit status: 0 when done, 1 on any error (one line on
// standard error), 2 on usage.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <dirent.h>
#include <getopt.h>
#include <glob.h>
#include <sys/stat.h>

#include "buffers.hpp"
#include "bytes.hpp"
#include "command_line.hpp"
#include "decode/gif.hpp"
#include "frame_set.hpp"
#include "generate.hpp"
#include "names.hpp"
#include "natural_order.hpp"
#include "options.hpp"
#include "prep.hpp"
#include "output.hpp"
#include "program.hpp"
#include "read_input.hpp"
#include "version.hpp"

namespace {

constexpr std::size_t kMaxFrames = 65535;      // pictures, GIF frames or cells in one set
constexpr std::size_t kMaxSetBytes = 8u << 20; // of frames; no flash holds more
constexpr const char *kMaxSetText = "8 MiB";

// Options without a letter get codes past every character.
enum Code : int { kProgmem = kFirstUnlettered, kHeader, kDropBlank, kDelay, kBudget, kLayout };

constexpr CommandOption kOptions[] = {
    {"output", 'o', "<out.c>", "the C file to write"},
    {"name", 'n', "<name>", "the C name (the output's file name without extension)"},
    {"layout", kLayout, "<layout>", "the order of each frame's bytes (pages):"},
    {"progmem", kProgmem, nullptr, "the arrays in AVR flash, PROGMEM"},
    {"header", kHeader, "<file.h>", "also write the header that declares them"},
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
    {"help", 'h', nullptr, "this text"},
    {"version", 'V', nullptr, "the version"},
};

// Under --layout, the layouts.
std::string layout_lines(const CommandOption &option) {
    std::string text;
    if (option.code == kLayout)
        for (const LayoutInfo &info : kLayouts)
            text += value_line(info.name, info.for_text, info.module_size ? " (128x64 only)" : "");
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

// What the command line asks for.
struct Request {
    Geometry geometry;
    bool size_given = false;
    Tone tone;
    Layout layout = Layout::pages;
    bool progmem = false;
    const char *output = nullptr;
    const char *header = nullptr;
    std::string name;
    bool grid = false;
    std::size_t cell_width = 0, cell_height = 0;
    bool drop_blank = false;
    unsigned long delay = 0; // 0: no --delay
    unsigned long long budget = 0;
};

// The file name of a path without its folder.
std::string file_name(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool has_pattern(const std::string &text) {
    return text.find_first_of("*?[") != std::string::npos;
}

// The pictures the operands stand for: a folder's files (not the hidden ones), a pattern's
// matches, each in natural order; any other operand as it is.
std::vector<std::string> pictures_of(char **operands, int count) {
    std::vector<std::string> pictures;
    for (int i = 0; i < count; ++i) {
        const std::string operand = operands[i];
        struct stat st;
        std::vector<std::string> found;
        const bool exists = stat(operand.c_str(), &st) == 0;
        if (exists && S_ISDIR(st.st_mode)) {
            DIR *dir = opendir(operand.c_str());
            if (!dir)
                fail(kExitFail, stderr, operand.c_str(), "cannot open: %s", std::strerror(errno));
            const std::string folder = operand.back() == '/' ? operand : operand + "/";
            while (const dirent *entry = readdir(dir)) {
                if (entry->d_name[0] == '.') continue;
                const std::string path = folder + entry->d_name;
                if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) found.push_back(path);
            }
            closedir(dir);
            if (found.empty())
                fail(kExitFail, stderr, operand.c_str(), "is a folder with no picture in it");
        } else if (!exists && has_pattern(operand)) {
            glob_t matches;
            if (glob(operand.c_str(), GLOB_NOSORT, nullptr, &matches) != 0)
                fail(kExitFail, stderr, operand.c_str(), "no file matches");
            for (std::size_t m = 0; m < matches.gl_pathc; ++m)
                found.push_back(matches.gl_pathv[m]);
            globfree(&matches);
        } else {
            pictures.push_back(operand);
            continue;
        }
        std::sort(found.begin(), found.end(),
                  [](const std::string &a, const std::string &b) { return natural_less(a, b); });
        pictures.insert(pictures.end(), found.begin(), found.end());
    }
    return pictures;
}

// Prepares frames into the set as they come.
class Builder {
  public:
    Builder(SetFile &set, const Request &request) : set_(set), request_(request) {}

    // A frame that came with no delay of its own has ms 0.
    void add(const Screen &screen, const std::string &source, const std::string &label,
             std::uint32_t ms = 0) {
        if (set_.source_frames == kMaxFrames)
            fail(kExitFail, stderr, request_.output, "more than %zu frames in one set", kMaxFrames);
        encode(screen);
        const std::size_t known = set_.frames.count();
        const std::size_t frame = set_.frames.add(bytes_.data());
        if (frame == known) {
            set_.frame_sources.push_back(source);
            if (set_.frames.count() * set_.frames.frame_bytes() > kMaxSetBytes)
                fail(kExitFail, stderr, request_.output, "more than %s of frames in one set",
                     kMaxSetText);
        }
        ++set_.source_frames;
        // Both, until every picture is read: a GIF of several frames makes the set an animation.
        set_.steps.push_back(
            {frame, request_.delay ? static_cast<std::uint32_t>(request_.delay) : ms});
        set_.names.push_back({label, frame});
    }

    // Whether a screen is what a picture of nothing but background gives.
    bool blank(const Screen &screen) {
        if (blank_.empty()) {
            const std::vector<std::uint8_t> clear(screen.width * screen.height * 4, 0);
            Picture nothing;
            picture_from_pixels(clear.data(), screen.width, screen.height, 4,
                                request_.tone.background, nothing);
            encode(tone_screen(nothing, request_.tone));
            blank_ = bytes_;
        }
        encode(screen);
        return bytes_ == blank_;
    }

  private:
    // The screen in the set's layout, into bytes_: halves as the left half, then the right.
    void encode(const Screen &screen) {
        const std::size_t row = row_bytes(screen.width);
        rows_.assign(row * screen.height, 0);
        for (std::size_t y = 0; y < screen.height; ++y)
            pack_row(&rows_[y * row], screen.width, [&](std::size_t x) { return screen(x, y); });
        const std::size_t n =
            encode_layout({screen.width, screen.height, rows_.data()}, set_.layout);
        bytes_.assign(arrayLCD.begin(), arrayLCD.begin() + static_cast<long>(n));
        if (set_.layout == Layout::halves)
            for (std::size_t line = 0; line < kLines; ++line)
                for (std::size_t half = 0; half < 2; ++half)
                    std::copy_n(&arrayLCD[line * kWidth + half * kHalfWidth], kHalfWidth,
                                &bytes_[half * kHalfSize + line * kHalfWidth]);
    }

    SetFile &set_;
    const Request &request_;
    std::vector<std::uint8_t> rows_, bytes_, blank_;
};

// What the GIFs among the pictures said: whether one had several frames, and how often the
// last one read plays.
struct GifsRead {
    bool animated = false;
    unsigned long plays = 1;
    std::string first_still; // the first picture that is not a GIF
};

// Every frame of a GIF, at its delay.
void add_gif(Builder &builder, const std::string &path, const std::vector<std::uint8_t> &bytes,
             const Request &request, GifsRead &gifs) {
    GifScreen screen;
    Picture picture;
    std::string why;
    const bool ok = read_gif_frames(
        bytes.data(), bytes.size(), screen,
        [&](const std::uint8_t *rgba, std::uint32_t ms) {
            picture_from_pixels(rgba, screen.width, screen.height, 4, request.tone.background,
                                picture);
            const Screen frame = tone_screen(
                fit_picture(picture, request.geometry, request.tone.background), request.tone);
            builder.add(frame, file_name(path) + ", frame " + std::to_string(screen.frames - 1),
                        name_of_file(path), ms);
        },
        why);
    if (!ok) fail(kExitFail, stderr, path.c_str(), "%s", why.c_str());
    gifs.animated = gifs.animated || screen.frames > 1;
    gifs.plays = screen.plays;
}

// Each picture, one frame each, and each GIF all its frames.
void add_pictures(Builder &builder, const std::vector<std::string> &pictures,
                  const Request &request, GifsRead &gifs) {
    std::vector<std::uint8_t> bytes;
    std::string why;
    for (const std::string &path : pictures) {
        if (!read_input(path.c_str(), bytes, why))
            fail(kExitFail, stderr, path.c_str(), "%s", why.c_str());
        if (is_gif(bytes.data(), bytes.size())) {
            add_gif(builder, path, bytes, request, gifs);
            continue;
        }
        if (gifs.first_still.empty()) gifs.first_still = path;
        Picture fitted;
        if (!decode_fitted(bytes.data(), bytes.size(), request.geometry, request.tone.background,
                           fitted, why))
            fail(kExitFail, stderr, path.c_str(), "%s", why.c_str());
        builder.add(tone_screen(fitted, request.tone), file_name(path), name_of_file(path));
    }
}

// The cells of one picture, left to right, top to bottom.
void add_cells(Builder &builder, const std::string &path, const Request &request) {
    std::vector<std::uint8_t> bytes;
    std::string why;
    if (!read_input(path.c_str(), bytes, why))
        fail(kExitFail, stderr, path.c_str(), "%s", why.c_str());
    Picture sheet;
    if (!decode_picture(bytes.data(), bytes.size(), request.tone.background, sheet, why))
        fail(kExitFail, stderr, path.c_str(), "%s", why.c_str());
    bytes = {};
    const std::size_t w = request.cell_width, h = request.cell_height;
    if (sheet.width % w || sheet.height % h)
        fail(kExitFail, stderr, path.c_str(),
             "is %zu x %zu pixels, not a whole number of %zu x %zu cells", sheet.width,
             sheet.height, w, h);
    Picture cell{w, h, std::vector<float>(w * h)};
    for (std::size_t row = 0; row < sheet.height / h; ++row)
        for (std::size_t column = 0; column < sheet.width / w; ++column) {
            for (std::size_t y = 0; y < h; ++y)
                std::copy_n(&sheet.luminance[(row * h + y) * sheet.width + column * w], w,
                            &cell.luminance[y * w]);
            const Screen screen = tone_screen(
                fit_picture(cell, request.geometry, request.tone.background), request.tone);
            if (request.drop_blank && builder.blank(screen)) continue;
            builder.add(screen,
                        file_name(path) + ", row " + std::to_string(row) + ", column " +
                            std::to_string(column),
                        std::to_string(row) + "_" + std::to_string(column));
        }
}

// An icon set's names: each a C identifier, none twice, none one the file defines already.
void check_names(const SetFile &set, const std::vector<std::string> &pictures) {
    static const char *const kTaken[] = {"width", "height", "frame_bytes", "frame_count", "frames"};
    for (std::size_t i = 0; i < set.names.size(); ++i) {
        const std::string full = set.name + "_" + set.names[i].label;
        const char *picture = pictures[std::min(i, pictures.size() - 1)].c_str();
        if (!is_c_identifier(full.c_str(), set.progmem))
            fail(kExitFail, stderr, picture, "gives the name %s, which is not a C identifier",
                 full.c_str());
        for (const char *taken : kTaken)
            if (set.names[i].label == taken)
                fail(kExitFail, stderr, picture, "gives the name %s, which the set defines already",
                     full.c_str());
        for (std::size_t j = 0; j < i; ++j)
            if (set.names[j].label == set.names[i].label)
                fail(kExitFail, stderr, picture, "gives the name %s, as %s does", full.c_str(),
                     pictures[j].c_str());
    }
}

// The text of a file, written into memory by write.
template <class Write> std::string text_of(Write &&write) {
    char *text = nullptr;
    std::size_t length = 0;
    std::FILE *fp = open_memstream(&text, &length);
    if (!fp) throw std::bad_alloc();
    write(fp);
    const bool failed = std::ferror(fp) != 0;
    std::fclose(fp);
    std::string copy(text ? text : "", length);
    std::free(text);
    if (failed) throw std::bad_alloc();
    return copy;
}

Request parse(int argc, char **argv) {
    const Getopt getopt = getopt_of(kOptions);
    Request r;
    bool name_given = false;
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
                r.layout = info->layout;
            else
                fail(kExitUsage, stderr, nullptr, "unknown --layout: %s", optarg);
            break;
        case kProgmem:
            r.progmem = true;
            break;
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
    set.width = request.geometry.width;
    set.height = request.geometry.height;
    set.name = request.name;
    set.progmem = request.progmem;
    set.frames = FrameSet(layout_bytes(set.layout, set.width, set.height));
    for (const std::string &picture : pictures)
        set.sources.push_back(file_name(picture));

    Builder builder(set, request);
    GifsRead gifs;
    if (request.grid)
        add_cells(builder, pictures.front(), request);
    else
        add_pictures(builder, pictures, request, gifs);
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
        check_names(set, pictures);
    }

    const std::size_t bytes = set_bytes(set);
    if (request.budget && bytes > request.budget)
        fail(kExitFail, stderr, request.output, "%zu bytes, more than the budget of %llu", bytes,
             request.budget);

    const std::string source = text_of([&](std::FILE *fp) { write_set_source(fp, set); });
    if (const int error = write_output(request.output, source.data(), source.size()))
        fail(kExitFail, stderr, request.output, "cannot write: %s", std::strerror(error));
    if (request.header) {
        const std::string header = text_of(
            [&](std::FILE *fp) { write_set_header(fp, set, file_name(request.header).c_str()); });
        if (const int error = write_output(request.header, header.data(), header.size()))
            fail(kExitFail, stderr, request.header, "cannot write: %s", std::strerror(error));
    }
    std::printf("%s: %zu frames, %zu distinct, %zu bytes\n", request.output, set.source_frames,
                set.frames.count(), bytes);
    flush_console();
    return kExitOk;
}

int main(int argc, char **argv) {
    return run_main(argc, argv, run, [] { return "glimtor-set"; });
}
