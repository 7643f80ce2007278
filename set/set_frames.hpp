// set_frames.hpp - what glimtor-set's command line asks for, and the pictures it names read and
// prepared into a set's frames: a folder or a pattern stands for the pictures in it, a GIF for
// its frames, a --grid picture for its cells.
//
//     const std::vector<std::string> pictures = pictures_of(argv + optind, argc - optind);
//     const GifsRead gifs = add_frames(set, request, pictures);
//     if (!set.animation) check_names(set, pictures);
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "frame_set.hpp"
#include "layouts.hpp"
#include "pack.hpp"
#include "picture.hpp"

// What the command line asks for.
struct Request {
    Geometry geometry;
    bool size_given = false;
    Tone tone;
    Layout layout = Layout::pages;
    bool ink = true; // --ink, for a grey layout
    bool progmem = false;
    pack::Method compress = pack::Method::none;
    const char *output = nullptr;
    const char *header = nullptr;
    std::string name;
    bool grid = false;
    std::size_t cell_width = 0, cell_height = 0;
    bool drop_blank = false;
    unsigned long delay = 0; // 0: no --delay
    unsigned long long budget = 0;
};

// What the GIFs among the pictures said: whether one had several frames, and how often the
// last one read plays.
struct GifsRead {
    bool animated = false;
    unsigned long plays = 1;
    std::string first_still; // the first picture that is not a GIF
};

// The file name of a path without its folder.
std::string file_name(const std::string &path);

// The pictures the operands stand for: a folder's files (not the hidden ones), a pattern's
// matches, each in natural order; any other operand as it is.
std::vector<std::string> pictures_of(char **operands, int count);

// Every picture's frames (a --grid picture's cells) prepared into the set, which holds its
// layout, size and name already; what the GIFs among them said.
GifsRead add_frames(SetFile &set, const Request &request, const std::vector<std::string> &pictures);

// An icon set's names: each a C identifier, none twice, none one the file defines already.
void check_names(const SetFile &set, const std::vector<std::string> &pictures);
