// c_file.cpp - glimtor-view's reading of a C file (see c_file.hpp): a scan over the text with
// its comments blanked, so that positions and line numbers stay those of the file.
#include "c_file.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "program.hpp"
#include "shown.hpp"

// A line ends in LF, CR LF or a CR alone (as old Mac editors save).
static bool ends_line(const std::string &s, std::size_t i) {
    return s[i] == '\n' || (s[i] == '\r' && (i + 1 == s.size() || s[i + 1] != '\n'));
}

// Counted only for a message: counting for every value would make reading quadratic.
static int line_of(const std::string &text, std::size_t pos) {
    int line = 1;
    for (std::size_t i = 0; i < std::min(pos, text.size()); ++i)
        line += ends_line(text, i);
    return line;
}

bool is_word_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Characters that end a declaration's part: no length, attribute or value list holds them.
static bool ends_part(char c) {
    return c == ';' || c == '{' || c == '}' || c == '=' || c == '[' || c == ']';
}

// Where the values start when "[] = {" follows position p: a length allowed in the brackets
// ("[1024]", "[LOGO_BYTES]"), white space, words such as PROGMEM and attributes such as
// __attribute__((aligned(4))) between the tokens before the '='; npos when something else
// follows. Every scan stops at the next bracket, so that reading a file stays linear.
static std::size_t values_after(const std::string &s, std::size_t p) {
    auto expect = [&](char c) {
        while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p])))
            ++p;
        return p < s.size() && s[p++] == c;
    };
    if (!expect('[')) return std::string::npos;
    while (p < s.size() && !ends_part(s[p]))
        ++p;
    if (!expect(']')) return std::string::npos;
    for (;;) {
        while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p])))
            ++p;
        if (p < s.size() && s[p] == '(') {
            for (int depth = 0; p < s.size() && !ends_part(s[p]);) {
                depth += s[p] == '(' ? 1 : s[p] == ')' ? -1 : 0;
                if (++p, depth == 0) break;
            }
            continue;
        }
        if (p == s.size() || !is_word_char(s[p])) break;
        while (p < s.size() && is_word_char(s[p]))
            ++p;
    }
    return expect('=') && expect('{') ? p : std::string::npos;
}

static bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// Comments become spaces, line ends stay, so positions and line numbers still match the file.
std::string blank_comments(const char *path, const std::string &text) {
    std::string s = text;
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        if (s[i] == '/' && s[i + 1] == '*') {
            const std::size_t end = s.find("*/", i + 2);
            if (end == std::string::npos)
                fail(kExitFail, stderr, path, "unterminated comment on line %d", line_of(text, i));
            for (std::size_t j = i; j < end + 2; ++j)
                if (s[j] != '\n' && s[j] != '\r') s[j] = ' ';
            i = end + 1;
        } else if (s[i] == '/' && s[i + 1] == '/') {
            for (; i < s.size() && s[i] != '\n' && s[i] != '\r'; ++i)
                s[i] = ' ';
        }
    }
    return s;
}

// Finds "<name>_<side>[] = {", white space allowed between the tokens; the base name is the
// run of non-blank characters before "_<side>".
Decl find_decl(const Source &src, const char *side) {
    const std::string &s = src.code;
    const std::string suffix = std::string("_") + side;
    Decl found;
    for (std::size_t at = s.find(suffix); at != std::string::npos; at = s.find(suffix, at + 1)) {
        const std::size_t p = values_after(s, at + suffix.size());
        if (p == std::string::npos) continue;
        std::size_t b = at;
        while (b > 0 && !std::isspace(static_cast<unsigned char>(s[b - 1])))
            --b;
        if (b == at) continue;
        if (!found.name.empty()) fail(kExitFail, stderr, src.path, "more than one %s array", side);
        found = {s.substr(b, at - b), p};
    }
    return found;
}

// A C integer literal of 0..255: 0x.. or 0X.. hexadecimal, 0b.. binary, 0.. octal, anything
// else decimal, with or without a suffix (0xffu, 255UL). Leading zeros count for nothing,
// however many there are.
static std::uint8_t value_of(const Source &src, const std::string &literal, std::size_t start) {
    std::string token = literal;
    while (token.size() > 1 && std::strchr("uUlL", token.back()))
        token.pop_back();
    const bool hex = token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X');
    const bool binary = token.size() > 2 && token[0] == '0' && (token[1] == 'b' || token[1] == 'B');
    const bool octal = !hex && !binary && token.size() > 1 && token[0] == '0';
    const std::size_t prefix = hex || binary ? 2 : 0;
    const char *allowed = hex      ? "0123456789abcdefABCDEF"
                          : binary ? "01"
                          : octal  ? "01234567"
                                   : "0123456789";
    if (token.size() == prefix || token.find_first_not_of(allowed, prefix) != std::string::npos ||
        literal.size() - token.size() > 3)
        fail(kExitFail, stderr, src.path, "'%s' on line %d is not a number", shown(literal).c_str(),
             line_of(src.text, start));
    const std::size_t first = std::min(token.find_first_not_of('0', prefix), token.size());
    const std::string digits = token.substr(first);
    const unsigned long v = digits.size() > 8
                                ? 0x100
                                : std::strtoul(digits.empty() ? "0" : digits.c_str(), nullptr,
                                               hex      ? 16
                                               : binary ? 2
                                               : octal  ? 8
                                                        : 10);
    if (v > 255)
        fail(kExitFail, stderr, src.path, "value %s on line %d is larger than 255",
             shown(literal).c_str(), line_of(src.text, start));
    return static_cast<std::uint8_t>(v);
}

// Calls take(value) for each value between the braces, each 0..255.
template <class Take>
static void each_value(const Source &src, const Decl &d, const char *side, Take &&take) {
    const std::string &s = src.code;
    const std::size_t close = s.find('}', d.open);
    if (close == std::string::npos)
        fail(kExitFail, stderr, src.path, "the %s array has no closing brace", side);
    std::size_t p = d.open;
    while (true) {
        while (p < close && std::isspace(static_cast<unsigned char>(s[p])))
            ++p;
        if (p == close) break; // empty array, or a trailing comma
        const std::size_t start = p;
        while (p < close && s[p] != ',' && !std::isspace(static_cast<unsigned char>(s[p])))
            ++p;
        take(value_of(src, s.substr(start, p - start), start));
        while (p < close && std::isspace(static_cast<unsigned char>(s[p])))
            ++p;
        if (p == close) break;
        if (s[p] != ',')
            fail(kExitFail, stderr, src.path, "missing comma on line %d", line_of(src.text, p));
        ++p;
    }
}

// Reads the values between the braces into out; exactly out.size() of them, each 0..255.
void read_values(const Source &src, const Decl &d, const char *side,
                 std::vector<std::uint8_t> &out) {
    std::size_t count = 0;
    each_value(src, d, side, [&](std::uint8_t v) {
        if (count < out.size()) out[count] = v;
        ++count;
    });
    if (count != out.size())
        fail(kExitFail, stderr, src.path, "%zu values in the %s array, %zu expected", count, side,
             out.size());
}

// Every value between the braces, each 0..255, however many there are.
std::vector<std::uint8_t> read_all_values(const Source &src, const Decl &d, const char *side) {
    std::vector<std::uint8_t> out;
    each_value(src, d, side, [&](std::uint8_t v) { out.push_back(v); });
    return out;
}

// The "#define <name> <value>" lines of code (its comments blanked), read as a C preprocessor
// reads them: white space of any kind and amount around '#' and between the words, a line
// ending in CR LF or in a comment, a byte-order mark before the first line.
std::vector<Define> read_defines(const std::string &code) {
    std::vector<Define> found;
    std::size_t line = code.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    while (line < code.size()) {
        const std::size_t end = std::min(code.find_first_of("\r\n", line), code.size());
        std::size_t p = line;
        line = end + 1;
        const auto skip_blanks = [&] {
            const std::size_t from = p;
            while (p < end && is_blank(code[p]))
                ++p;
            return p > from;
        };
        const auto word = [&] {
            const std::size_t from = p;
            while (p < end && is_word_char(code[p]))
                ++p;
            return code.substr(from, p - from);
        };
        skip_blanks();
        if (p == end || code[p++] != '#') continue;
        skip_blanks();
        if (word() != "define" || !skip_blanks()) continue;
        std::string name = word();
        if (name.empty() || !skip_blanks()) continue;
        const std::string value = word();
        skip_blanks();
        if (p != end) continue; // a value of more than one word: no size
        const bool decimal = !value.empty() && value.find_first_not_of("0123456789") == value.npos;
        found.push_back({std::move(name), decimal ? std::strtol(value.c_str(), nullptr, 10) : -1});
    }
    return found;
}

// The value of "#define <name> <decimal>" in code; -1 when there is none.
long defined_value(const std::string &code, const std::string &name) {
    for (const Define &d : read_defines(code))
        if (d.name == name && d.value >= 0) return d.value;
    return -1;
}

// Finds the one "<name>[] = {" of a layout other than the module's, whose name must end in
// the layout's suffix.
Decl find_array(const Source &src, const LayoutInfo &info) {
    const std::string &code = src.code;
    Decl found;
    for (std::size_t at = code.find('['); at != std::string::npos; at = code.find('[', at + 1)) {
        std::size_t b = at;
        while (b > 0 && is_word_char(code[b - 1]))
            --b;
        const std::size_t p = values_after(code, at);
        if (b == at || p == std::string::npos) continue;
        if (!found.name.empty()) fail(kExitFail, stderr, src.path, "more than one array");
        found = {code.substr(b, at - b), p};
    }
    if (found.name.empty())
        fail(kExitFail, stderr, src.path, "no %s array (<name>%s[] = {)", info.name, info.suffix);
    const std::string suffix = info.suffix;
    if (found.name.size() <= suffix.size() ||
        found.name.compare(found.name.size() - suffix.size(), suffix.size(), suffix) != 0)
        fail(kExitFail, stderr, src.path, "the array %s does not end in %s",
             shown(found.name).c_str(), info.suffix);
    return found;
}

// Every "<name>[...] ... = {" whose values start with a number (or that is empty), in the
// order of the file: arrays of pointers ("*name[]"), of strings and of arrays are left out.
std::vector<Decl> find_arrays(const Source &src) {
    const std::string &code = src.code;
    const auto space = [&](std::size_t i) {
        return std::isspace(static_cast<unsigned char>(code[i])) != 0;
    };
    std::vector<Decl> found;
    for (std::size_t at = code.find('['); at != std::string::npos; at = code.find('[', at + 1)) {
        std::size_t e = at;
        while (e > 0 && space(e - 1))
            --e;
        std::size_t b = e;
        while (b > 0 && is_word_char(code[b - 1]))
            --b;
        if (b == e || std::isdigit(static_cast<unsigned char>(code[b]))) continue;
        std::size_t before = b;
        while (before > 0 && space(before - 1))
            --before;
        if (before > 0 && code[before - 1] == '*') continue;
        const std::size_t p = values_after(code, at);
        if (p == std::string::npos) continue;
        std::size_t first = p;
        while (first < code.size() && space(first))
            ++first;
        if (first < code.size() && code[first] != '}' && code[first] != '-' &&
            !std::isdigit(static_cast<unsigned char>(code[first])))
            continue;
        found.push_back({code.substr(b, e - b), p});
    }
    return found;
}
