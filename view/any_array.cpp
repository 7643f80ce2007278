// any_array.cpp - the array of another program's file chosen and read at a given layout and
// size (see any_array.hpp).
#include "any_array.hpp"

#include <algorithm>

#include "bmp_layout.hpp"
#include "program.hpp"
#include "shown.hpp"

// A message names this many of a file's arrays, then says how many more there are.
constexpr std::size_t kNamesShown = 8;

// The palette is tested first, so a picture of two planes gets the plane names whatever its
// layout. r.layout may still be null here and is checked before use. The result is never empty,
// which choose_array relies on when it takes the front; more than one suffix tells it to look for
// a set.
std::vector<std::string> array_suffixes(const Reading &r) {
    if (r.palette != Palette::none)
        return {std::string("_") + kBlackPlane, std::string("_") + palette_info(r.palette).colour};
    if (r.layout && r.layout->layout == Layout::halves)
        return {kHalvesSuffixes[0], kHalvesSuffixes[1]};
    return {""};
}

std::string grouped(std::size_t n) {
    // Appended a digit at a time: GCC 12 warns (-Wrestrict) about std::string::insert here.
    const std::string digits = std::to_string(n);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: in "1024" at i = 1, with
        // three left. The i > 0 test keeps "123" from becoming ",123".
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

std::string size_text(std::size_t width, std::size_t height) {
    return std::to_string(width) + " \u00d7 " + std::to_string(height);
}

// "logo, icon, font", or "logo, ... and 12 more".
static std::string names_of(const std::vector<Decl> &arrays) {
    std::string names;
    for (std::size_t i = 0; i < arrays.size() && i < kNamesShown; ++i)
        names += (i ? ", " : "") + shown(arrays[i].name);
    if (arrays.size() > kNamesShown)
        names += " and " + std::to_string(arrays.size() - kNamesShown) + " more";
    return names;
}

// The first declaration of that name wins, null when there is none. The pointer points into
// arrays, which must outlive it unchanged.
static const Decl *named(const std::vector<Decl> &arrays, const std::string &name) {
    const auto it =
        std::find_if(arrays.begin(), arrays.end(), [&](const Decl &d) { return d.name == name; });
    return it == arrays.end() ? nullptr : &*it;
}

// The declarations of base's arrays for suffixes, or nothing when one is missing.
static std::vector<const Decl *> set_of(const std::vector<Decl> &arrays, const std::string &base,
                                        const std::vector<std::string> &suffixes) {
    std::vector<const Decl *> set;
    for (const std::string &suffix : suffixes) {
        const Decl *d = named(arrays, base + suffix);
        // A partial set is dropped whole, so callers can read an empty result as no complete set.
        if (!d) return {};
        set.push_back(d);
    }
    return set;
}

Chosen choose_array(const Source &src, const Reading &r) {
    const char *wanted = r.array;
    // chosen holds pointers into this vector, so it has to stay unmodified until the names and
    // values are copied into out.
    const std::vector<Decl> arrays = find_arrays(src);
    const std::vector<std::string> suffixes = array_suffixes(r);
    std::vector<const Decl *> chosen;
    if (wanted) {
        // The set is tried before the exact name: "logo" with the halves layout means logo_left
        // and logo_right if both exist, else one array called logo.
        if (suffixes.size() > 1) chosen = set_of(arrays, wanted, suffixes);
        if (chosen.empty())
            if (const Decl *d = named(arrays, wanted)) chosen = {d};
        if (chosen.empty() && arrays.empty())
            fail(kExitFail, stderr, src.path, "no array %s: the file holds no array of values",
                 shown(wanted).c_str());
        if (chosen.empty())
            fail(kExitFail, stderr, src.path, "no array %s: the file holds %s",
                 shown(wanted).c_str(), names_of(arrays).c_str());
    } else {
        // A layout of several arrays: the one base name that has them all.
        for (const Decl &d : arrays) {
            const std::string &first = suffixes.front();
            // With a single suffix no set is looked for. A name that is nothing but the suffix,
            // such as "_left", is passed over because its base would be empty.
            if (suffixes.size() < 2 || !d.name.ends_with(first) || d.name.size() == first.size())
                continue;
            auto set = set_of(arrays, d.name.substr(0, d.name.size() - first.size()), suffixes);
            // Equal pointers mean the same set met again, as when logo_left is declared twice,
            // since named returns the first each time; that is no ambiguity.
            if (set.empty() || set == chosen) continue;
            // A second, different set makes the choice ambiguous, so chosen is emptied to reach
            // the refusal below that asks for --array.
            if (!chosen.empty()) {
                chosen.clear();
                break;
            }
            chosen = set;
        }
        // A lone array is taken whatever its name; held_from then checks its length.
        if (chosen.empty() && arrays.size() == 1) chosen = {&arrays.front()};
        if (arrays.empty())
            fail(kExitFail, stderr, src.path,
                 "no array of values (<name>[] = { 0x00, ... }) in the file");
        if (chosen.empty())
            fail(kExitFail, stderr, src.path, "%zu arrays: %s; choose one with --array",
                 arrays.size(), names_of(arrays).c_str());
    }
    Chosen out;
    // Runs in suffix order, not file order, so the left half's bytes come first even if the right
    // is declared earlier. names and counts stay parallel, as held_from needs.
    for (const Decl *d : chosen) {
        out.names.push_back(d->name);
        const auto values = read_all_values(src, *d, shown(d->name).c_str());
        out.counts.push_back(values.size());
        out.bytes.insert(out.bytes.end(), values.begin(), values.end());
    }
    return out;
}

// r.layout must be set by now, because it is dereferenced without a check.
Held held_from(const Source &src, const Chosen &chosen, const Reading &r) {
    // Two planes double the count: 1,024 bytes a plane makes 2,048.
    const std::size_t parts = r.palette == Palette::none ? 1 : 2;
    const std::size_t needs = parts * layout_bytes(r.layout->layout, r.width, r.height);
    const std::string picture =
        "a " + size_text(r.width, r.height) + " " +
        (parts == 1 ? r.layout->name : palette_info(r.palette).name + std::string(" planes")) +
        " picture";
    if (chosen.names.size() == 1 && chosen.bytes.size() != needs)
        fail(kExitFail, stderr, src.path, "%s: %s bytes, %s needs %s",
             shown(chosen.names[0]).c_str(), grouped(chosen.bytes.size()).c_str(), picture.c_str(),
             grouped(needs).c_str());
    // For a set the total alone would not do: halves of 500 and 524 bytes add up to 1,024, yet the
    // second would start in the wrong place. Each must hold 512.
    for (std::size_t i = 0; chosen.names.size() > 1 && i < chosen.names.size(); ++i) {
        // Each array holds an equal share; the first of another length is the one named.
        const std::size_t each = needs / chosen.names.size();
        if (chosen.counts[i] == each) continue;
        std::string all;
        for (std::size_t j = 0; j < chosen.names.size(); ++j)
            all += (j == 0                         ? ""
                    : j + 1 == chosen.names.size() ? " and "
                                                   : ", ") +
                   shown(chosen.names[j]);
        fail(kExitFail, stderr, src.path, "%s: %s bytes, %s needs %s in each of %s",
             shown(chosen.names[i]).c_str(), grouped(chosen.counts[i]).c_str(), picture.c_str(),
             grouped(each).c_str(), all.c_str());
    }
    Held h;
    h.layout = r.layout->layout;
    h.width = r.width;
    h.height = r.height;
    // A copy, as chosen is const and the bytes may be inverted below, 0xf0 becoming 0x0f.
    h.bytes = chosen.bytes;
    h.palette = r.palette;
    h.ink = r.ink;
    // A 1-bit layout's clear bit as ink: its bytes turned over (planes and levels read h.ink).
    if (!r.ink && r.palette == Palette::none && r.layout->bits == 1)
        for (std::uint8_t &byte : h.bytes)
            byte = static_cast<std::uint8_t>(~byte);
    return h;
}
