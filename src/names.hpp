// names.hpp - the names a picture's files and arrays get in a build and on the page, each
// rule here once: the C name made from a picture's file name, and the file glimtor-prep writes
// for glimtor to read. glimtor_add_image, which runs before anything is compiled, keeps its
// own copy of both in CMake; tests/options_test.cpp holds it to these.
//
//     name_of_file("art/icon-small.png")   // "icon_small"
//     prepared_file("icon_small")          // "icon_small.prep.bmp"
#pragma once

#include <string>
#include <string_view>

inline constexpr std::string_view kPreparedSuffix = ".prep.bmp";

inline std::string prepared_file(std::string_view name) {
    return std::string(name) + std::string(kPreparedSuffix);
}

// The file name without its folder and its last extension (a leading dot starts none, and
// "." and ".." have none), every byte outside [A-Za-z0-9_] a '_', UTF-8 included. The result
// may still not be a C name (empty, a digit first, a keyword): name_problem says so.
inline std::string name_of_file(std::string_view path) {
    std::string_view stem = path.substr(path.find_last_of('/') + 1);
    const auto dot = stem.find_last_of('.');
    if (stem != "." && stem != ".." && dot != std::string_view::npos && dot > 0)
        stem = stem.substr(0, dot);
    std::string name;
    for (const char c : stem) {
        const bool kept =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        name += kept ? c : '_';
    }
    return name;
}
