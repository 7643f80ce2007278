// guess.hpp - the layouts and sizes an array of unknown layout and size fits, the likeliest
// first. Every layout and size whose byte count is the array's is decoded and scored by the
// bits a pixel takes when it is foreseen from the neighbours before it (left and above), as a
// picture coder with a context model would code it: text, icons and line art have long runs
// and edges that line up in the layout they were written in, and look like noise in any other,
// whose bit order tears them apart. A size that is not a common display's or icon's must score
// a tenth better to come first; equal scores (a blank array, which every layout decodes alike)
// go to the common sizes, then to pages and rows.
//
//     for (const Guess &g : guesses(bytes, nullptr, 0, 0))
//         ... layout_info(g.layout).name, g.width, g.height, g.score ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "layouts.hpp"

struct Guess {
    Layout layout;
    std::size_t width, height;
    double bits;  // the bits a pixel takes, foreseen from its neighbours (0 to about 1)
    double score; // the bits, a tenth more at a size that is not a common one: lowest first
};

// The layouts and sizes bytes fits, the likeliest first. A size is given at its widest and
// tallest (a rows picture of 16 bytes a row is 128 wide, not 121 to 127), unless a common size
// of fewer pixels has those bytes (122 × 250 for a 2.13-inch e-paper). only, when not nullptr,
// keeps that layout; a width and height not 0 keep that size.
std::vector<Guess> guesses(const std::vector<std::uint8_t> &bytes, const LayoutInfo *only,
                           std::size_t width, std::size_t height);
