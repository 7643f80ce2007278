// unpack.cpp - libFuzzer harness of the shipped decoder, include/glimtor_unpack.h: the fuzzer's
// bytes taken as a stream of the picture size its header gives (capped), every byte pulled,
// then one more. Under AddressSanitizer the stream is exactly the fuzzer's bytes, so any read
// past it stops the run; the decoder must also give 0 for every byte once it reports damage,
// and report it when asked for a byte past the picture. Inputs starting with 0xFF are taken
// instead as a picture's bytes, packed (at most 4 bytes more) and decoded back: they must come
// back unchanged, and the stream with a byte more must be reported damaged.
//
// A set's changes (kind 2, first byte 0x12) are taken through glimtor_unpack_change() instead:
// no change may reach past the frame size the header gives, each change's bytes are pulled (or,
// every third change, left for the next call to pass over), and at the step's end without damage
// a byte more is damage. Inputs starting with 0xFE are taken as a line length and two frames,
// the changes between them packed and applied back: they must give the second frame.
//
// The decoder is built with its window (GLIMTOR_UNPACK_WINDOW), so a window stream (kind 3,
// first byte 0x13) is taken as any other picture's stream; the build without the window differs
// only in refusing kind 3. Inputs starting with 0xFD are a picture's bytes packed by the window's
// encoder and decoded back, as for 0xFF.
#define GLIMTOR_UNPACK_WINDOW 1

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "glimtor_unpack.h"
#include "pack.hpp"
#include "pack_changes.hpp"

namespace {

constexpr std::size_t kMaxPulled = std::size_t{1} << 20;
constexpr std::uint8_t kRoundTrip = 0xFF; // no stream starts so: its version would be 15
constexpr int kZerosChecked = 300;        // more than an item's bytes
constexpr std::uint8_t kChangesRoundTrip = 0xFE;
constexpr std::uint8_t kChangesHead = 0x12;
constexpr std::uint8_t kWindowRoundTrip = 0xFD;

void round_trip(const std::uint8_t *data, std::size_t size, bool window) {
    std::vector<std::uint8_t> stream(size + pack::kHeaderBytes);
    stream.resize(window ? pack::pack_window(data, size, stream.data())
                         : pack::pack(data, size, stream.data()));
    struct glimtor_unpack u;
    glimtor_unpack_begin(&u, stream.data(), stream.size());
    for (std::size_t i = 0; i < size; ++i)
        if (glimtor_unpack_next(&u) != data[i]) std::abort();
    if (glimtor_unpack_failed(&u)) std::abort();
    stream.push_back(0);
    glimtor_unpack_begin(&u, stream.data(), stream.size());
    for (std::size_t i = 0; i < size; ++i)
        glimtor_unpack_next(&u);
    if (!glimtor_unpack_failed(&u)) std::abort(); // a byte after the stream's last item
}

// Two frames of (size - 1) / 2 bytes after a byte that gives the line length.
void changes_round_trip(const std::uint8_t *data, std::size_t size) {
    if (size < 1) return;
    const std::size_t line = data[0], bytes = (size - 1) / 2;
    const std::uint8_t *from = data + 1, *to = data + 1 + bytes;
    std::vector<std::uint8_t> stream(pack::changes_room(bytes));
    stream.resize(pack::pack_changes(from, to, bytes, line, stream.data()));
    std::vector<std::uint8_t> frame(from, from + bytes);
    struct glimtor_unpack u;
    std::uint32_t offset, count;
    glimtor_unpack_begin(&u, stream.data(), stream.size());
    while (glimtor_unpack_change(&u, &offset, &count)) {
        if (line && offset / line != (offset + count - 1) / line) std::abort(); // across a line
        while (count--)
            frame.at(offset++) = glimtor_unpack_next(&u);
    }
    if (glimtor_unpack_failed(&u) || !std::equal(frame.begin(), frame.end(), to)) std::abort();
}

void changes(const std::uint8_t *data, std::size_t size) {
    const std::uint32_t frame =
        data[1] | std::uint32_t{data[2]} << 8 | std::uint32_t{data[3]} << 16;
    struct glimtor_unpack u;
    std::uint32_t offset, count, given = 0;
    glimtor_unpack_begin(&u, data, size);
    for (unsigned k = 0; glimtor_unpack_change(&u, &offset, &count); ++k) {
        if (count == 0 || offset > frame || count > frame - offset) std::abort(); // past the frame
        given += count;
        if (given > size * pack::kMaxChange) std::abort(); // more than the stream can hold
        if (k % 3 == 2) continue;                          // passed over by the next call
        while (count--)
            glimtor_unpack_next(&u);
        if (glimtor_unpack_failed(&u)) std::abort(); // a change's own bytes are never damage
    }
    if (glimtor_unpack_failed(&u)) {
        if (glimtor_unpack_change(&u, &offset, &count) || count) std::abort();
        return;
    }
    glimtor_unpack_next(&u);
    if (!glimtor_unpack_failed(&u)) std::abort(); // a byte after the step's end is damage
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size > 0 && data[0] == kRoundTrip) {
        round_trip(data + 1, size - 1, false);
        return 0;
    }
    if (size > 0 && data[0] == kWindowRoundTrip) {
        round_trip(data + 1, size - 1, true);
        return 0;
    }
    if (size > 0 && data[0] == kChangesRoundTrip) {
        changes_round_trip(data + 1, size - 1);
        return 0;
    }
    if (size >= pack::kHeaderBytes && data[0] == kChangesHead) {
        changes(data, size);
        return 0;
    }
    std::size_t picture = 0;
    if (size >= pack::kHeaderBytes)
        picture = data[1] | std::size_t{data[2]} << 8 | std::size_t{data[3]} << 16;
    const bool capped = picture > kMaxPulled;
    if (capped) picture = kMaxPulled;
    struct glimtor_unpack u;
    glimtor_unpack_begin(&u, data, size);
    for (std::size_t i = 0; i < picture; ++i) {
        if (glimtor_unpack_failed(&u)) {
            // Damaged: zeros from now on, whatever is asked (a few of them will do).
            for (int k = 0; k < kZerosChecked; ++k)
                if (glimtor_unpack_next(&u) != 0 || !glimtor_unpack_failed(&u)) std::abort();
            return 0;
        }
        glimtor_unpack_next(&u);
    }
    glimtor_unpack_next(&u);
    if (!capped && !glimtor_unpack_failed(&u)) std::abort(); // a byte past the picture is damage
    return 0;
}
