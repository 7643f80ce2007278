// any_array.hpp - a picture in an array that another program wrote (another converter, an old
// project, a hand-typed icon), read at the layout and size the command line gives: the array
// chosen among the file's, its values checked against the layout's byte count.
//
//     const Chosen chosen = choose_array(src, &layout_info(Layout::pages), "logo");
//     const Held picture = held_from(src, chosen, layout_info(Layout::pages), 128, 64);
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

// The arrays a layout's picture is stored in, <base><suffix> each, their bytes in this order:
// {"_left", "_right"} for halves, {""} (one array) for the others.
std::vector<std::string> array_suffixes(Layout layout);

// The array named wanted (nullptr: the file's one array) or, for a layout of several arrays,
// the arrays of the base name wanted (nullptr: the file's one such set). A layout of several
// arrays also reads all its bytes from one array. layout is nullptr when it is to be guessed.
// Refuses a file of no array, of several without wanted, and a wanted name it does not hold,
// saying which arrays it holds.
Chosen choose_array(const Source &src, const LayoutInfo *layout, const char *wanted);

// The picture of width x height in layout that chosen holds; refuses values of another count:
// "logo: 1,023 bytes, a 128 × 64 pages picture needs 1,024".
Held held_from(const Source &src, const Chosen &chosen, const LayoutInfo &layout, std::size_t width,
               std::size_t height);

// A count with its thousands grouped, "1,024"; a size as "128 × 64".
std::string grouped(std::size_t n);
std::string size_text(std::size_t width, std::size_t height);
