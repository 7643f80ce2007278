// set_file.cpp - a set file's frames, steps and names (see set_file.hpp), read with the C file
// reader glimtor-view reads every file with.
#include "set_file.hpp"

#include <algorithm>
#include <iterator>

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

bool is_set(const Source &src) {
    return src.text.find("/* glimtor-set V ") != std::string::npos &&
           src.text.find("/* glimtor-set V ") <= kByteOrderMark.size();
}

HeldSet read_set(const Source &src) {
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
std::string names_of(const Source &src, const HeldSet &set, std::size_t i) {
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
