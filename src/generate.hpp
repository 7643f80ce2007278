// generate.hpp - glimtor's generated files from a picture already in memory, for a caller that
// does not go through glimtor's command line (the page's WebAssembly engine does this):
//
//     const PictureBits bits = {width, height, rows};
//     const Generated what = {.layout = Layout::pages, .name = "logo", .picture = "logo.png"};
//     if (const char *why = size_problem(what.layout, width, height)) ... // "Width is not 128"
//     if (!is_c_identifier(what.name, what.progmem)) ...
//     generate_source(c_file, bits, what);           // the .c text, byte for byte glimtor's
//     generate_header(h_file, what, width, height, "logo.h");  // the .h that declares it
//
// rows is the picture top-down, ceil(width / 8) bytes a row, bit 7 the leftmost pixel, a set
// bit dark (a PBM raster); bits past the width are ignored. Any FILE* serves, a memory stream
// (open_memstream, fmemopen) as well as a file; write errors stay in its error state for the
// caller. The work goes through the global buffers of buffers.hpp: one picture at a time, from
// one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "layouts.hpp"
#include "pack.hpp"

struct PictureBits {
    std::size_t width = 0;
    std::size_t height = 0;
    const std::uint8_t *rows = nullptr;
};

// The arrays' name when none is given.
inline constexpr const char *kDefaultName = "Splash";

struct Generated {
    Layout layout = Layout::halves;
    const char *name = kDefaultName; // the C name the arrays and defines are made from
    const char *picture = "";        // the comments give its file name, without a directory
    bool progmem = false;            // the arrays in AVR flash (PROGMEM), empty elsewhere
    pack::Method compress = pack::Method::none;
    std::size_t packed = 0;          // the stream's bytes when the array holds one (choose_packing)
    Palette palette = Palette::none; // with rows, two planes: <name>_black[], <name>_red[], ...
    bool ink = true; // a grey value counts ink and a plane's set bit is ink; false: the reverse
};

// With what.compress, the picture in arrayLCD as a stream in arrayPacked, and what.packed set
// to its bytes; what.packed stays 0, raw arrays, for none, for auto when the stream does not
// save more than the decoder's flash, and for halves, whose two arrays stay raw. Returns the
// stream's bytes, 0 when none was made.
std::size_t choose_packing(Generated &what, std::size_t width, std::size_t height);

// Whether the array holds a window stream (kind 3), which glimtor_unpack.h decodes with
// GLIMTOR_UNPACK_WINDOW only; a window picture that the window would not make smaller is stored.
bool is_window(const Generated &what);

// Whether the array holds the picture stored (kind 0): what the method would not make smaller.
bool is_stored(const Generated &what);

// nullptr when the layout takes a width x height picture, otherwise the one line that says why
// not: "Width is not 128", "Height is not within 1..4096".
const char *size_problem(Layout layout, long width, long height);

// A name the generated C can use: letters, digits and '_', not starting with a digit, not a
// keyword of C or C++ (the header is read by both, c_keywords.hpp), and not PROGMEM when the
// file is written with progmem. name_problem says which of these a name breaks first.
enum class NameProblem { none, empty, digit_first, not_identifier, keyword, progmem };
NameProblem name_problem(const char *name, bool progmem);
bool is_c_identifier(const char *name, bool progmem);

// The layout's bytes of the picture, into arrayLCD (for halves, 128 * display line + column);
// returns how many. size_problem must have accepted its size.
std::size_t encode_layout(const PictureBits &bits, Layout layout);

// The .c text for the picture; size_problem must have accepted its size.
void generate_source(std::FILE *fp, const PictureBits &bits, const Generated &what);

// The header that declares what the .c text defines: include guard GLIMTOR_<NAME>_H,
// extern "C" for C++, the arrays with their lengths, <name>_width and <name>_height for every
// layout but halves, PROGMEM when asked. header_name is the header's own file name.
void generate_header(std::FILE *fp, const Generated &what, std::size_t width, std::size_t height,
                     const char *header_name);

// The text of the picture already in arrayLCD (convert_1bpp or convert_layout), for glimtor.
void write_layout_source(std::FILE *fp, const Generated &what, std::size_t width,
                         std::size_t height);

// The pieces of the text, for a caller that writes a file of its own shape (glimtor-set):
// values as the arrays hold them ("0x%x", or "0x%02x" for XBM readers), a comma between them
// and, when asked, after the last; the block that defines PROGMEM for AVR and as nothing
// elsewhere; a path's file name fit for a comment (bytes outside printable ASCII as \xNN, no
// "*/", cut after 64 bytes), in a buffer that the next call reuses.
void write_values(std::FILE *fp, const std::uint8_t *values, std::size_t count, bool two_digits,
                  bool comma_after_last);
extern const char kProgmemBlock[];
// What a header of streams includes: glimtor_unpack.h reading them from flash (PROGMEM), or
// from RAM, and an #error where the other way is in force; for a window stream, the window
// asked for first and checked after.
extern const char kUnpackFlash[];
extern const char kUnpackWindow[];
extern const char kUnpackWindowCheck[];
extern const char kUnpackRam[];
const char *shown_name(const char *path);
