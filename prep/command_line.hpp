// command_line.hpp - the command lines of glimtor-prep and of glimtor-set, which takes
// glimtor-prep's options as its own: each option described once, getopt_long's table and
// letters and the usage lines made from the descriptions (a named option's values from
// options.hpp), the options the two share read into a Geometry and a Tone, and their main().
//
//     const Getopt getopt = getopt_of(kOptions);
//     for (int c; (c = getopt_long(argc, argv, getopt.letters.c_str(), getopt.table.data(),
//                                  nullptr)) != -1;)
//         if (!take_prep_option(c, optarg, geometry, tone)) refuse_option(c, argv);
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <getopt.h>

#include "options.hpp"
#include "out_of_memory.hpp"
#include "prep.hpp"
#include "program.hpp"

struct CommandOption {
    const char *name;
    int code;             // its letter, or kFirstUnlettered and on for an option without one
    const char *argument; // nullptr for a flag; kNamed for one of the option's named values
    const char *help;
};
constexpr int kFirstUnlettered = 256; // past every letter
constexpr const char *kNamed = "<name>";

// getopt_long's table, ended by its row of zeros, and its letters: ':' first, so that a missing
// value is told apart from an unknown option.
struct Getopt {
    std::vector<option> table;
    std::string letters = ":";
};

inline Getopt getopt_of(std::span<const CommandOption> options) {
    Getopt getopt;
    for (const CommandOption &o : options) {
        getopt.table.push_back(
            {o.name, o.argument ? required_argument : no_argument, nullptr, o.code});
        if (o.code >= kFirstUnlettered) continue;
        getopt.letters += static_cast<char>(o.code);
        if (o.argument) getopt.letters += ':';
    }
    getopt.table.push_back({});
    return getopt;
}

constexpr int kHelpColumn = 28; // where the help of each usage line starts

// A line under an option in the usage: one of its values, or of its layouts.
inline std::string value_line(const char *name, const char *help, const char *note) {
    char line[512];
    std::snprintf(line, sizeof line, "      %-*s%s%s\n", kHelpColumn - 6, name, help, note);
    return line;
}

// The usage's lines of every option, a named option's values (the default first) under it,
// and under each the lines more(option) adds. With written, a value's line also says what
// glimtor-prep writes for it; glimtor-set, which writes C, leaves that out.
template <class More>
std::string option_lines(std::span<const CommandOption> options, More &&more,
                         bool written = false) {
    std::string text;
    const auto named = named_options();
    for (const CommandOption &o : options) {
        const std::string head =
            (o.code < kFirstUnlettered ? std::string("-") + static_cast<char>(o.code) + ", "
                                       : "    ") +
            "--" + o.name + (o.argument ? std::string(" ") + o.argument : "");
        char line[512];
        std::snprintf(line, sizeof line, "  %-*s%s\n", kHelpColumn - 2, head.c_str(), o.help);
        text += line + more(o);
        for (const NamedOption &option : named) {
            if (std::strcmp(option.option, o.name) != 0) continue;
            for (std::size_t i = 0; i < option.values.size(); ++i) {
                const ChoiceText &v = option.values[i];
                const std::string help = std::string(v.help) + (written && *v.written ? ", " : "") +
                                         (written ? v.written : "");
                text += value_line(v.name, help.c_str(), i == 0 ? " (default)" : "");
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

// Takes one of glimtor-prep's options (size, fit, threshold, dither, invert, background,
// levels, palette) into geometry and tone, or the usage for a wrong value; false when c is none
// of them.
inline bool take_prep_option(int c, const char *value, Geometry &geometry, Tone &tone) {
    switch (c) {
    case 's':
        if (!parse_size(value, geometry.width, geometry.height))
            fail(kExitUsage, stderr, nullptr, "--size is WxH, each from 1 to %zu, not %s", kMaxSide,
                 value);
        return true;
    case 'f':
        choose(kFits, "fit", value, geometry.fit);
        return true;
    case 't': {
        char *end = nullptr;
        errno = 0;
        tone.threshold = std::strtod(value, &end);
        if (end == value || *end || errno || !(tone.threshold >= 0 && tone.threshold <= 100))
            fail(kExitUsage, stderr, nullptr, "--threshold is a number from 0 to 100, not %s",
                 value);
        return true;
    }
    case 'd':
        choose(kDithers, "dither", value, tone.dither);
        return true;
    case 'i':
        tone.invert = true;
        return true;
    case 'b':
        choose(kBackgrounds, "background", value, tone.background);
        return true;
    case 'l':
        choose(kLevelChoices, "levels", value, tone.levels);
        return true;
    case 'P':
        choose(kPaletteChoices, "palette", value, tone.palette);
        geometry.colour = tone.palette != Palette::none;
        return true;
    }
    return false;
}

// What getopt_long returned for no option of the table: a missing value (':') or an unknown
// option, said with the usage.
[[noreturn]] inline void refuse_option(int c, char **argv) {
    if (c == ':')
        fail(kExitUsage, stderr, nullptr, "a value is missing after %s", argv[optind - 1]);
    const char short_option[] = {'-', static_cast<char>(optopt), '\0'};
    fail(kExitUsage, stderr, nullptr, "unknown option %s",
         optopt > 0 && optopt < kFirstUnlettered ? short_option : argv[optind - 1]);
}

// The main() of either: the console guarded, then run; running out of memory ends the run as
// any other failure does, the message naming the file about() gives (nullptr: none).
template <class Run, class About> int run_main(int argc, char **argv, Run &&run, About about) {
    guard_console();
    end_out_of_memory(about);
    return run(argc, argv);
}
