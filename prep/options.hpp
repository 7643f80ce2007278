// options.hpp - the values of glimtor-prep's named options, each defined once: its value, the
// name the command line spells and a line of help. Parsing, naming and glimtor-prep's usage
// come from these tables, the page makes its selects from options_json(), and a test holds
// glimtor_add_image's value lists to them. The first value of a table is the option's default.
//
//     Fit fit = kFits[0].value;
//     if (!parse_choice(kFits, "cover", fit)) refuse();
//
// A new value is one row here and its work in fit.cpp or tone.cpp (plus the enumerator in
// picture.hpp).
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "json.hpp"
#include "prep.hpp"

template <class Value> struct Choice {
    Value value;
    const char *name;
    const char *help;
    const char *written = ""; // what glimtor-prep writes for it, where the value decides that
};

inline constexpr Choice<Fit> kFits[] = {
    {Fit::contain, "contain", "fit inside the screen, keeping the aspect ratio"},
    {Fit::cover, "cover", "fill the screen, keeping the aspect ratio, and crop"},
    {Fit::stretch, "stretch", "scale each axis to the screen"},
    {Fit::none, "none", "centre the picture unscaled"},
};

inline constexpr Choice<Dither> kDithers[] = {
    {Dither::none, "none", "dark below the threshold"},
    {Dither::floyd_steinberg, "floyd-steinberg", "serpentine error diffusion"},
    {Dither::atkinson, "atkinson", "Atkinson's: three quarters of the error diffused"},
    {Dither::ordered, "ordered", "an 8 x 8 Bayer matrix"},
};

inline constexpr Choice<unsigned> kLevelChoices[] = {
    {kTwoLevels, "2", "black and white", "a 1-bit BMP"},
    {kGrey2Levels, "4", "four greys of equal lightness steps", "an 8-bit BMP (grey2)"},
    {kGrey4Levels, "16", "16 greys of equal lightness steps", "an 8-bit BMP (grey4)"},
};

inline constexpr Choice<Palette> kPaletteChoices[] = {
    {Palette::none, "none", "black and white, or the greys of --levels"},
    {Palette::bwr, "bwr", "black, white and red", "an 8-bit BMP (glimtor --palette bwr)"},
    {Palette::bwy, "bwy", "black, white and yellow", "an 8-bit BMP (glimtor --palette bwy)"},
};

inline constexpr Choice<Background> kBackgrounds[] = {
    {Background::light, "light", "white"},
    {Background::dark, "dark", "black"},
};

// Tone's own defaults are the tables' first rows.
static_assert(Tone{}.dither == kDithers[0].value && Tone{}.background == kBackgrounds[0].value &&
              Tone{}.levels == kLevelChoices[0].value &&
              Tone{}.palette == kPaletteChoices[0].value);

// False, leaving value alone, for a name that is none of the table's.
template <class Value, std::size_t N>
bool parse_choice(const Choice<Value> (&choices)[N], const std::string &name, Value &value) {
    for (const auto &c : choices)
        if (name == c.name) return value = c.value, true;
    return false;
}

// Every named option as text, for what lists them: its long name, then its values in order.
struct ChoiceText {
    const char *name;
    const char *help;
    const char *written;
};
struct NamedOption {
    const char *option; // the long option, without its dashes
    std::vector<ChoiceText> values;
};

template <class Value, std::size_t N>
std::vector<ChoiceText> choice_texts(const Choice<Value> (&choices)[N]) {
    std::vector<ChoiceText> texts;
    for (const auto &c : choices)
        texts.push_back({c.name, c.help, c.written});
    return texts;
}

inline std::vector<NamedOption> named_options() {
    return {{"fit", choice_texts(kFits)},
            {"dither", choice_texts(kDithers)},
            {"background", choice_texts(kBackgrounds)},
            {"levels", choice_texts(kLevelChoices)},
            {"palette", choice_texts(kPaletteChoices)}};
}

// {"fit":[{"name":"contain","help":"..."},...],"dither":[...],"background":[...]}
inline std::string options_json() {
    const auto name_help = [](const ChoiceText &v) { return std::pair{v.name, v.help}; };
    std::string json = "{";
    for (const auto &option : named_options()) {
        if (json.size() > 1) json += ",";
        json += json_string(option.option) + ":" + json_list(option.values, name_help);
    }
    return json + "}";
}
