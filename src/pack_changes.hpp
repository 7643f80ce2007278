// pack_changes.hpp - the changes between two frames of a set (format kind 2): the runs of bytes
// that turn one frame into the next, each at its position, for a driver that keeps the
// display's own RAM and sends only what changed. docs/compression.md describes the stream.
//
//     std::vector<std::uint8_t> out(pack::changes_room(size));
//     out.resize(pack::pack_changes(from, to, size, line, out.data()));
//
// A stream is the 4-byte header (version 1, kind 2, the frame's byte count), then changes, each
// a control byte (fill or literal, and the count), the skip from the end of the change before,
// and a fill's value or a literal's bytes; then the end, a byte 0x00. No change crosses a line (a
// page, a row) of the layout, so that its bytes are consecutive in the display's RAM.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack.hpp"

namespace pack {

constexpr std::uint8_t kFill = 0x80;      // the control byte's bit 7: n bytes of one value
constexpr std::size_t kMaxChange = 127;   // a change's bytes: the control byte's low 7 bits
constexpr std::uint8_t kEnd = 0x00;       // a count of 0: the step's end, the stream's last byte
constexpr std::size_t kMaxSkipBytes = 4;  // 7 bits each: skips below 2^28
constexpr std::size_t kMoveBusBytes = 10; // an SSD1306's address moved over I2C (below)

// What glimtor_unpack_change() adds to the decoder's flash on an ATmega328P (avr-gcc -Os): a
// driver's loop over the changes less its loop over a frame's bytes, as tests/changes_test.cpp
// measures it. --compress auto counts it for an animation. (108 bytes before the fields that only
// an item's start reads were made volatile, which keeps avr-gcc from holding a struct of the
// driver's own stack in registers.)
constexpr std::size_t kChangesFlashBytes = 358;

// Two changed runs of a line this close are sent as one, the unchanged bytes between them
// included: fewer bytes on the bus than moving the display's address again, for a little more
// stream.
constexpr std::size_t kMergeGap = 4;

// The most bytes the changes of a frame of size bytes take.
constexpr std::size_t changes_room(std::size_t size) {
    return kHeaderBytes + 6 * size + 1;
}

// The changes that turn from into to, size bytes each (at most kMaxSize), in lines of line bytes,
// into out (room for changes_room(size)); returns the stream's length.
std::size_t pack_changes(const std::uint8_t *from, const std::uint8_t *to, std::size_t size,
                         std::size_t line, std::uint8_t *out);

// What a driver sends over the bus for these changes: every change's bytes, and kMoveBusBytes
// for each move of the display's address, which a change needs unless it starts where the one
// before it ended, on the same line. (An SSD1306 on I2C: its address and 0x00, 0x21 with the
// columns, 0x22 with the pages, then its address and 0x40 again.)
std::size_t changes_bus_bytes(const std::uint8_t *stream, std::size_t length, std::size_t line);

} // namespace pack
