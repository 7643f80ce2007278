// set_pack.cpp - a set's frames packed into streams and its steps into changes (set_pack.hpp),
// through glimtor's own encoders (src/pack.cpp, src/pack_changes.cpp).
#include "set_pack.hpp"

#include "bmp_layout.hpp"
#include "pack.hpp"
#include "pack_changes.hpp"

std::size_t change_line(const SetFile &set) {
    switch (set.layout) {
    case Layout::halves:
        return kHalfWidth; // one controller's display line
    case Layout::pages:
        return set.width;
    case Layout::st7920:
        return 2 * kRowBytes; // one line of its graphic RAM: row y, then row y + 32
    case Layout::grey2:
    case Layout::grey4:
        return layout_bytes(set.layout, set.width, 1);
    case Layout::xbm:
    case Layout::rows:
        break;
    }
    return row_bytes(set.width);
}

// Reads set.packing, so pack_set's result has to be stored in the set first. The window's cost
// counts only where a frame really became a window stream, not where the window was merely asked
// for.
std::size_t decoder_bytes(const SetFile &set) {
    return pack::decoder_flash_bytes(set.packing.window ? pack::Method::window
                                                        : pack::Method::stream) +
           (set.animation ? pack::kChangesFlashBytes : 0);
}

PackedSet pack_set(const SetFile &set, pack::Method method) {
    PackedSet out;
    const std::size_t bytes = set.frames.frame_bytes();
    // One buffer serves the frames and then the changes, so it takes the larger of the two bounds;
    // each result is copied out before the next call overwrites it.
    std::vector<std::uint8_t> room(std::max(bytes + pack::kHeaderBytes, pack::changes_room(bytes)));
    const bool window = method == pack::Method::window;
    const auto whole = [&](std::size_t f) {
        return !set.animation || (!set.steps.empty() && set.steps.front().frame == f);
    };
    for (std::size_t f = 0; f < set.frames.count(); ++f) {
        out.frame_at.push_back(out.packed.size());
        // The start is already pushed, so a skipped frame keeps its entry and gets an empty range.
        // With four frames, step 0 on frame 2 and a 300-byte stream, frame_at ends as 0, 0, 0,
        // 300, 300.
        if (!whole(f)) continue;
        const std::size_t n = window ? pack::pack_window(set.frames.frame(f), bytes, room.data())
                                     : pack::pack(set.frames.frame(f), bytes, room.data());
        // A frame the window would not make smaller is stored, which needs no window.
        out.window |= window && pack::kind_of(room.data()) == pack::Kind::window;
        out.packed.insert(out.packed.end(), room.begin(), room.begin() + static_cast<long>(n));
    }
    out.frame_at.push_back(out.packed.size());
    if (!set.animation) return out;
    const std::size_t line = change_line(set);
    for (std::size_t i = 0; i < set.steps.size(); ++i) {
        // Adding the size before taking 1 keeps the unsigned sum from wrapping at i = 0: with 12
        // steps, (0 + 12 - 1) % 12 = 11, the last step.
        const std::size_t before = set.steps[(i + set.steps.size() - 1) % set.steps.size()].frame;
        out.step_at.push_back(out.changes.size());
        const std::size_t n =
            pack::pack_changes(set.frames.frame(before), set.frames.frame(set.steps[i].frame),
                               bytes, line, room.data());
        out.changes.insert(out.changes.end(), room.begin(), room.begin() + static_cast<long>(n));
    }
    out.step_at.push_back(out.changes.size());
    return out;
}
