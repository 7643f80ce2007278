// glimtor-view - shows what a 128 x 64 two-controller LCD module will display for a C file that
// glimtor wrote, before it is flashed.
//
//     glimtor-view [--] <generated.c> [picture.pbm]
//     glimtor-view --help | --version
//
// It finds <name>_left[] = { ... } and <name>_right[] = { ... } (one base name for both), takes
// the 512 values of each (C literals: hexadecimal, octal or decimal; comments and white space
// ignored) and draws the screen on standard output with half blocks, two pixel rows a character, or
// writes it as a binary PBM picture (dark = 1), whole or not at all (see write_output). Exit
// status: 0 when done, 1 on any error (one line on standard error), 2 on usage.
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bmp_layout.hpp"
#include "bytes.hpp"
#include "program.hpp"
#include "screen_text.hpp"
#include "version.hpp"

constexpr long kMaxFileSize = 1 << 20; // a generated file is about 7 KiB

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

// Finds "<name>_<side>[] = {", white space allowed between the tokens; the base name is the
// run of non-blank characters before "_<side>".
static Decl find_decl(const std::string &s, const char *side) {
    const std::string suffix = std::string("_") + side;
    Decl found;
    for (std::size_t at = s.find(suffix); at != std::string::npos; at = s.find(suffix, at + 1)) {
        std::size_t p = at + suffix.size();
        auto skip = [&] {
            while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p])))
                ++p;
        };
        auto expect = [&](char c) {
            skip();
            return p < s.size() && s[p++] == c;
        };
        if (!expect('[') || !expect(']') || !expect('=') || !expect('{')) continue;
        std::size_t b = at;
        while (b > 0 && !std::isspace(static_cast<unsigned char>(s[b - 1])))
            --b;
        if (b == at) continue;
        if (!found.name.empty()) die("more than one %s array", side);
        found = {s.substr(b, at - b), p};
    }
    return found;
}

// Reads the values between the braces into out; exactly kHalfSize of them, each 0..255.
static void read_values(const std::string &text, const std::string &s, const Decl &d,
                        const char *side, std::array<std::uint8_t, kHalfSize> &out) {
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
        if (count < kHalfSize) out[count] = static_cast<std::uint8_t>(v);
        ++count;
        while (p < close && std::isspace(static_cast<unsigned char>(s[p])))
            ++p;
        if (p == close) break;
        if (s[p] != ',') die("missing comma on line %d", line_of(text, p));
        ++p;
    }
    if (count != kHalfSize) die("%zu values in the %s array, %zu expected", count, side, kHalfSize);
}

// Pixel (x, y) of the screen, (0, 0) at the top left.
static bool dark(const std::array<std::uint8_t, kHalfSize> (&half)[2], std::size_t x,
                 std::size_t y) {
    const std::uint8_t byte = half[x / kHalfWidth][y / kBandRows * kHalfWidth + x % kHalfWidth];
    return byte >> (y % kBandRows) & 1;
}

// The screen as a binary PBM picture, a set bit for a dark pixel.
static std::string pbm(const std::array<std::uint8_t, kHalfSize> (&half)[2]) {
    std::string bytes = "P4\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n";
    for (std::size_t y = 0; y < kHeight; ++y) {
        std::uint8_t row[kRowBytes] = {};
        pack_row(row, kWidth, [&](std::size_t x) { return dark(half, x, y); });
        bytes.append(reinterpret_cast<const char *>(row), sizeof row);
    }
    return bytes;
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
    const std::string code = blank_comments(text);

    const Decl left = find_decl(code, "left");
    if (left.name.empty()) die("no left array (<name>_left[] = {)");
    const Decl right = find_decl(code, "right");
    if (right.name.empty()) die("no right array (<name>_right[] = {)");
    if (left.name != right.name)
        die("%s_left and %s_right do not share a base name", shown(left.name).c_str(),
            shown(right.name).c_str());

    std::array<std::uint8_t, kHalfSize> half[2];
    read_values(text, code, left, "left", half[0]);
    read_values(text, code, right, "right", half[1]);

    if (output) {
        const std::string picture = pbm(half);
        if (const int error = write_output(output, picture.data(), picture.size())) {
            g_path = output;
            die("cannot write: %s", std::strerror(error));
        }
        return kExitOk;
    }
    const std::string screen =
        screen_text([&](std::size_t x, std::size_t y) { return dark(half, x, y); });
    std::fwrite(screen.data(), 1, screen.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        g_path = "standard output";
        die("cannot write: %s", std::strerror(errno));
    }
    return kExitOk;
}
