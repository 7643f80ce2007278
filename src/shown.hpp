// shown.hpp - bytes made fit to show, in a message or in a generated file's comment: printable
// ASCII as it is, every other byte as \xNN (so no escape sequence reaches a terminal and no
// control character a source file), and after a number of bytes a mark instead of the rest.
//
//     show_bytes(name, std::strlen(name), 64, "...", keep, [&](char c) { *out++ = c; });
//     fail(kExitFail, stderr, path, "'%s' is not a number", shown(token).c_str());
//
// show_bytes serves glimtor too: it needs no more than the C library.
#pragma once

#include <cstddef>
#include <string>

// Calls put(c) for each character of the first most of size bytes as shown, then for each of
// cut when there were more. keep(i) says whether byte i, printable, may stand as it is.
template <class Keep, class Put>
void show_bytes(const char *bytes, std::size_t size, std::size_t most, const char *cut, Keep &&keep,
                Put &&put) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < size && i < most; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= ' ' && c <= '~' && keep(i)) {
            put(static_cast<char>(c));
        } else {
            put('\\');
            put('x');
            put(kHex[c >> 4]);
            put(kHex[c & 0xF]);
        }
    }
    if (size > most)
        for (const char *p = cut; *p; ++p)
            put(*p);
}

// How many bytes of a file a message shows before it cuts them short.
constexpr std::size_t kShownBytes = 40;

// Bytes of a file as a message shows them: a backslash as \x5c too, so that every backslash
// starts an escape, and "…" after kShownBytes.
inline std::string shown(const std::string &bytes) {
    std::string text;
    show_bytes(
        bytes.data(), bytes.size(), kShownBytes, "\u2026",
        [&](std::size_t i) { return bytes[i] != '\\'; }, [&](char c) { text += c; });
    return text;
}
