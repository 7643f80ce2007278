// read_input.hpp - reads a picture file whole, as glimtor-set takes its inputs: up to
// kMaxFileBytes, a larger one refused as soon as it shows (see whole_file.hpp). glimtor-prep
// opens its input (open_input) and lets the decoder read it as it goes (decode_fitted).
//
//     std::vector<std::uint8_t> bytes;
//     std::string why;
//     if (!read_input(path, bytes, why)) fail(..., path, "%s", why.c_str());
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "prep.hpp"
#include "whole_file.hpp"

// False with the reason: "cannot open: <error>", "cannot read: <error>" or kTooLargeFile.
inline bool read_input(const char *path, std::vector<std::uint8_t> &bytes, std::string &why) {
    return read_whole_file(path, kMaxFileBytes, kTooLargeFile, bytes, why);
}
