// set_pack.hpp - a set compressed (glimtor-set --compress): the frames that are drawn on their
// own as streams of glimtor's format (docs/compression.md), and an animation's steps as the
// changes from the step before (kind 2), so that a driver sends only what changed. The frames
// drawn whole are streams (kind 1) or, for --compress window, window streams (kind 3), which
// glimtor_unpack.h decodes with GLIMTOR_UNPACK_WINDOW; the changes are kind 2 either way.
//
//     const PackedSet packing = pack_set(set, pack::Method::stream);
//     packing.packed[packing.frame_at[f] .. packing.frame_at[f + 1]]  frame f, or nothing
//     packing.changes[packing.step_at[i] .. packing.step_at[i + 1]]   step i's changes
//
// An icon set's frames are each drawn on their own: all of them are whole. An animation is
// started from step 0's frame, drawn whole; every other frame is reached through the changes
// (step i's turn step i - 1's frame into step i's, step 0's turn the last step's frame into the
// first, for the loop), and its stream is empty.
#pragma once

#include "frame_set.hpp"
#include "pack.hpp"
#include <cstddef>

// The bytes of a layout's line (an SSD1306 page, a row) that a change stays within.
std::size_t change_line(const SetFile &set);

PackedSet pack_set(const SetFile &set, pack::Method method);

// The flash glimtor_unpack.h takes for this set (as set.packing holds it) on an ATmega328P: the
// frames' decoder, with its window for window streams, and for an animation its changes too.
std::size_t decoder_bytes(const SetFile &set);
