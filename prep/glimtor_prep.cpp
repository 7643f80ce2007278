// glimtor-prep - turns any picture (PNG, JPEG, GIF, BMP, TGA, netpbm) into the 1-bit BMP that
// glimtor converts (128 x 64, or another --size): fitted to the screen, thresholded or dithered.
//
//     glimtor-prep [options] <picture> <out.bmp>
//     glimtor-prep --preview [options] <picture> [<out.bmp>]
//
// The output is written whole or not at all (see write_output); the input is read as its
// decoder asks for it, up to kMaxFileBytes. Exit status: 0 when done, 1 on any error (one line on
// standard error), 2 on usage.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <getopt.h>
#include <unistd.h>

#include "command_line.hpp"
#include "options.hpp"
#include "output.hpp"
#include "prep.hpp"
#include "program.hpp"
#include "screen_text.hpp"
#include "version.hpp"
#include "whole_file.hpp"

namespace {

// Every option once: getopt_long's table and letters and the usage text come from here; a named
// option's values come from its table in options.hpp.
constexpr CommandOption kOptions[] = {
    {"size", 's', "<W>x<H>", "the screen, 1 to 4096 pixels each way (128x64)"},
    {"fit", 'f', kNamed, "fit to the screen"},
    {"threshold", 't', "<0-100>", "without dithering, dark below this lightness (50)"},
    {"dither", 'd', kNamed, "dithering"},
    {"invert", 'i', nullptr, "swap dark and light, last"},
    {"background", 'b', kNamed, "behind transparency and around the picture"},
    {"levels", 'l', kNamed, "greys, for glimtor's grey2 (4) and grey4 (16)"},
    {"palette", 'P', kNamed, "black, white and a colour, for three-colour e-paper"},
    {"preview", 'p', nullptr, "draw the result on the terminal"},
    {"help", 'h', nullptr, "this text"},
    {"version", 'V', nullptr, "the version"},
};

std::string usage_text() {
    return "usage: glimtor-prep [options] <picture> <out.bmp>\n"
           "       glimtor-prep --preview [options] <picture> [<out.bmp>]\n" +
           option_lines(
               kOptions, [](const CommandOption &) { return std::string(); }, true);
}

// The screen as the terminal shows it: half blocks for two levels, else a shade a pixel, the
// levels' entries being their ink (white first) and a palette's black, white and colour.
std::string preview_text(const Screen &screen, const Tone &tone) {
    if (screen.index.empty()) return screen_text(screen.width, screen.height, screen);
    const unsigned top = static_cast<unsigned>(screen.palette.size()) - 1;
    return shade_text(screen.width, screen.height, [&](std::size_t x, std::size_t y) {
        const unsigned entry = screen.index[y * screen.width + x];
        if (tone.palette == Palette::none) return ink_shade(entry, top);
        switch (static_cast<Tint>(entry)) {
        case Tint::black:
            return kShadeSteps;
        case Tint::white:
            return 0u;
        default:
            return kColourShade;
        }
    });
}

} // namespace

const Program kProgram = {.name = "glimtor-prep", .usage = [](std::FILE *stream) {
                              std::fputs(usage_text().c_str(), stream);
                          }};

int run(int argc, char **argv) {
    const Getopt getopt = getopt_of(kOptions);
    Geometry geometry;
    Tone tone;
    bool preview = false;
    for (int c; (c = getopt_long(argc, argv, getopt.letters.c_str(), getopt.table.data(),
                                 nullptr)) != -1;) {
        switch (c) {
        case 'p':
            preview = true;
            break;
        case 'h':
            std::fputs(usage_text().c_str(), stdout);
            return std::fflush(stdout) == 0 ? kExitOk : kExitFail;
        case 'V':
            std::printf("glimtor-prep %s\n", kVersion);
            return std::fflush(stdout) == 0 ? kExitOk : kExitFail;
        default:
            if (!take_prep_option(c, optarg, geometry, tone)) refuse_option(c, argv);
        }
    }
    if (tone.levels != kTwoLevels && tone.palette != Palette::none)
        fail(kExitUsage, stderr, nullptr, "--levels and --palette do not go together");
    const int operands = argc - optind;
    if (operands < 1 || operands > 2 || (operands == 1 && !preview))
        fail(kExitUsage, stderr, nullptr, "%s",
             operands == 1 ? "an output path is needed without --preview"
                           : "wrong number of arguments");
    const char *input = argv[optind];
    const char *output = operands == 2 ? argv[optind + 1] : nullptr;
    if (output && same_file(input, output))
        fail(kExitFail, stderr, output, "is the input picture; the result would replace it");

    std::string why;
    const int fd = open_input(input, why);
    if (fd < 0) fail(kExitFail, stderr, input, "%s", why.c_str());
    Picture fitted;
    const bool decoded = decode_fitted(fd, geometry, tone.background, fitted, why);
    close(fd);
    if (!decoded) fail(kExitFail, stderr, input, "%s", why.c_str());
    const Screen screen = tone_screen(fitted, tone);

    if (output) {
        const auto bmp = screen_bmp(screen);
        if (const int error = write_output(output, bmp.data(), bmp.size()))
            fail(kExitFail, stderr, output, "cannot write: %s", std::strerror(error));
    }
    if (preview) {
        const std::string text = preview_text(screen, tone);
        std::fwrite(text.data(), 1, text.size(), stdout);
        flush_console();
    }
    return kExitOk;
}

int main(int argc, char **argv) {
    return run_main(argc, argv, run, [&] { return optind < argc ? argv[optind] : nullptr; });
}
