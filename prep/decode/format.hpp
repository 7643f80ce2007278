// format.hpp - which decoder reads a file: the formats told apart by their first bytes, and
// each decoder's entry. Every decoder gives its rows to a Rows sink (rows.hpp) and is false,
// with the reason in why, for a file it refuses; each can be driven alone (fuzz/).
//
//     Input input(fd);
//     if (!decode_rows(input, rows, why)) fail(why);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "input.hpp"
#include "rows.hpp"

// The format a file's first bytes announce; TGA has no signature, so it is what is left.
enum class Format { tga, png, jpeg, gif, bmp };

Format signature(const std::uint8_t *bytes, std::size_t size);
const char *format_name(Format format);
// netpbm's P1 to P6, which the decoders below do not announce.
bool is_pnm(const std::uint8_t *bytes, std::size_t size);

// The size a PNG or BMP header declares, for a message when a decoder refuses it.
bool declared_size(Format format, const std::uint8_t *bytes, std::size_t size, std::size_t &w,
                   std::size_t &h);
// A BMP's width or height: signed, negative for a top-down picture.
std::uint32_t bmp_extent(const std::uint8_t *p);

// Any file: the decoder its signature names (decode/format.cpp). A failure of the input itself
// (a read, too large a file) is the reason given, whatever the decoder made of it.
bool decode_rows(Input &input, Rows &rows, std::string &why);

bool decode_png(Input &input, Rows &rows, std::string &why);
bool decode_jpeg(Input &input, Rows &rows, std::string &why);
bool decode_pnm(Input &input, Rows &rows, std::string &why);
// A GIF's first frame on its screen, as a browser shows it (decode/gif.cpp).
bool decode_gif(Input &input, Rows &rows, std::string &why);
// BMP and TGA; format is the file's signature.
bool decode_stb(Input &input, Format format, Rows &rows, std::string &why);

// The rest of the input whole, for the decoders that need it, in storage unless it is in memory
// already: false, with the reason, when holding it would pass the memory limit.
bool whole_file(Input &input, const std::uint8_t *&bytes, std::size_t &size,
                std::vector<std::uint8_t> &storage, std::string &why);
