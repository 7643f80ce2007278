// glimtor-view - shows what a display will show for a C file that glimtor wrote, before it is
// flashed: the 128 x 64 two-controller module, or any other layout at the picture's size.
//
//     glimtor-view [--] <generated.c> [picture.pbm]
//     glimtor-view --help | --version
//
// The layout comes from the file's opening comment ("/* glimtor V 1.0: pages layout, ...") and
// the size from its <name>_width and <name>_height defines; a file without that comment is the
// module's when it declares <name>_left[] = { ... } or <name>_right[] = { ... } (one base name
// for both, 512 values each), and an XBM of any tool's when it has those defines. The values
// are C literals (hexadecimal, octal or decimal); comments, white space of any kind (CR LF line
// ends, a byte-order mark) and an attribute such as PROGMEM before the '=' are ignored. It draws
// the screen on standard output with half blocks, two pixel rows a character, or writes it as a
// binary PBM picture (dark = 1), whole or not at all (see write_output). Exit status: 0 when done,
// 1 on any error (one line on standard error), 2 on usage.
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bmp_layout.hpp"
#include "bytes.hpp"
#include "layouts.hpp"
#include "program.hpp"
#include "screen_text.hpp"
#include "version.hpp"

// The module's file is about 7 KiB; a 4096 x 4096 picture's is about 11 MiB.
constexpr long kMaxFileSize = 16L << 20;

static const char *g_path = "";

constexpr const char *kUsage = "usage: glimtor-view <generated.c> [picture.pbm]\n";

[[noreturn]] static void usage() {
    std::fputs(kUsage, stderr);
    std::exit(kExitUsage);
}

// Every failure ends here, naming g_path.
#define die(...) fail(kExitFail, "glimtor-view", g_path, __VA_ARGS__)

static std::string read_text(const char *path) {
    FILE *f = std::fopen(path, "rb");
    if (!f) die("cannot open: %s", std::strerror(errno));
    std::string text;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) {
        text.append(buf, n);
        if (text.size() > static_cast<std::size_t>(kMaxFileSize))
            die("larger than %ld bytes, not a generated file", kMaxFileSize);
    }
    const bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) die("cannot read: %s", std::strerror(errno));
    return text;
}

// Counted only for a message: counting for every value would make reading quadratic.
static int line_of(const std::string &text, std::size_t pos) {
    const auto end = text.begin() + static_cast<std::ptrdiff_t>(std::min(pos, text.size()));
    return 1 + static_cast<int>(std::count(text.begin(), end, '\n'));
}

// Comments become spaces, line ends stay, so positions and line numbers still match the file.
static std::string blank_comments(const std::string &text) {
    std::string s = text;
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        if (s[i] == '/' && s[i + 1] == '*') {
            const std::size_t end = s.find("*/", i + 2);
            if (end == std::string::npos) die("unterminated comment on line %d", line_of(text, i));
            for (std::size_t j = i; j < end + 2; ++j)
                if (s[j] != '\n') s[j] = ' ';
            i = end + 1;
        } else if (s[i] == '/' && s[i + 1] == '/') {
            for (; i < s.size() && s[i] != '\n'; ++i)
                s[i] = ' ';
        }
    }
    return s;
}

struct Decl {
    std::string name;     // the base name, "" when the declaration is missing
    std::size_t open = 0; // position just after its '{'
};

static bool is_word_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Where the values start when "[] = {" follows position p, white space and words such as
// PROGMEM allowed between the tokens before the '='; npos when something else does.
static std::size_t values_after(const std::string &s, std::size_t p) {
    auto expect = [&](char c) {
        while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p])))
            ++p;
        return p < s.size() && s[p++] == c;
    };
    if (!expect('[') || !expect(']')) return std::string::npos;
    for (;;) {
        while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p])))
            ++p;
        if (p == s.size() || !is_word_char(s[p])) break;
        while (p < s.size() && is_word_char(s[p]))
            ++p;
    }
    return expect('=') && expect('{') ? p : std::string::npos;
}

// Finds "<name>_<side>[] = {", white space allowed between the tokens; the base name is the
// run of non-blank characters before "_<side>".
static Decl find_decl(const std::string &s, const char *side) {
    const std::string suffix = std::string("_") + side;
    Decl found;
    for (std::size_t at = s.find(suffix); at != std::string::npos; at = s.find(suffix, at + 1)) {
        const std::size_t p = values_after(s, at + suffix.size());
        if (p == std::string::npos) continue;
        std::size_t b = at;
        while (b > 0 && !std::isspace(static_cast<unsigned char>(s[b - 1])))
            --b;
        if (b == at) continue;
        if (!found.name.empty()) die("more than one %s array", side);
        found = {s.substr(b, at - b), p};
    }
    return found;
}

// Reads the values between the braces into out; exactly out.size() of them, each 0..255.
static void read_values(const std::string &text, const std::string &s, const Decl &d,
                        const char *side, std::vector<std::uint8_t> &out) {
    const std::size_t close = s.find('}', d.open);
    if (close == std::string::npos) die("the %s array has no closing brace", side);
    std::size_t count = 0;
    std::size_t p = d.open;
    while (true) {
        while (p < close && std::isspace(static_cast<unsigned char>(s[p])))
            ++p;
        if (p == close) break; // empty array, or a trailing comma
        const std::size_t start = p;
        while (p < close && s[p] != ',' && !std::isspace(static_cast<unsigned char>(s[p])))
            ++p;
        const std::string token = s.substr(start, p - start);
        // C literals: 0x.. hexadecimal, 0.. octal, anything else decimal.
        const bool hex =
            token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X');
        const bool octal = !hex && token.size() > 1 && token[0] == '0';
        const std::size_t prefix = hex ? 2 : 0;
        const char *allowed = hex ? "0123456789abcdefABCDEF" : octal ? "01234567" : "0123456789";
        if (token.size() == prefix || token.find_first_not_of(allowed, prefix) != std::string::npos)
            die("'%s' on line %d is not a number", shown(token).c_str(), line_of(text, start));
        // Leading zeros count for nothing, however many there are.
        const std::size_t first = std::min(token.find_first_not_of('0', prefix), token.size());
        const std::string digits = token.substr(first);
        const unsigned long v = digits.size() > 8
                                    ? 0x100
                                    : std::strtoul(digits.empty() ? "0" : digits.c_str(), nullptr,
                                                   hex     ? 16
                                                   : octal ? 8
                                                           : 10);
        if (v > 255)
            die("value %s on line %d is larger than 255", shown(token).c_str(),
                line_of(text, start));
        if (count < out.size()) out[count] = static_cast<std::uint8_t>(v);
        ++count;
        while (p < close && std::isspace(static_cast<unsigned char>(s[p])))
            ++p;
        if (p == close) break;
        if (s[p] != ',') die("missing comma on line %d", line_of(text, p));
        ++p;
    }
    if (count != out.size())
        die("%zu values in the %s array, %zu expected", count, side, out.size());
}

// The picture a file holds: its layout, size and bytes in the layout's order.
struct Held {
    Layout layout = Layout::halves;
    std::size_t width = kWidth;
    std::size_t height = kHeight;
    std::vector<std::uint8_t> bytes; // halves: the left array, then the right one
};

// Pixel (x, y) of the picture, (0, 0) at the top left.
static bool dark(const Held &h, std::size_t x, std::size_t y) {
    const std::size_t row = row_bytes(h.width);
    switch (h.layout) {
    case Layout::halves:
        return h.bytes[x / kHalfWidth * kHalfSize + y / kBandRows * kHalfWidth + x % kHalfWidth] >>
                   (y % kBandRows) &
               1;
    case Layout::pages:
        return h.bytes[y / kBandRows * h.width + x] >> (y % kBandRows) & 1;
    case Layout::xbm:
        return h.bytes[y * row + x / 8] >> (x % 8) & 1;
    case Layout::rows:
        return h.bytes[y * row + x / 8] >> (7 - x % 8) & 1;
    case Layout::st7920: // line y % 32, the upper half's row then the lower half's
        return h.bytes[y % (kHeight / 2) * 2 * kRowBytes + y / (kHeight / 2) * kRowBytes + x / 8] >>
                   (7 - x % 8) &
               1;
    }
    return false;
}

// The picture as a binary PBM, a set bit for a dark pixel.
static std::string pbm(const Held &h) {
    std::string bytes = "P4\n" + std::to_string(h.width) + " " + std::to_string(h.height) + "\n";
    std::vector<std::uint8_t> row(row_bytes(h.width));
    for (std::size_t y = 0; y < h.height; ++y) {
        std::fill(row.begin(), row.end(), 0);
        pack_row(row.data(), h.width, [&](std::size_t x) { return dark(h, x, y); });
        bytes.append(reinterpret_cast<const char *>(row.data()), row.size());
    }
    return bytes;
}

// The layout the opening comment names ("/* glimtor V 1.0: pages layout, ..."), or nullptr for a
// file without one.
static const LayoutInfo *named_layout(const std::string &text) {
    const std::size_t open = text.find("/*");
    const std::size_t close = text.find("*/", open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos) return nullptr;
    const std::string comment = text.substr(open + 2, close - open - 2);
    const std::size_t colon = comment.find(':');
    if (comment.rfind(" glimtor V ", 0) != 0 || colon == std::string::npos) return nullptr;
    const std::size_t word = colon + 2;
    const std::size_t end = comment.find(" layout,", word);
    if (end == std::string::npos) return nullptr;
    const std::string name = comment.substr(word, end - word);
    const LayoutInfo *info = find_layout(name.c_str());
    if (!info) die("unknown layout '%s' in the opening comment", shown(name).c_str());
    return info;
}

// A UTF-8 byte-order mark, which some editors put before a file's first line.
constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";

struct Define {
    std::string name;
    long value; // -1 when it is not a decimal number
};

static bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// The "#define <name> <value>" lines of code (its comments blanked), read as a C preprocessor
// reads them: white space of any kind and amount around '#' and between the words, a line
// ending in CR LF or in a comment, a byte-order mark before the first line.
static std::vector<Define> read_defines(const std::string &code) {
    std::vector<Define> found;
    std::size_t line = code.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    while (line < code.size()) {
        const std::size_t end = std::min(code.find('\n', line), code.size());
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
static long defined_value(const std::string &code, const std::string &name) {
    for (const Define &d : read_defines(code))
        if (d.name == name && d.value >= 0) return d.value;
    return -1;
}

// Finds the one "<name>[] = {" of a layout other than the module's, whose name must end in
// the layout's suffix.
static Decl find_array(const std::string &code, const LayoutInfo &info) {
    Decl found;
    for (std::size_t at = code.find('['); at != std::string::npos; at = code.find('[', at + 1)) {
        std::size_t b = at;
        while (b > 0 && is_word_char(code[b - 1]))
            --b;
        const std::size_t p = values_after(code, at);
        if (b == at || p == std::string::npos) continue;
        if (!found.name.empty()) die("more than one array");
        found = {code.substr(b, at - b), p};
    }
    if (found.name.empty()) die("no %s array (<name>%s[] = {)", info.name, info.suffix);
    const std::string suffix = info.suffix;
    if (found.name.size() <= suffix.size() ||
        found.name.compare(found.name.size() - suffix.size(), suffix.size(), suffix) != 0)
        die("the array %s does not end in %s", shown(found.name).c_str(), info.suffix);
    return found;
}

// The layout of a file without glimtor's opening comment: the module's when it declares
// <name>_left[] or <name>_right[], as glimtor writes it without options; an XBM when it
// defines <name>_width or <name>_height, as every XBM writer does.
static const LayoutInfo &unnamed_layout(const std::string &code) {
    if (!find_decl(code, "left").name.empty() || !find_decl(code, "right").name.empty())
        return layout_info(Layout::halves);
    for (const Define &d : read_defines(code))
        if (d.name.ends_with("_width") || d.name.ends_with("_height"))
            return layout_info(Layout::xbm);
    die("not a picture: no layout in an opening comment (/* glimtor V %s: <layout> layout, "
        "... */), no #define <name>_width and <name>_height",
        kVersion);
}

static Held read_picture(const std::string &text) {
    const std::string code = blank_comments(text);
    Held h;
    const LayoutInfo *named = named_layout(text);
    const LayoutInfo *info = named ? named : &unnamed_layout(code);
    if (info->layout == Layout::halves) {
        const Decl left = find_decl(code, "left");
        if (left.name.empty()) die("no left array (<name>_left[] = {)");
        const Decl right = find_decl(code, "right");
        if (right.name.empty()) die("no right array (<name>_right[] = {)");
        if (left.name != right.name)
            die("%s_left and %s_right do not share a base name", shown(left.name).c_str(),
                shown(right.name).c_str());
        std::vector<std::uint8_t> half(kHalfSize);
        read_values(text, code, left, "left", half);
        h.bytes = half;
        read_values(text, code, right, "right", half);
        h.bytes.insert(h.bytes.end(), half.begin(), half.end());
        return h;
    }
    h.layout = info->layout;
    const Decl array = find_array(code, *info);
    const std::string base = array.name.substr(0, array.name.size() - std::strlen(info->suffix));
    const long width = defined_value(code, base + "_width");
    const long height = defined_value(code, base + "_height");
    if (width < 0) die("no #define %s_width", shown(base).c_str());
    if (height < 0) die("no #define %s_height", shown(base).c_str());
    const long max = static_cast<long>(kMaxSide);
    if (info->module_size
            ? width != static_cast<long>(kWidth) || height != static_cast<long>(kHeight)
            : width < 1 || width > max || height < 1 || height > max)
        die("a %s picture cannot be %ld x %ld pixels", info->name, width, height);
    h.width = static_cast<std::size_t>(width);
    h.height = static_cast<std::size_t>(height);
    h.bytes.resize(layout_bytes(h.layout, h.width, h.height));
    read_values(text, code, array, shown(array.name).c_str(), h.bytes);
    return h;
}

int main(int argc, char **argv) {
    guard_console();
    int first = 1; // the first operand
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return std::fflush(stdout) == 0 ? kExitOk : kExitFail;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
        std::printf("glimtor-view %s\n", kVersion);
        return std::fflush(stdout) == 0 ? kExitOk : kExitFail;
    }
    if (argc > 1 && std::strcmp(argv[1], "--") == 0) {
        first = 2;
    } else if (argc > 1 && argv[1][0] == '-' && argv[1][1] != '\0') {
        std::fprintf(stderr, "glimtor-view: unknown option %s\n", argv[1]);
        usage();
    }
    const int operands = argc - first;
    if (operands < 1 || operands > 2) usage();
    const char *input = argv[first];
    const char *output = operands == 2 ? argv[first + 1] : nullptr;
    if (output && same_file(input, output)) {
        g_path = output;
        die("is the input file; the picture would overwrite it");
    }
    g_path = input;
    const std::string text = read_text(input);
    const Held picture = read_picture(text);

    if (output) {
        const std::string bytes = pbm(picture);
        if (const int error = write_output(output, bytes.data(), bytes.size())) {
            g_path = output;
            die("cannot write: %s", std::strerror(error));
        }
        return kExitOk;
    }
    const std::string screen =
        screen_text(picture.width, picture.height,
                    [&](std::size_t x, std::size_t y) { return dark(picture, x, y); });
    std::fwrite(screen.data(), 1, screen.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        g_path = "standard output";
        die("cannot write: %s", std::strerror(errno));
    }
    return kExitOk;
}
