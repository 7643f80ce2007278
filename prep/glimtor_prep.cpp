// glimtor-prep - turns any picture (PNG, JPEG, GIF, BMP, TGA, netpbm) into the 1-bit BMP that
// glimtor converts (128 x 64, or another --size): fitted to the screen, thresholded or dithered.
//
//     glimtor-prep [options] <picture> <out.bmp>
//     glimtor-prep --preview [options] <picture> [<out.bmp>]
//
// The output is written whole or not at all (see write_output); the input is read up to
// kMaxFileBytes. Exit status: 0 when done, 1 on any error (one line on standard error), 2 on
// usage.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <getopt.h>

#include "options.hpp"
#include "prep.hpp"
#include "program.hpp"
#include "read_input.hpp"
#include "screen_text.hpp"
#include "version.hpp"

namespace {

// Every option once: getopt_long's table and letters and the usage text come from here; a named
// option's values come from its table in options.hpp.
struct CommandOption {
    const char *name;
    char letter;
    const char *argument; // nullptr for a flag; kNamed for one of the option's named values
    const char *help;
};
constexpr const char *kNamed = "<name>";
constexpr CommandOption kOptions[] = {
    {"size", 's', "<W>x<H>", "the screen, 1 to 4096 pixels each way (128x64)"},
    {"fit", 'f', kNamed, "fit to the screen"},
    {"threshold", 't', "<0-100>", "without dithering, dark below this lightness (50)"},
    {"dither", 'd', kNamed, "dithering"},
    {"invert", 'i', nullptr, "swap dark and light, last"},
    {"background", 'b', kNamed, "behind transparency and around the picture"},
    {"preview", 'p', nullptr, "draw the result on the terminal"},
    {"help", 'h', nullptr, "this text"},
    {"version", 'V', nullptr, "the version"},
};
constexpr std::size_t kOptionCount = sizeof kOptions / sizeof kOptions[0];

std::string usage_text() {
    constexpr int kColumn = 28; // where the help starts
    std::string text = "usage: glimtor-prep [options] <picture> <out.bmp>\n"
                       "       glimtor-prep --preview [options] <picture> [<out.bmp>]\n";
    char line[256];
    const auto named = named_options();
    for (const CommandOption &f : kOptions) {
        const std::string head = std::string("-") + f.letter + ", --" + f.name +
                                 (f.argument ? std::string(" ") + f.argument : "");
        std::snprintf(line, sizeof line, "  %-*s%s\n", kColumn - 2, head.c_str(), f.help);
        text += line;
        for (const NamedOption &option : named) {
            if (std::strcmp(option.option, f.name) != 0) continue;
            for (std::size_t i = 0; i < option.values.size(); ++i) {
                std::snprintf(line, sizeof line, "      %-*s%s%s\n", kColumn - 6,
                              option.values[i].name, option.values[i].help,
                              i == 0 ? " (default)" : "");
                text += line;
            }
        }
    }
    return text;
}

// The value of a named option, or what is wrong and the usage.
template <class Value, std::size_t N>
void choose(const Choice<Value> (&choices)[N], const char *option, const char *name, Value &value) {
    if (!parse_choice(choices, name, value))
        fail(kExitUsage, stderr, nullptr, "unknown --%s: %s", option, name);
}

} // namespace

const Program kProgram = {.name = "glimtor-prep", .usage = [](std::FILE *stream) {
                              std::fputs(usage_text().c_str(), stream);
                          }};

int run(int argc, char **argv) {
    option long_options[kOptionCount + 1] = {};
    std::string letters = ":"; // a missing value is told apart from an unknown option
    for (std::size_t i = 0; i < kOptionCount; ++i) {
        long_options[i] = {kOptions[i].name, kOptions[i].argument ? required_argument : no_argument,
                           nullptr, kOptions[i].letter};
        letters += kOptions[i].letter;
        if (kOptions[i].argument) letters += ':';
    }
    Geometry geometry;
    Tone tone;
    bool preview = false;
    for (int c; (c = getopt_long(argc, argv, letters.c_str(), long_options, nullptr)) != -1;) {
        switch (c) {
        case 's':
            if (!parse_size(optarg, geometry.width, geometry.height))
                fail(kExitUsage, stderr, nullptr, "--size is WxH, each from 1 to %zu, not %s",
                     kMaxSide, optarg);
            break;
        case 'f':
            choose(kFits, "fit", optarg, geometry.fit);
            break;
        case 't': {
            char *end = nullptr;
            errno = 0;
            tone.threshold = std::strtod(optarg, &end);
            if (end == optarg || *end || errno || !(tone.threshold >= 0 && tone.threshold <= 100))
                fail(kExitUsage, stderr, nullptr, "--threshold is a number from 0 to 100, not %s",
                     optarg);
            break;
        }
        case 'd':
            choose(kDithers, "dither", optarg, tone.dither);
            break;
        case 'i':
            tone.invert = true;
            break;
        case 'b':
            choose(kBackgrounds, "background", optarg, tone.background);
            break;
        case 'p':
            preview = true;
            break;
        case 'h':
            std::fputs(usage_text().c_str(), stdout);
            return std::fflush(stdout) == 0 ? kExitOk : kExitFail;
        case 'V':
            std::printf("glimtor-prep %s\n", kVersion);
            return std::fflush(stdout) == 0 ? kExitOk : kExitFail;
        case ':':
            fail(kExitUsage, stderr, nullptr, "a value is missing after %s", argv[optind - 1]);
        default: {
            const char short_option[] = {'-', static_cast<char>(optopt), '\0'};
            fail(kExitUsage, stderr, nullptr, "unknown option %s",
                 optopt ? short_option : argv[optind - 1]);
        }
        }
    }
    const int operands = argc - optind;
    if (operands < 1 || operands > 2 || (operands == 1 && !preview))
        fail(kExitUsage, stderr, nullptr, "%s",
             operands == 1 ? "an output path is needed without --preview"
                           : "wrong number of arguments");
    const char *input = argv[optind];
    const char *output = operands == 2 ? argv[optind + 1] : nullptr;
    if (output && same_file(input, output))
        fail(kExitFail, stderr, output, "is the input picture; the result would replace it");

    std::vector<std::uint8_t> bytes;
    std::string why;
    if (!read_input(input, bytes, why)) fail(kExitFail, stderr, input, "%s", why.c_str());
    Picture fitted;
    if (!decode_fitted(bytes.data(), bytes.size(), geometry, tone.background, fitted, why))
        fail(kExitFail, stderr, input, "%s", why.c_str());
    const Screen screen = tone_screen(fitted, tone);

    if (output) {
        const auto bmp = screen_bmp(screen);
        if (const int error = write_output(output, bmp.data(), bmp.size()))
            fail(kExitFail, stderr, output, "cannot write: %s", std::strerror(error));
    }
    if (preview) {
        const std::string text = screen_text(screen.width, screen.height, screen);
        std::fwrite(text.data(), 1, text.size(), stdout);
        if (std::fflush(stdout) != 0 || std::ferror(stdout))
            fail(kExitFail, stderr, "standard output", "cannot write: %s", std::strerror(errno));
    }
    return kExitOk;
}

int main(int argc, char **argv) {
    guard_console();
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        fail(kExitFail, stderr, optind < argc ? argv[optind] : "glimtor-prep", "%s", kOutOfMemory);
    }
}
