// frame_set.hpp - what a set file holds: its distinct frames, each once, in the order they first
// came; the steps that play them; the names an icon set gives them; and what the file says of
// itself. Frames are compared byte for byte in the layout's order, after preparation, so two
// pictures that differ only in what the screen cannot show are one frame.
//
//     FrameSet set(layout_bytes(layout, width, height));
//     const std::size_t frame = set.add(bytes);   // an earlier frame's index, or a new one
//     steps.push_back({frame, 100});
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "layouts.hpp"

class FrameSet {
  public:
    explicit FrameSet(std::size_t frame_bytes) : frame_bytes_(frame_bytes) {}

    // The index of the distinct frame holding these frame_bytes() bytes, new if none does.
    std::size_t add(const std::uint8_t *bytes) {
        const std::uint64_t key = hash(bytes);
        const auto [first, last] = by_hash_.equal_range(key);
        for (auto it = first; it != last; ++it)
            if (std::equal(bytes, bytes + frame_bytes_, frame(it->second))) return it->second;
        const std::size_t index = count();
        bytes_.insert(bytes_.end(), bytes, bytes + frame_bytes_);
        by_hash_.emplace(key, index);
        return index;
    }
    std::size_t count() const { return frame_bytes_ ? bytes_.size() / frame_bytes_ : 0; }
    std::size_t frame_bytes() const { return frame_bytes_; }
    const std::uint8_t *frame(std::size_t i) const { return bytes_.data() + i * frame_bytes_; }

  private:
    // FNV-1a: a table key only; equal keys are compared byte for byte.
    std::uint64_t hash(const std::uint8_t *bytes) const {
        std::uint64_t h = 14695981039346656037u;
        for (std::size_t i = 0; i < frame_bytes_; ++i)
            h = (h ^ bytes[i]) * 1099511628211u;
        return h;
    }

    std::size_t frame_bytes_;
    std::vector<std::uint8_t> bytes_;
    std::unordered_multimap<std::uint64_t, std::size_t> by_hash_;
};

// One step of an animation: which frame, for how long.
struct Step {
    std::size_t frame;
    std::uint32_t ms;
};

// An icon set's name for a frame: <name>_<label> is its index.
struct FrameName {
    std::string label;
    std::size_t frame;
};

// A set compressed (set_pack.hpp): the frames drawn on their own as streams, one after another,
// and an animation's steps as the changes from the step before.
struct PackedSet {
    std::vector<std::uint8_t> packed;
    std::vector<std::size_t> frame_at; // frame count + 1: where each stream starts, then the end
    std::vector<std::uint8_t> changes;
    std::vector<std::size_t> step_at; // step count + 1, for an animation
    bool window = false; // a frame is a window stream (kind 3): the decoder needs its window
};

struct SetFile {
    Layout layout = Layout::pages;
    Palette palette = Palette::none; // with rows, a frame is two planes: black, then the colour
    bool ink = true; // a grey layout's value or a plane's set bit is ink; false: the reverse
    std::size_t width = 0, height = 0;
    std::string name;
    bool progmem = false;
    std::vector<std::string> sources; // the pictures, as given
    FrameSet frames{0};
    std::size_t source_frames = 0; // before the identical ones were merged
    bool animation = false;        // steps, or names
    std::vector<Step> steps;
    unsigned long loops = 0; // 0: forever
    std::vector<FrameName> names;
    std::vector<std::string> frame_sources; // what each distinct frame first came from
    bool compressed = false;                // written as packing holds it
    PackedSet packing;
};

// The bytes of one plane of a palette's frame, or of the whole frame without a palette.
inline std::size_t plane_bytes(const SetFile &set) {
    return layout_bytes(set.layout, set.width, set.height);
}
// A frame's bytes: with a palette, the black plane's, then the colour plane's.
inline std::size_t frame_bytes(const SetFile &set) {
    return (set.palette == Palette::none ? 1 : 2) * plane_bytes(set);
}

// The bytes of every array the file defines: the frames (or a compressed set's streams, changes
// and their tables), and an animation's two step tables.
std::size_t set_bytes(const SetFile &set);
// The bytes the frames would take without merging the identical ones.
inline std::size_t undeduplicated_bytes(const SetFile &set) {
    return set.source_frames * set.frames.frame_bytes();
}

// The .c text, and the header that declares exactly what it defines.
void write_set_source(std::FILE *fp, const SetFile &set);
void write_set_header(std::FILE *fp, const SetFile &set, const char *header_name);
