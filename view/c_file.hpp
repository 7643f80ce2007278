// c_file.hpp - glimtor-view's reading of a C file: its comments blanked, its arrays'
// declarations found and their values read as C literals, its #define lines read as the
// preprocessor reads them. Every refusal names the file and the line.
//
//     Source src = {.path = path, .text = text, .code = blank_comments(path, text)};
//     const Decl left = find_decl(src, "left");
//     read_values(src, left, "left", bytes);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "layouts.hpp"

// A UTF-8 byte-order mark, which some editors put before a file's first line.
constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";

// The file being read, named by every message that refuses it.
struct Source {
    const char *path;
    std::string text; // as read
    std::string code; // the text with its comments blanked
};

// An array's declaration.
struct Decl {
    std::string name;     // the base name, "" when the declaration is missing
    std::size_t open = 0; // position just after its '{'
};

// A "#define <name> <value>" line.
struct Define {
    std::string name;
    long value; // -1 when it is not a decimal number
};

// A letter, a digit or an underscore: a character of a C name.
bool is_word_char(char c);

// Comments become spaces, line ends stay, so positions and line numbers still match the file.
std::string blank_comments(const char *path, const std::string &text);

// Finds "<name>_<side>[] = {", white space allowed between the tokens; the base name is the
// run of non-blank characters before "_<side>".
Decl find_decl(const Source &src, const char *side);

// Reads the values between the braces into out; exactly out.size() of them, each 0..255.
void read_values(const Source &src, const Decl &d, const char *side,
                 std::vector<std::uint8_t> &out);

// The "#define <name> <value>" lines of code (its comments blanked), read as a C preprocessor
// reads them: white space of any kind and amount around '#' and between the words, a line
// ending in CR LF or in a comment, a byte-order mark before the first line.
std::vector<Define> read_defines(const std::string &code);

// The value of "#define <name> <decimal>" in code; -1 when there is none.
long defined_value(const std::string &code, const std::string &name);

// Every value between the braces, each 0..255, however many there are.
std::vector<std::uint8_t> read_all_values(const Source &src, const Decl &d, const char *side);

// Every "<name>[...] ... = {" whose values start with a number (or that is empty), in the
// order of the file: the arrays of another program's file. The brackets may hold a length,
// attributes may stand before the '='; arrays of pointers, of strings and of arrays are left
// out.
std::vector<Decl> find_arrays(const Source &src);

// Finds the one "<name>[] = {" of a layout other than the module's, whose name must end in
// the layout's suffix.
Decl find_array(const Source &src, const LayoutInfo &info);
