// set_file.cpp - a set file's frames, steps and names (see set_file.hpp), read with the C file
// reader glimtor-view reads every file with. A compressed set's frames are decoded by the
// decoder glimtor ships (glimtor_unpack.h): the whole ones from their streams (window streams
// too, for --compress window), the others by playing the steps' changes from step 0's frame,
// so that what is drawn is what a display gets.
#include "set_file.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <iterator>
#include <string_view>
#include <unordered_map>

#define GLIMTOR_UNPACK_WINDOW 1 // window streams too: a viewer has the RAM
#include "glimtor_unpack.h"

#include "generate.hpp"
#include "layouts.hpp"
#include "program.hpp"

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

constexpr std::size_t kMaxSetBytes = 8u << 20; // of distinct frames, as glimtor-set holds them

// The array's stream: "<array>[...] = {" with the #define <array>_bytes values.
static std::vector<std::uint8_t> stream_of(const Source &src, const std::string &array) {
    const long bytes = defined_value(src.code, array + "_bytes");
    if (bytes < 0)
        fail(kExitFail, stderr, src.path, "compressed, but no #define %s_bytes", array.c_str());
    // Every value takes a character of the file at least, so no larger count can be true.
    if (static_cast<std::size_t>(bytes) > src.text.size())
        fail(kExitFail, stderr, src.path, "%s_bytes %ld is more than the file can hold",
             array.c_str(), bytes);
    const std::size_t at = src.code.find(array + "[");
    const std::size_t open = at == std::string::npos ? at : src.code.find('{', at);
    if (open == std::string::npos) fail(kExitFail, stderr, src.path, "no %s array", array.c_str());
    std::vector<std::uint8_t> stream(static_cast<std::size_t>(bytes));
    read_values(src, {array, open + 1}, array.c_str(), stream);
    return stream;
}

// Where each of count streams starts in a stream of length bytes, then the end: "<table>[...]".
static std::vector<unsigned long> starts_of(const Source &src, const std::string &table,
                                            std::size_t count, std::size_t length) {
    const std::vector<unsigned long> at = numbers_of(src, table);
    if (at.size() != count + 1 || at.front() != 0 || at.back() != length ||
        !std::is_sorted(at.begin(), at.end()))
        fail(kExitFail, stderr, src.path,
             "%s is not %zu places from 0 to %zu, each at or after the one before", table.c_str(),
             count + 1, length);
    return at;
}

// What the stream's header says: its byte count (its kind is the decoder's to check).
static bool header_is(const std::vector<std::uint8_t> &s, std::size_t first, std::size_t last,
                      std::size_t size) {
    return last - first >= GLIMTOR_UNPACK_HEADER_BYTES &&
           static_cast<std::size_t>(s[first + 1] | s[first + 2] << 8 | s[first + 3] << 16) == size;
}

// Decodes frame f's stream s[first, last) into out, through the shipped decoder.
static void unpack_frame(const Source &src, const std::vector<std::uint8_t> &s, std::size_t first,
                         std::size_t last, std::size_t f, std::vector<std::uint8_t> &out) {
    glimtor_unpack u;
    glimtor_unpack_begin(&u, s.data() + first, last - first);
    for (std::uint8_t &byte : out)
        byte = glimtor_unpack_next(&u);
    if (!header_is(s, first, last, out.size()) || s[first] == 0x12 || glimtor_unpack_failed(&u))
        fail(kExitFail, stderr, src.path,
             "frame %zu's stream is damaged: it does not give the frame's %zu bytes", f,
             out.size());
}

// Frames as trees of 64-byte blocks in which every distinct block and node is held once, so that
// two frames are equal exactly when their roots are; a frame's tree is its levels of ids, the
// blocks' first and the root's last, and the tree after a step changes only where its changed
// blocks lead, not the whole frame.
class FrameTrees {
  public:
    static constexpr std::size_t kBlock = 64;
    using Tree = std::vector<std::vector<std::uint32_t>>;

    // Blocks past the frame's end, up to a power of two, are empty.
    Tree tree_of(const std::vector<std::uint8_t> &frame) {
        std::size_t blocks = 1;
        while (blocks * kBlock < frame.size())
            blocks *= 2;
        Tree tree(1, std::vector<std::uint32_t>(blocks));
        for (std::size_t b = 0; b < blocks; ++b)
            tree[0][b] = block(frame, b);
        while (tree.back().size() > 1) {
            std::vector<std::uint32_t> up(tree.back().size() / 2);
            for (std::size_t i = 0; i < up.size(); ++i)
                up[i] = node(tree.back()[2 * i], tree.back()[2 * i + 1]);
            tree.push_back(std::move(up));
        }
        return tree;
    }

    // The tree of frame once the blocks given (which it empties) changed in it.
    void update(Tree &tree, const std::vector<std::uint8_t> &frame,
                std::vector<std::size_t> &blocks) {
        std::sort(blocks.begin(), blocks.end());
        blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
        for (const std::size_t b : blocks)
            tree[0][b] = block(frame, b);
        for (std::size_t h = 1; h < tree.size(); ++h) {
            for (std::size_t &b : blocks)
                b /= 2;
            blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
            for (const std::size_t i : blocks)
                tree[h][i] = node(tree[h - 1][2 * i], tree[h - 1][2 * i + 1]);
        }
        blocks.clear();
    }

    static std::uint32_t root(const Tree &tree) { return tree.back()[0]; }

  private:
    std::uint32_t block(const std::vector<std::uint8_t> &frame, std::size_t b) {
        const std::size_t first = std::min(b * kBlock, frame.size());
        const std::string_view bytes(reinterpret_cast<const char *>(frame.data()) + first,
                                     std::min(kBlock, frame.size() - first));
        if (const auto at = block_ids_.find(bytes); at != block_ids_.end()) return at->second;
        std::array<char, kBlock> &held = held_.emplace_back();
        std::copy(bytes.begin(), bytes.end(), held.begin());
        const auto id = static_cast<std::uint32_t>(block_ids_.size());
        block_ids_.emplace(std::string_view(held.data(), bytes.size()), id);
        return id;
    }

    // A node's id stands for its two children at the level below it, whichever that is.
    std::uint32_t node(std::uint32_t left, std::uint32_t right) {
        const auto id = static_cast<std::uint32_t>(node_ids_.size());
        return node_ids_.try_emplace(std::uint64_t{left} << 32 | right, id).first->second;
    }

    std::deque<std::array<char, kBlock>> held_; // each distinct block's bytes, where they stay
    std::unordered_map<std::string_view, std::uint32_t> block_ids_;
    std::unordered_map<std::uint64_t, std::uint32_t> node_ids_;
};

// Applies step i's changes s[first, last) to frame, through the shipped decoder; the blocks it
// writes are added to blocks.
static void apply_changes(const Source &src, const std::vector<std::uint8_t> &s, std::size_t first,
                          std::size_t last, std::size_t i, std::vector<std::uint8_t> &frame,
                          std::vector<std::size_t> &blocks) {
    glimtor_unpack u;
    glimtor_unpack_begin(&u, s.data() + first, last - first);
    std::uint32_t offset = 0, count = 0;
    const bool sized = header_is(s, first, last, frame.size()) && s[first] == 0x12;
    while (sized && glimtor_unpack_change(&u, &offset, &count)) {
        for (std::size_t b = offset / FrameTrees::kBlock;
             b * FrameTrees::kBlock < offset + std::size_t{count}; ++b)
            blocks.push_back(b);
        while (count--)
            frame[offset++] = glimtor_unpack_next(&u);
    }
    if (!sized || glimtor_unpack_failed(&u))
        fail(kExitFail, stderr, src.path,
             "step %zu's changes are damaged: they do not fit the frame's %zu bytes", i,
             frame.size());
}

// A compressed set's frames: the whole ones decoded, the others reached by playing every step's
// changes once round the loop, each of which must give the frame the step shows.
static void read_packed_frames(const Source &src, HeldSet &set, const Held &blank,
                               std::size_t count) {
    const std::string &name = set.name;
    const std::vector<std::uint8_t> packed = stream_of(src, name + "_packed");
    const auto frame_at = starts_of(src, name + "_frame_at", count, packed.size());
    // A stream is a few bytes for a blank frame: the frames are held to glimtor-set's limit.
    if (count > kMaxSetBytes / blank.bytes.size())
        fail(kExitFail, stderr, src.path, "%zu frames of %zu bytes: more than glimtor-set makes",
             count, blank.bytes.size());
    std::vector<bool> known(count);
    set.frames.assign(count, blank);
    for (std::size_t f = 0; f < count; ++f) {
        if (frame_at[f] == frame_at[f + 1]) continue;
        unpack_frame(src, packed, frame_at[f], frame_at[f + 1], f, set.frames[f].bytes);
        known[f] = true;
    }
    if (!set.steps.empty()) {
        const std::vector<std::uint8_t> changes = stream_of(src, name + "_changes");
        const auto step_at = starts_of(src, name + "_step_at", set.steps.size(), changes.size());
        for (const auto &step : set.steps)
            if (step.first >= count)
                fail(kExitFail, stderr, src.path, "a step shows frame %lu of %zu", step.first,
                     count);
        const std::size_t first = set.steps.front().first;
        if (!known[first])
            fail(kExitFail, stderr, src.path, "step 0's frame %zu is not drawn whole", first);
        // Each frame's root, so that a step's frame is checked in the time of its changes.
        FrameTrees trees;
        std::vector<std::uint32_t> roots(count);
        for (std::size_t f = 0; f < count; ++f)
            if (known[f] && f != first)
                roots[f] = FrameTrees::root(trees.tree_of(set.frames[f].bytes));
        std::vector<std::uint8_t> screen = set.frames[first].bytes;
        FrameTrees::Tree tree = trees.tree_of(screen);
        roots[first] = FrameTrees::root(tree);
        std::vector<std::size_t> blocks;
        for (std::size_t k = 1; k <= set.steps.size(); ++k) {
            const std::size_t i = k % set.steps.size(), f = set.steps[i].first;
            apply_changes(src, changes, step_at[i], step_at[i + 1], i, screen, blocks);
            trees.update(tree, screen, blocks);
            if (known[f] && roots[f] != FrameTrees::root(tree))
                fail(kExitFail, stderr, src.path, "step %zu's changes do not give frame %zu", i, f);
            if (known[f]) continue;
            set.frames[f].bytes = screen;
            roots[f] = FrameTrees::root(tree);
            known[f] = true;
        }
    }
    for (std::size_t f = 0; f < count; ++f)
        if (!known[f])
            fail(kExitFail, stderr, src.path, "frame %zu is neither whole nor reached by a step",
                 f);
}

bool is_set(const Source &src) {
    return src.text.find("/* glimtor-set V ") != std::string::npos &&
           src.text.find("/* glimtor-set V ") <= kByteOrderMark.size();
}

HeldSet read_set(const Source &src) {
    const LayoutInfo *info = named_layout(src);
    const std::string &code = src.code;
    std::string opening = src.text.substr(0, src.text.find('\n'));
    if (opening.ends_with("\r")) opening.pop_back();
    const bool compressed = opening.ends_with(", compressed");
    const std::size_t at = code.find(compressed ? "_packed[" : "_frames[");
    if (!info || at == std::string::npos)
        fail(kExitFail, stderr, src.path, "no <name>_%s array in the set",
             compressed ? "packed" : "frames");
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
    read_ink({src.path, opening + " */", ""}, frame); // the first line's words, not the sources'
    frame.width = defined("_width");
    frame.height = defined("_height");
    const std::size_t bytes = defined("_frame_bytes"), count = defined("_frame_count");
    if (count == 0)
        fail(kExitFail, stderr, src.path, "%s_frame_count is 0: a set holds a frame at least",
             set.name.c_str());
    const bool planes = frame.palette != Palette::none;
    const std::size_t plane = layout_bytes(frame.layout, frame.width, frame.height);
    if (size_problem(frame.layout, static_cast<long>(frame.width),
                     static_cast<long>(frame.height)) ||
        (planes && frame.layout != Layout::rows) || bytes != (planes ? 2 : 1) * plane)
        fail(kExitFail, stderr, src.path, "a %s%s frame of %zu x %zu pixels is not %zu bytes",
             info->name, planes ? " planes" : "", frame.width, frame.height, bytes);
    if (planes && defined("_plane_bytes") != plane)
        fail(kExitFail, stderr, src.path, "%s_plane_bytes is not half of %s_frame_bytes",
             set.name.c_str(), set.name.c_str());
    frame.bytes.resize(bytes);
    if (defined_value(code, set.name + "_step_count") >= 0) {
        const auto frames = numbers_of(src, set.name + "_step_frame");
        const auto ms = numbers_of(src, set.name + "_step_ms");
        for (std::size_t i = 0; i < frames.size() && i < ms.size(); ++i)
            set.steps.push_back({frames[i], ms[i]});
    }
    if (compressed) {
        read_packed_frames(src, set, frame, count);
        return set;
    }
    std::size_t p = code.find('{', at); // the array's, then each frame's
    for (std::size_t i = 0; i < count; ++i) {
        p = p == std::string::npos ? p : code.find('{', p + 1);
        if (p == std::string::npos)
            fail(kExitFail, stderr, src.path, "%zu frames in %s_frames, %zu expected", i,
                 set.name.c_str(), count);
        read_values(src, {set.name, p + 1}, "frame", frame.bytes);
        set.frames.push_back(frame);
    }
    return set;
}

// The names an icon set gives frame i: every #define <name>_<label> i but the set's own.
std::string names_of(const Source &src, const HeldSet &set, std::size_t i) {
    static const char *const kOwn[] = {"_width",        "_height",        "_frame_bytes",
                                       "_frame_count",  "_step_count",    "_loops",
                                       "_packed_bytes", "_changes_bytes", "_plane_bytes"};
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
