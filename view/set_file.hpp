// set_file.hpp - glimtor-view's reading of a set file that glimtor-set wrote: its frames, each a
// picture of the set's layout and size, its animation's steps, and the names an icon set gives
// each frame.
//
//     if (is_set(src)) {
//         const HeldSet set = read_set(src);
//         ... set.frames[i], names_of(src, set, i) ...
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "c_file.hpp"
#include "picture.hpp"

// A set file's frames, as glimtor-set writes them: "<name>_frames[...][...] = {", then each
// frame's values in braces.
struct HeldSet {
    std::string name;
    std::vector<Held> frames;
    std::vector<std::pair<unsigned long, unsigned long>> steps; // frame and ms
};

// Whether src opens with glimtor-set's comment.
bool is_set(const Source &src);

// The set src holds, or one message and kExitFail.
HeldSet read_set(const Source &src);

// The names an icon set gives frame i: every #define <name>_<label> i but the set's own.
std::string names_of(const Source &src, const HeldSet &set, std::size_t i);
