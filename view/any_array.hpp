// any_array.hpp - a picture in an array that another program wrote (another converter, an old
// project, a hand-typed icon), read at the layout and size the command line gives: the array
// chosen among the file's, its values checked against the layout's byte count.
//
//     const Reading r = {.layout = &layout_info(Layout::pages), .width = 128, .height = 64};
//     const Held picture = held_from(src, choose_array(src, r), r);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "c_file.hpp"
#include "layouts.hpp"
#include "picture.hpp"

// The array, or the arrays, a picture is read from, and their values one after another.
struct Chosen {
    std::vector<std::string> names;  // one, or one for each of the layout's arrays
    std::vector<std::size_t> counts; // the values of each
    std::vector<std::uint8_t> bytes;
};

// How the command line asks for an array to be read.
struct Reading {
    const LayoutInfo *layout = nullptr; // nullptr: to be guessed
    Palette palette = Palette::none;    // the rows layout's two planes, black and the colour
    bool ink = true;                    // a set bit or a grey value is ink (false: 0 is ink)
    std::size_t width = 0, height = 0;
    const char *array = nullptr; // --array, nullptr for the file's one
};

// The arrays a picture is stored in, <base><suffix> each, their bytes in this order:
// {"_left", "_right"} for halves, {"_black", "_red"} for bwr planes, {""} (one array) for the
// others.
std::vector<std::string> array_suffixes(const Reading &r);

// The array r.array names (nullptr: the file's one array) or, for a picture of several arrays,
// the arrays of that base name (nullptr: the file's one such set); such a picture's bytes may
// also be all in one array. Refuses a file of no array, of several without a name, and a name
// it does not hold, saying which arrays it holds.
Chosen choose_array(const Source &src, const Reading &r);

// The picture of r's layout and size that chosen holds; refuses values of another count:
// "logo: 1,023 bytes, a 128 × 64 pages picture needs 1,024".
Held held_from(const Source &src, const Chosen &chosen, const Reading &r);

// A count with its thousands grouped, "1,024"; a size as "128 × 64".
std::string grouped(std::size_t n);
std::string size_text(std::size_t width, std::size_t height);
