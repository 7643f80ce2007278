// pack.hpp - glimtor's stream format (version 1): a picture's layout bytes compressed so that
// a small decoder (include/glimtor_unpack.h) gives them back one at a time, in order, with a
// few bytes of state and no buffer. docs/compression.md describes the format byte for byte.
//
//     const std::size_t length = pack::pack(bytes, size, out); // out has room for size + 4
//
// A stream is a 4-byte header (version and kind, then the picture's byte count) and items:
// runs of 0x00, runs of any byte, literal bytes and replays, which repeat the bytes that the
// items from an earlier one on gave. A picture the items would not make smaller is stored.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pack {

// The choices of --compress.
enum class Method { none, stream, window, automatic };

struct MethodInfo {
    Method method;
    const char *name; // the value of --compress
    const char *help;
};

inline constexpr std::array<MethodInfo, 4> kMethods = {{
    {Method::none, "none", "raw arrays, as without --compress"},
    {Method::stream, "stream", "the stream format, for glimtor_unpack.h"},
    {Method::window, "window",
     "smaller, for glimtor_unpack.h with GLIMTOR_UNPACK_WINDOW (256 bytes of RAM)"},
    {Method::automatic, "auto",
     "the stream when it saves more than the decoder's flash, raw otherwise"},
}};

// The flash glimtor_unpack.h takes on an ATmega328P with avr-gcc -Os, as the simulator test
// measures it: what auto counts against the bytes a stream saves.
constexpr std::size_t kDecoderFlashBytes = 486;

constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kHeaderBytes = 4;
constexpr std::size_t kMaxSize = 0xFFFFFF; // the header's 24-bit byte count

// The header's low nibble.
enum class Kind : std::uint8_t { stored = 0, items = 1, changes = 2, window = 3 };
constexpr std::uint8_t kKindBits = 0x0F; // the header's first byte: version, then kind

// The kind a stream's header gives (its first byte, of kHeaderBytes or more).
constexpr Kind kind_of(const std::uint8_t *stream) {
    return static_cast<Kind>(stream[0] & kKindBits);
}

// The items: the top bits of the first byte, then a count stored less its smallest value.
constexpr std::uint8_t kZeros = 0x00;   // 00nnnnnn: n + 1 bytes 0x00
constexpr std::uint8_t kRun = 0x40;     // 01nnnnnn v: n + 1 bytes v
constexpr std::uint8_t kLiteral = 0x80; // 10nnnnnn b...: the n + 1 bytes that follow
constexpr std::uint8_t kReplay = 0xC0;  // 11nnnnnn d: n + 2 bytes, as the items from the one
                                        // d + 1 bytes back on give them
constexpr std::size_t kMaxRun = 64;
constexpr std::size_t kMaxReplay = 65;
constexpr std::size_t kMinReplay = 2;
constexpr std::size_t kMaxBack = 256; // the farthest d reaches

// The most bytes the items of size bytes take: a literal of 64 bytes is 65.
constexpr std::size_t items_room(std::size_t size) {
    return kHeaderBytes + size + (size + kMaxRun - 1) / kMaxRun;
}

// The stream for size bytes (at most 4096 x 512, the largest picture) into out, which has room
// for size + 4: the smaller of the items and the stored bytes. Returns its length (0 for a
// larger size).
std::size_t pack(const std::uint8_t *bytes, std::size_t size, std::uint8_t *out);

// The items alone into out, which has room for items_room(size), even when they are larger
// than the bytes; returns their length.
std::size_t pack_items(const std::uint8_t *bytes, std::size_t size, std::uint8_t *out);

// The window (kind 3): groups of a flag byte and up to eight items, the flag's lowest bit
// for the first; a clear bit is a literal byte, a set one a copy of two bytes, d and c, which
// gives the c + 1 bytes that were given d + 1 bytes before (the last 256 bytes are the window).
constexpr std::size_t kWindowBytes = 256;
constexpr std::size_t kMaxCopy = 256;
constexpr std::size_t kItemsPerFlag = 8;

// The flash and RAM glimtor_unpack.h takes with GLIMTOR_UNPACK_WINDOW on an ATmega328P (avr-gcc
// -Os), for a window stream, as the simulator test measures it.
constexpr std::size_t kWindowDecoderFlashBytes = 928;
constexpr std::size_t kWindowDecoderRamBytes = 275;

// The decoder's flash for a stream of this method: what the console and auto count.
constexpr std::size_t decoder_flash_bytes(Method method) {
    return method == Method::window ? kWindowDecoderFlashBytes : kDecoderFlashBytes;
}

// The most bytes a window stream of size bytes takes: every byte a literal, a flag for eight.
constexpr std::size_t window_room(std::size_t size) {
    return kHeaderBytes + size + (size + kItemsPerFlag - 1) / kItemsPerFlag;
}

// The window stream for size bytes (at most 4096 x 512) into out, which has room for size + 4:
// the smaller of the window's items and the stored bytes. Returns its length (0 for a larger
// size).
std::size_t pack_window(const std::uint8_t *bytes, std::size_t size, std::uint8_t *out);

// The window's items alone into out, which has room for window_room(size); returns their
// length.
std::size_t pack_window_items(const std::uint8_t *bytes, std::size_t size, std::uint8_t *out);

// The 4-byte header: version and kind, then size.
void put_header(std::uint8_t *out, Kind kind, std::size_t size);

// The items' stream (items_size bytes at items) into out when it is no larger than the bytes
// stored, else the bytes stored (kind 0); returns its length.
std::size_t smaller_or_stored(const std::uint8_t *bytes, std::size_t size,
                              const std::uint8_t *items, std::size_t items_size, std::uint8_t *out);

} // namespace pack
