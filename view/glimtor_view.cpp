// glimtor-view - shows what a display will show for a C file that glimtor wrote, before it is
// flashed: the 128 x 64 two-controller module, or any other layout at the picture's size.
//
//     glimtor-view [--frame <n>] [--] <generated.c> [picture.pbm]
//     glimtor-view --help | --version
//
// The layout comes from the file's opening comment ("/* glimtor V 1.0: pages layout, ...") and
// the size from its <name>_width and <name>_height defines; a file without that comment is the
// module's when it declares <name>_left[] = { ... } or <name>_right[] = { ... } (one base name
// for both, 512 values each), and an XBM of any tool's when it has those defines. The values
// are C literals (hexadecimal, octal or decimal); comments, white space of any kind (CR LF line
// ends, a byte-order mark) and an attribute such as PROGMEM before the '=' are ignored. It draws
// the screen on standard output with half blocks, two pixel rows a character, or writes it as a
// binary PBM picture (dark = 1), whole or not at all (see write_output). A set file of
// glimtor-set ("/* glimtor-set V 1.0: pages layout, ...") holds <name>_frames[][]: --frame n
// draws or writes <name>_frames[n]; without it the terminal shows every frame, each under a
// line with its index and the names an icon set gives it, and an animation's steps after them.
// Exit status: 0 when done, 1 on any error (one line on standard error), 2 on usage.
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
#include "generate.hpp"
#include "layouts.hpp"
#include "program.hpp"
#include "screen_text.hpp"
#include "shown.hpp"
#include "version.hpp"
#include "whole_file.hpp"

// The module's file is about 7 KiB; a 4096 x 4096 picture's is about 11 MiB.
constexpr std::size_t kMaxFileSize = 16u << 20;

constexpr const char *kUsage = "usage: glimtor-view [--frame <n>] <generated.c> [picture.pbm]\n";

const Program kProgram = {.name = "glimtor-view",
                          .usage = [](std::FILE *stream) { std::fputs(kUsage, stream); }};

// The file being read, named by every message that refuses it.
struct Source {
    const char *path;
    std::string text; // as read
    std::string code; // the text with its comments blanked
};

// Counted only for a message: counting for every value would make reading quadratic.
static int line_of(const std::string &text, std::size_t pos) {
    const auto end = text.begin() + static_cast<std::ptrdiff_t>(std::min(pos, text.size()));
    return 1 + static_cast<int>(std::count(text.begin(), end, '\n'));
}

// Comments become spaces, line ends stay, so positions and line numbers still match the file.
static std::string blank_comments(const char *path, const std::string &text) {
    std::string s = text;
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        if (s[i] == '/' && s[i + 1] == '*') {
            const std::size_t end = s.find("*/", i + 2);
            if (end == std::string::npos)
                fail(kExitFail, stderr, path, "unterminated comment on line %d", line_of(text, i));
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
static Decl find_decl(const Source &src, const char *side) {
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

// Reads the values between the braces into out; exactly out.size() of them, each 0..255.
static void read_values(const Source &src, const Decl &d, const char *side,
                        std::vector<std::uint8_t> &out) {
    const std::string &s = src.code;
    const auto line = [&](std::size_t pos) { return line_of(src.text, pos); };
    const std::size_t close = s.find('}', d.open);
    if (close == std::string::npos)
        fail(kExitFail, stderr, src.path, "the %s array has no closing brace", side);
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
            fail(kExitFail, stderr, src.path, "'%s' on line %d is not a number",
                 shown(token).c_str(), line(start));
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
            fail(kExitFail, stderr, src.path, "value %s on line %d is larger than 255",
                 shown(token).c_str(), line(start));
        if (count < out.size()) out[count] = static_cast<std::uint8_t>(v);
        ++count;
        while (p < close && std::isspace(static_cast<unsigned char>(s[p])))
            ++p;
        if (p == close) break;
        if (s[p] != ',') fail(kExitFail, stderr, src.path, "missing comma on line %d", line(p));
        ++p;
    }
    if (count != out.size())
        fail(kExitFail, stderr, src.path, "%zu values in the %s array, %zu expected", count, side,
             out.size());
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
static const LayoutInfo *named_layout(const Source &src) {
    const std::string &text = src.text;
    const std::size_t open = text.find("/*");
    const std::size_t close = text.find("*/", open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos) return nullptr;
    const std::string comment = text.substr(open + 2, close - open - 2);
    const std::size_t colon = comment.find(':');
    if ((comment.rfind(" glimtor V ", 0) != 0 && comment.rfind(" glimtor-set V ", 0) != 0) ||
        colon == std::string::npos)
        return nullptr;
    const std::size_t word = colon + 2;
    const std::size_t end = comment.find(" layout,", word);
    if (end == std::string::npos) return nullptr;
    const std::string name = comment.substr(word, end - word);
    const LayoutInfo *info = find_layout(name.c_str());
    if (!info)
        fail(kExitFail, stderr, src.path, "unknown layout '%s' in the opening comment",
             shown(name).c_str());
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
static Decl find_array(const Source &src, const LayoutInfo &info) {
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

// The layout of a file without glimtor's opening comment: the module's when it declares
// <name>_left[] or <name>_right[], as glimtor writes it without options; an XBM when it
// defines <name>_width or <name>_height, as every XBM writer does.
static const LayoutInfo &unnamed_layout(const Source &src) {
    if (!find_decl(src, "left").name.empty() || !find_decl(src, "right").name.empty())
        return layout_info(Layout::halves);
    for (const Define &d : read_defines(src.code))
        if (d.name.ends_with("_width") || d.name.ends_with("_height"))
            return layout_info(Layout::xbm);
    fail(kExitFail, stderr, src.path,
         "not a picture: no layout in an opening comment (/* glimtor V %s: <layout> layout, "
         "... */), no #define <name>_width and <name>_height",
         kVersion);
}

static Held read_picture(const Source &src) {
    Held h;
    const LayoutInfo *named = named_layout(src);
    const LayoutInfo *info = named ? named : &unnamed_layout(src);
    if (info->layout == Layout::halves) {
        const Decl left = find_decl(src, "left");
        if (left.name.empty())
            fail(kExitFail, stderr, src.path, "no left array (<name>_left[] = {)");
        const Decl right = find_decl(src, "right");
        if (right.name.empty())
            fail(kExitFail, stderr, src.path, "no right array (<name>_right[] = {)");
        if (left.name != right.name)
            fail(kExitFail, stderr, src.path, "%s_left and %s_right do not share a base name",
                 shown(left.name).c_str(), shown(right.name).c_str());
        std::vector<std::uint8_t> half(kHalfSize);
        read_values(src, left, "left", half);
        h.bytes = half;
        read_values(src, right, "right", half);
        h.bytes.insert(h.bytes.end(), half.begin(), half.end());
        return h;
    }
    h.layout = info->layout;
    const Decl array = find_array(src, *info);
    const std::string base = array.name.substr(0, array.name.size() - std::strlen(info->suffix));
    const long width = defined_value(src.code, base + "_width");
    const long height = defined_value(src.code, base + "_height");
    if (width < 0) fail(kExitFail, stderr, src.path, "no #define %s_width", shown(base).c_str());
    if (height < 0) fail(kExitFail, stderr, src.path, "no #define %s_height", shown(base).c_str());
    if (size_problem(info->layout, width, height))
        fail(kExitFail, stderr, src.path, "a %s picture cannot be %ld x %ld pixels", info->name,
             width, height);
    h.width = static_cast<std::size_t>(width);
    h.height = static_cast<std::size_t>(height);
    h.bytes.resize(layout_bytes(h.layout, h.width, h.height));
    read_values(src, array, shown(array.name).c_str(), h.bytes);
    return h;
}

// A set file's frames, as glimtor-set writes them: "<name>_frames[...][...] = {", then each
// frame's values in braces.
struct HeldSet {
    std::string name;
    std::vector<Held> frames;
    std::vector<std::pair<unsigned long, unsigned long>> steps; // frame and ms
};

static bool is_set(const Source &src) {
    return src.text.find("/* glimtor-set V ") != std::string::npos &&
           src.text.find("/* glimtor-set V ") <= kByteOrderMark.size();
}

// Every value of "<array>[...] = {" up to its closing brace, as numbers.
static std::vector<unsigned long> numbers_of(const Source &src, const std::string &array) {
    const std::string &code = src.code;
    const std::size_t at = code.find(array + "[");
    if (at == std::string::npos) fail(kExitFail, stderr, src.path, "no %s array", array.c_str());
    const std::size_t open = code.find('{', at), close = code.find('}', open);
    if (open == std::string::npos || close == std::string::npos)
        fail(kExitFail, stderr, src.path, "the %s array has no closing brace", array.c_str());
    std::vector<unsigned long> values;
    for (std::size_t p = open + 1; p < close;) {
        const std::size_t start = code.find_first_of("0123456789", p);
        if (start == std::string::npos || start >= close) break;
        std::size_t end = start;
        values.push_back(std::stoul(code.substr(start, 12), &end));
        p = start + end;
    }
    return values;
}

static HeldSet read_set(const Source &src) {
    const LayoutInfo *info = named_layout(src);
    const std::string &code = src.code;
    const std::size_t at = code.find("_frames[");
    if (!info || at == std::string::npos)
        fail(kExitFail, stderr, src.path, "no <name>_frames array in the set");
    std::size_t b = at;
    while (b > 0 && is_word_char(code[b - 1]))
        --b;
    HeldSet set{code.substr(b, at - b), {}, {}};
    const auto defined = [&](const char *what) {
        const long v = defined_value(code, set.name + what);
        if (v < 0) fail(kExitFail, stderr, src.path, "no #define %s%s", set.name.c_str(), what);
        return static_cast<std::size_t>(v);
    };
    Held frame;
    frame.layout = info->layout;
    frame.width = defined("_width");
    frame.height = defined("_height");
    const std::size_t bytes = defined("_frame_bytes"), count = defined("_frame_count");
    if (size_problem(frame.layout, static_cast<long>(frame.width),
                     static_cast<long>(frame.height)) ||
        bytes != layout_bytes(frame.layout, frame.width, frame.height))
        fail(kExitFail, stderr, src.path, "a %s frame of %zu x %zu pixels is not %zu bytes",
             info->name, frame.width, frame.height, bytes);
    frame.bytes.resize(bytes);
    std::size_t p = code.find('{', at); // the array's, then each frame's
    for (std::size_t i = 0; i < count; ++i) {
        p = p == std::string::npos ? p : code.find('{', p + 1);
        if (p == std::string::npos)
            fail(kExitFail, stderr, src.path, "%zu frames in %s_frames, %zu expected", i,
                 set.name.c_str(), count);
        read_values(src, {set.name, p + 1}, "frame", frame.bytes);
        set.frames.push_back(frame);
    }
    if (defined_value(code, set.name + "_step_count") >= 0) {
        const auto frames = numbers_of(src, set.name + "_step_frame");
        const auto ms = numbers_of(src, set.name + "_step_ms");
        for (std::size_t i = 0; i < frames.size() && i < ms.size(); ++i)
            set.steps.push_back({frames[i], ms[i]});
    }
    return set;
}

// The names an icon set gives frame i: every #define <name>_<label> i but the set's own.
static std::string names_of(const Source &src, const HeldSet &set, std::size_t i) {
    static const char *const kOwn[] = {"_width",       "_height",     "_frame_bytes",
                                       "_frame_count", "_step_count", "_loops"};
    std::string names;
    for (const Define &d : read_defines(src.code)) {
        if (d.name.rfind(set.name + "_", 0) != 0 || d.value != static_cast<long>(i)) continue;
        if (std::any_of(std::begin(kOwn), std::end(kOwn),
                        [&](const char *own) { return d.name == set.name + own; }))
            continue;
        names += " " + d.name;
    }
    return names;
}

static std::string screen_of(const Held &h) {
    return screen_text(h.width, h.height,
                       [&](std::size_t x, std::size_t y) { return dark(h, x, y); });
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
    long frame = -1; // --frame, for a set
    if (argc > 2 && std::strcmp(argv[1], "--frame") == 0) {
        char *end = nullptr;
        errno = 0;
        frame = std::strtol(argv[2], &end, 10);
        if (end == argv[2] || *end || errno || frame < 0)
            fail(kExitUsage, stderr, nullptr, "--frame is a frame's index, not %s", argv[2]);
        first = 3;
    }
    if (argc > first && std::strcmp(argv[first], "--") == 0) {
        ++first;
    } else if (argc > first && argv[first][0] == '-' && argv[first][1] != '\0') {
        fail(kExitUsage, stderr, nullptr, "unknown option %s", argv[first]);
    }
    const int operands = argc - first;
    if (operands < 1 || operands > 2) fail_usage(stderr);
    const char *input = argv[first];
    const char *output = operands == 2 ? argv[first + 1] : nullptr;
    if (output && same_file(input, output))
        fail(kExitFail, stderr, output, "is the input file; the picture would overwrite it");
    const std::string too_large =
        "larger than " + std::to_string(kMaxFileSize) + " bytes, not a generated file";
    Source src = {.path = input, .text = "", .code = ""};
    std::string why;
    if (!read_whole_file(input, kMaxFileSize, too_large.c_str(), src.text, why))
        fail(kExitFail, stderr, input, "%s", why.c_str());
    src.code = blank_comments(src.path, src.text);
    if (!is_set(src) && frame >= 0)
        fail(kExitFail, stderr, input, "--frame is for a set file of glimtor-set");
    Held picture;
    if (is_set(src)) {
        const HeldSet set = read_set(src);
        if (frame >= static_cast<long>(set.frames.size()))
            fail(kExitFail, stderr, input, "no frame %ld: the set has %zu", frame,
                 set.frames.size());
        if (frame < 0 && output && set.frames.size() > 1)
            fail(kExitFail, stderr, input, "a set of %zu frames: choose one with --frame",
                 set.frames.size());
        if (frame < 0 && !output) {
            std::string text;
            for (std::size_t i = 0; i < set.frames.size(); ++i)
                text += "frame " + std::to_string(i) + names_of(src, set, i) + "\n" +
                        screen_of(set.frames[i]);
            if (!set.steps.empty()) text += "steps (frame ms):";
            for (const auto &[f, ms] : set.steps)
                text += " " + std::to_string(f) + " " + std::to_string(ms) + ",";
            if (!set.steps.empty()) text.back() = '\n';
            std::fwrite(text.data(), 1, text.size(), stdout);
            if (std::fflush(stdout) != 0 || std::ferror(stdout))
                fail(kExitFail, stderr, "standard output", "cannot write: %s",
                     std::strerror(errno));
            return kExitOk;
        }
        picture = set.frames[static_cast<std::size_t>(std::max(frame, 0L))];
    } else {
        picture = read_picture(src);
    }

    if (output) {
        const std::string bytes = pbm(picture);
        if (const int error = write_output(output, bytes.data(), bytes.size()))
            fail(kExitFail, stderr, output, "cannot write: %s", std::strerror(error));
        return kExitOk;
    }
    const std::string screen =
        screen_text(picture.width, picture.height,
                    [&](std::size_t x, std::size_t y) { return dark(picture, x, y); });
    std::fwrite(screen.data(), 1, screen.size(), stdout);
    flush_console();
    return kExitOk;
}
