// set_source.cpp - writes a set as C: the distinct frames as one two-dimensional array, the
// sizes and counts as #defines, and either the steps of an animation (two arrays of the
// smallest unsigned types that hold them) or an icon set's names for its frames; and the header
// that declares the same. The text is C99 that every compiler of the firmware takes, with
// PROGMEM on AVR when asked:
//
//     /* glimtor-set V 1.0: pages layout, 128 x 64 pixels
//      * from walk.gif
//      * 12 frames, 5 distinct: 5120 bytes of frames, 7168 saved by storing each once
//      * 12 steps, 1200 ms in all, played forever
//      */
//     #include <stdint.h>
//
//     #define walk_width 128
//     #define walk_height 64
//     #define walk_frame_bytes 1024
//     #define walk_frame_count 5
//     #define walk_step_count 12
//     #define walk_loops 0
//
//     const unsigned char walk_frames[walk_frame_count][walk_frame_bytes] = {
//     /* frame 0: walk.gif, frame 0 */
//     {0x0,0x3, ... one page, row or display line a text line ...},
//     ...
//     };
//
//     const uint8_t walk_step_frame[walk_step_count] = {
//     0,1,2,1, ...
//     };
//     const uint16_t walk_step_ms[walk_step_count] = {
//     100,100, ...
//     };
//
// An icon set has, instead of the steps, #define <name>_<label> <frame> for each picture.
//
// Compressed (--compress), <name>_frames gives way to the streams of glimtor's format
// (docs/compression.md; window streams, kind 3, for --compress window, whose header defines
// GLIMTOR_UNPACK_WINDOW before it includes the decoder) and the tables of where each starts,
// then the end:
//
//     #define walk_packed_bytes 380
//     #define walk_changes_bytes 912
//
//     const unsigned char walk_packed[walk_packed_bytes] = {
//     0x11,0x0,0x4,0x0, ... 16 values a line ...
//     };
//     const uint16_t walk_frame_at[walk_frame_count + 1] = {
//     0,380,380,380,380,380
//     };
//     const unsigned char walk_changes[walk_changes_bytes] = {
//     0x12,0x0,0x4,0x0, ...
//     };
//     const uint16_t walk_step_at[walk_step_count + 1] = {
//     0,52,130, ...
//     };
#include <algorithm>
#include <cstdio>
#include <string>

#include "bmp_layout.hpp"
#include "frame_set.hpp"
#include "generate.hpp"
#include "pack.hpp"
#include "version.hpp"

namespace {

constexpr std::size_t kStepsPerLine = 16;
constexpr std::size_t kPackedPerLine = 16;
constexpr std::size_t kCommentWidth = 96; // the sources' line is wrapped here

// The smallest of uint8_t, uint16_t and uint32_t that holds every value up to top.
struct StepType {
    // The name is printed in the declarations, while the size feeds set_bytes; both come from one
    // choice, so the reported size follows the types written.
    const char *name;
    std::size_t bytes;
};
// The limits are inclusive: 255 still fits uint8_t, 256 takes uint16_t, and 65536 takes uint32_t.
// Source and header each call this with the same maximum, which is what keeps a definition and its
// extern declaration of one type.
StepType step_type(unsigned long top) {
    if (top <= 0xFF) return {"uint8_t", 1};
    if (top <= 0xFFFF) return {"uint16_t", 2};
    return {"uint32_t", 4};
}

// Gives 0 for a set without steps, which step_type turns into uint8_t.
unsigned long largest_frame(const SetFile &set) {
    unsigned long top = 0;
    for (const Step &s : set.steps)
        top = std::max<unsigned long>(top, s.frame);
    return top;
}

// One long step widens the whole array: with steps of 100 ms and a single one of 300 ms, every
// entry of step_ms is a uint16_t.
unsigned long largest_ms(const SetFile &set) {
    unsigned long top = 0;
    for (const Step &s : set.steps)
        top = std::max<unsigned long>(top, s.ms);
    return top;
}

// Summed in unsigned long long, since many steps together can pass what a 32-bit unsigned long
// holds even though each one fits.
unsigned long long total_ms(const SetFile &set) {
    unsigned long long total = 0;
    for (const Step &s : set.steps)
        total += s.ms;
    return total;
}

// The leading space belongs to the result, so callers append it straight after the closing bracket
// and get no stray blank when PROGMEM is off.
const char *attribute(const SetFile &set) {
    return set.progmem ? " PROGMEM" : "";
}

// How many values a text line of a frame holds: a page, a row, or a display line of a half.
std::size_t per_line(const SetFile &set) {
    switch (set.layout) {
    case Layout::halves:
        return kHalfWidth;
    case Layout::pages:
        return set.width;
    case Layout::st7920:
        // Half of what change_line gives for this layout: the text breaks after each pixel row's
        // bytes, whereas a change may run over row y and row y + 32 together.
        return kRowBytes;
    case Layout::grey2:
    case Layout::grey4:
        return layout_bytes(set.layout, set.width, 1);
    case Layout::xbm:
    case Layout::rows:
        break;
    }
    return row_bytes(set.width);
}

// What one frame's bytes are, for the header.
std::string frame_order(const SetFile &set) {
    char text[400];
    switch (set.layout) {
    case Layout::halves:
        return "the left half's 8 display lines of 64 column bytes, then the right half's; bit 0 "
               "at the top";
    case Layout::pages:
        // The page count rounds up, so a height that is no multiple of the band still counts its
        // last, partly filled page: with bands of 8 rows, 60 rows give (60 + 7) / 8 = 8 pages.
        std::snprintf(text, sizeof text, "%zu pages of %zu column bytes, bit 0 at the top",
                      (set.height + kBandRows - 1) / kBandRows, set.width);
        return text;
    case Layout::xbm:
        std::snprintf(text, sizeof text, "%zu rows of %zu bytes, bit 0 the leftmost pixel (XBM)",
                      set.height, row_bytes(set.width));
        return text;
    case Layout::rows:
        if (set.palette != Palette::none) {
            // The line break followed by an asterisk inside the text continues the C comment that
            // write_set_header has opened; this phrase can't be used where a single line is
            // expected.
            std::snprintf(text, sizeof text,
                          "the black plane, then the %s plane from byte %s_plane_bytes,\n * each "
                          "%zu rows of %zu bytes, bit 7 the leftmost pixel, a %s bit ink",
                          palette_info(set.palette).colour, set.name.c_str(), set.height,
                          row_bytes(set.width), set.ink ? "set" : "clear");
            return text;
        }
        std::snprintf(text, sizeof text, "%zu rows of %zu bytes, bit 7 the leftmost pixel",
                      set.height, row_bytes(set.width));
        return text;
    case Layout::grey2:
    case Layout::grey4: {
        // The top value is all bits set: 2 bits a pixel give (1 << 2) - 1 = 3, and 4 bits give 15.
        // The ink flag swaps which end of that range is called black.
        const unsigned bits = layout_info(set.layout).bits;
        std::snprintf(text, sizeof text,
                      "%zu rows of %zu bytes, %u bits a pixel, the leftmost in the top bits, 0 %s "
                      "to %u %s",
                      set.height, layout_bytes(set.layout, set.width, 1), bits,
                      set.ink ? "white" : "black", (1u << bits) - 1, set.ink ? "black" : "white");
        return text;
    }
    case Layout::st7920:
        break;
    }
    return "32 lines of 32 bytes, row y then row y + 32, bit 7 the leftmost pixel";
}

// Writes the whole opening comment, one line in several pieces; the newline that ends its first
// line comes only with the compression note, so further notes on the layout go before that.
void write_opening(std::FILE *fp, const SetFile &set) {
    std::fprintf(fp, "/* glimtor-set V %s: %s layout, %zu x %zu pixels", kVersion,
                 layout_info(set.layout).name, set.width, set.height);
    if (const unsigned bits = layout_info(set.layout).bits; bits > 1)
        std::fprintf(fp, ", 0 %s to %u %s", set.ink ? "white" : "black", (1u << bits) - 1,
                     set.ink ? "black" : "white");
    if (set.palette != Palette::none)
        std::fprintf(fp, ", %s planes, a %s bit ink", palette_info(set.palette).name,
                     set.ink ? "set" : "clear");
    std::fprintf(fp, "%s\n", set.compressed ? ", compressed" : "");
    std::string line = " * from";
    for (std::size_t i = 0; i < set.sources.size(); ++i) {
        // The name is converted before it is measured, so the wrapping below counts the characters
        // that are really printed.
        const std::string shown = shown_name(set.sources[i].c_str());
        // The 2 stands for the space before the name and the comma after it. A line of 80
        // characters takes a name of 14 (96 in all) but not one of 15. The second test keeps the
        // first name beside "from" however long it is, instead of leaving that line empty.
        if (line.size() + shown.size() + 2 > kCommentWidth && line != " * from") {
            std::fprintf(fp, "%s\n", line.c_str());
            line = " *";
        }
        line += " " + shown + (i + 1 < set.sources.size() ? "," : "");
    }
    std::fprintf(fp, "%s\n", line.c_str());
    // These are the unpacked bytes of the distinct frames, also for a compressed set. For 12
    // frames of 1024 bytes with 5 distinct, 5 * 1024 = 5120 are stored and 12 * 1024 - 5120 = 7168
    // saved.
    const std::size_t stored = set.frames.count() * set.frames.frame_bytes();
    std::fprintf(fp,
                 " * %zu frames, %zu distinct: %zu bytes of frames, %zu saved by storing each "
                 "once\n",
                 set.source_frames, set.frames.count(), stored, undeduplicated_bytes(set) - stored);
    if (set.animation) {
        std::fprintf(fp, " * %zu steps, %llu ms in all, ", set.steps.size(), total_ms(set));
        // A loop count of 0 means endless play, and write_defines passes the same 0 on to the
        // firmware as the loops define.
        if (set.loops == 0)
            std::fprintf(fp, "played forever\n");
        else
            std::fprintf(fp, "played %lu time%s\n", set.loops, set.loops == 1 ? "" : "s");
    }
    if (set.compressed) {
        // The version is made an unsigned for %u, since a variadic call doesn't check its
        // arguments against the format.
        std::fprintf(fp, " * compressed: %zu bytes of frames drawn whole (%s format %u)",
                     set.packing.packed.size(), set.packing.window ? "window" : "stream",
                     unsigned{pack::kVersion});
        if (set.animation)
            std::fprintf(fp, ", %zu of changes (format %u, kind 2)", set.packing.changes.size(),
                         unsigned{pack::kVersion});
        std::fprintf(fp, "\n");
    }
    std::fprintf(fp, " */\n");
}

// Source and header both call this, so the two files carry identical defines. The arrays are
// declared with these names as their sizes, which is why the defines must come before any array.
void write_defines(std::FILE *fp, const SetFile &set) {
    const char *name = set.name.c_str();
    std::fprintf(fp, "#define %s_width %zu\n#define %s_height %zu\n", name, set.width, name,
                 set.height);
    std::fprintf(fp, "#define %s_frame_bytes %zu\n#define %s_frame_count %zu\n", name,
                 set.frames.frame_bytes(), name, set.frames.count());
    if (set.palette != Palette::none)
        std::fprintf(fp, "#define %s_plane_bytes %zu\n", name, plane_bytes(set));
    if (set.animation) {
        std::fprintf(fp, "#define %s_step_count %zu\n#define %s_loops %lu\n", name,
                     set.steps.size(), name, set.loops);
    }
    if (set.compressed) {
        std::fprintf(fp, "#define %s_packed_bytes %zu\n", name, set.packing.packed.size());
        if (set.animation)
            std::fprintf(fp, "#define %s_changes_bytes %zu\n", name, set.packing.changes.size());
    }
    // Only an icon set gets names. Equal pictures are stored once, so two labels may be defined as
    // the same frame number.
    if (!set.animation) {
        for (const FrameName &n : set.names)
            std::fprintf(fp, "#define %s_%s %zu\n", name, n.label.c_str(), n.frame);
    }
}

// What comes before the defines: <stdint.h> for the steps' and the tables' types, and PROGMEM.
void write_includes(std::FILE *fp, const SetFile &set) {
    // An uncompressed icon set uses nothing but unsigned char, so it needs no <stdint.h>. The last
    // test repeats the conditions of the first two, so that the blank line appears only if
    // something was written above it.
    if (set.animation || set.compressed) std::fprintf(fp, "#include <stdint.h>\n");
    if (set.progmem) std::fprintf(fp, "%s", kProgmemBlock);
    if (set.animation || set.compressed || set.progmem) std::fprintf(fp, "\n");
}

// A stream's bytes, 16 values a line.
void write_stream(std::FILE *fp, const SetFile &set, const char *array,
                  const std::vector<std::uint8_t> &bytes) {
    // The array argument names both the array and its size define: "packed" gives
    // <name>_packed[<name>_packed_bytes]. It must therefore be one for which write_defines writes
    // a matching _bytes define.
    const char *name = set.name.c_str();
    std::fprintf(fp, "const unsigned char %s_%s[%s_%s_bytes]%s = {\n", name, array, name, array,
                 attribute(set));
    for (std::size_t first = 0; first < bytes.size(); first += kPackedPerLine) {
        // The last line takes what is left: 380 bytes make 23 lines of 16 and one of 12. The final
        // argument is false only there, so no comma follows the last value.
        const std::size_t count = std::min(kPackedPerLine, bytes.size() - first);
        write_values(fp, bytes.data() + first, count, false, first + count < bytes.size());
        std::fprintf(fp, "\n");
    }
    std::fprintf(fp, "};\n");
}

// Where each stream starts, then the end: count + 1 values.
void write_table(std::FILE *fp, const SetFile &set, const char *array, const char *count,
                 const std::vector<std::size_t> &at) {
    const char *name = set.name.c_str();
    // The offsets never decrease, so the last one, the end, is the largest and decides the type.
    // The table must not be empty; pack_set meets this by pushing an end even when there are no
    // frames.
    std::fprintf(fp, "const %s %s_%s[%s_%s + 1]%s = {\n", step_type(at.back()).name, name, array,
                 name, count, attribute(set));
    // The separator depends on position: a bare newline after the last value, a comma and newline
    // after every sixteenth, otherwise a comma.
    for (std::size_t i = 0; i < at.size(); ++i)
        std::fprintf(fp, "%zu%s", at[i],
                     i + 1 == at.size()             ? "\n"
                     : (i + 1) % kStepsPerLine == 0 ? ",\n"
                                                    : ",");
    std::fprintf(fp, "};\n");
}

// What the streams are, for the comments of both files.
void packed_comment(std::FILE *fp, const SetFile &set) {
    const char *name = set.name.c_str();
    // The ending differs by kind of set: an animation's text warns that most ranges may be empty,
    // because a reader who unpacks any frame but step 0's would find no stream there.
    std::fprintf(
        fp,
        "/* Frame i drawn on its own: the %s (format %u) from %s_packed[%s_frame_at[i]] "
        "up to\n * %s_packed[%s_frame_at[i + 1]], which glimtor_unpack.h%s turns into its "
        "%s_frame_bytes bytes%s */\n",
        set.packing.window ? "window stream" : "stream", unsigned{pack::kVersion}, name, name, name,
        name, set.packing.window ? " with GLIMTOR_UNPACK_WINDOW" : "", name,
        set.animation ? ";\n * empty for every frame but step 0's, which the changes reach." : ".");
}

void changes_comment(std::FILE *fp, const SetFile &set) {
    const char *name = set.name.c_str();
    // The first and last steps are tied together for looping, so the comment spells out that step
    // 0's changes start from the last step's frame. Drawing step 0 for the first time needs its
    // whole stream instead.
    std::fprintf(fp,
                 "/* Step i's changes (format %u, kind 2): %s_changes[%s_step_at[i]] up to\n"
                 " * %s_changes[%s_step_at[i + 1]], which turn step i - 1's frame into step i's "
                 "(step 0's:\n * the last step's into the first); glimtor_unpack_change() gives "
                 "each place. */\n",
                 unsigned{pack::kVersion}, name, name, name, name);
}

void write_frames(std::FILE *fp, const SetFile &set) {
    const char *name = set.name.c_str();
    std::fprintf(fp, "const unsigned char %s_frames[%s_frame_count][%s_frame_bytes]%s = {\n", name,
                 name, name, attribute(set));
    const bool two_digits = set.layout == Layout::xbm;
    const std::size_t bytes = set.frames.frame_bytes(), line = per_line(set);
    for (std::size_t f = 0; f < set.frames.count(); ++f) {
        std::fprintf(fp, "/* frame %zu: %s */\n{", f, shown_name(set.frame_sources[f].c_str()));
        const std::uint8_t *frame = set.frames.frame(f);
        for (std::size_t first = 0; first < bytes; first += line) {
            // The second plane's label is written when a text line starts exactly at the plane's
            // first byte. That works because a plane is a whole number of rows and a text line is
            // one row; another line length could step over the boundary.
            if (set.palette != Palette::none && first == plane_bytes(set))
                std::fprintf(fp, "/* %s */\n", palette_info(set.palette).colour);
            const std::size_t n = std::min(line, bytes - first);
            write_values(fp, frame + first, n, two_digits, first + n < bytes);
            // The format itself is chosen here. On inner lines it has no %s and printf ignores the
            // spare argument; on the frame's last line it closes the brace and adds a comma unless
            // this is the last frame.
            std::fprintf(fp, first + n < bytes ? "\n" : "}%s\n",
                         f + 1 < set.frames.count() ? "," : "");
        }
    }
    std::fprintf(fp, "};\n");
}

// The callable picks one field of a step, so both arrays share the loop. The type comes from the
// caller, who must derive it from the maximum of that same field.
template <class Value>
void write_steps(std::FILE *fp, const SetFile &set, const char *array, StepType type,
                 Value &&value) {
    const char *name = set.name.c_str();
    std::fprintf(fp, "const %s %s_%s[%s_step_count]%s = {\n", type.name, name, array, name,
                 attribute(set));
    // The cast gives every field the one type that %lu expects, whatever the field's own type is.
    for (std::size_t i = 0; i < set.steps.size(); ++i)
        std::fprintf(fp, "%lu%s", static_cast<unsigned long>(value(set.steps[i])),
                     i + 1 == set.steps.size()      ? "\n"
                     : (i + 1) % kStepsPerLine == 0 ? ",\n"
                                                    : ",");
    std::fprintf(fp, "};\n");
}

} // namespace

// Counts the data arrays only, not the decoder's code, which decoder_bytes gives. For a compressed
// set the packing must be filled in already, since the last table entries choose the entry sizes.
std::size_t set_bytes(const SetFile &set) {
    std::size_t bytes = set.frames.count() * set.frames.frame_bytes();
    if (set.compressed) {
        const PackedSet &p = set.packing;
        // The packed sizes replace the raw frames rather than add to them. With 380 packed bytes
        // and 5 frames, the table has 6 entries of 2 bytes, so 392; 912 bytes of changes with 12
        // steps add 912 + 13 * 2 = 938.
        bytes = p.packed.size() + p.frame_at.size() * step_type(p.frame_at.back()).bytes;
        if (set.animation)
            bytes += p.changes.size() + p.step_at.size() * step_type(p.step_at.back()).bytes;
    }
    // Counted with or without compression, as the step arrays are written either way: 12 steps
    // with small frame numbers and 100 ms each take 12 * (1 + 1) = 24 bytes.
    if (set.animation)
        bytes += set.steps.size() *
                 (step_type(largest_frame(set)).bytes + step_type(largest_ms(set)).bytes);
    return bytes;
}

// The order matters to the C compiler: the includes bring the integer types and PROGMEM, the
// defines bring the array sizes, and only then can the arrays follow. A compressed set needs its
// packing filled in beforehand.
void write_set_source(std::FILE *fp, const SetFile &set) {
    write_opening(fp, set);
    write_includes(fp, set);
    write_defines(fp, set);
    std::fprintf(fp, "\n");
    if (set.compressed) {
        packed_comment(fp, set);
        write_stream(fp, set, "packed", set.packing.packed);
        write_table(fp, set, "frame_at", "frame_count", set.packing.frame_at);
        if (set.animation) {
            std::fprintf(fp, "\n");
            changes_comment(fp, set);
            write_stream(fp, set, "changes", set.packing.changes);
            write_table(fp, set, "step_at", "step_count", set.packing.step_at);
        }
    } else {
        write_frames(fp, set);
    }
    // An icon set ends here; its names were already written among the defines.
    if (!set.animation) return;
    std::fprintf(fp, "\n");
    write_steps(fp, set, "step_frame", step_type(largest_frame(set)),
                [](const Step &s) { return s.frame; });
    write_steps(fp, set, "step_ms", step_type(largest_ms(set)), [](const Step &s) { return s.ms; });
}

// Repeats the source's defines and declares its arrays, drawing the types from the same helpers. A
// change to an array's name, size or type in write_set_source has to be made here too. The set
// needs at least one source, as the first is named in the opening comment.
void write_set_header(std::FILE *fp, const SetFile &set, const char *header_name) {
    std::fprintf(fp, "/* %s - the frames made by glimtor-set", shown_name(header_name));
    std::fprintf(fp, " from %s%s */\n", shown_name(set.sources.front().c_str()),
                 set.sources.size() > 1 ? " and others" : "");
    // Both guard lines come from one loop, so they can't differ: a set called walk gets
    // GLIMTOR_WALK_H. Only a to z are raised, and digits and underscores pass through unchanged.
    for (const char *line : {"#ifndef GLIMTOR_", "#define GLIMTOR_"}) {
        std::fputs(line, fp);
        for (const char c : set.name)
            std::fputc(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c, fp);
        std::fputs("_H\n", fp);
    }
    std::fputc('\n', fp);
    write_includes(fp, set);
    if (set.compressed) {
        // The window define has to precede the decoder's include to have any effect on it, and the
        // check follows the include. The flash or RAM variant goes with where the arrays are
        // placed.
        std::fprintf(fp, "%s%s", set.packing.window ? kUnpackWindow : "",
                     set.progmem ? kUnpackFlash : kUnpackRam);
        if (set.packing.window) std::fputs(kUnpackWindowCheck, fp);
        std::fprintf(fp, "\n");
    }
    // Opened after the includes, so that only this header's own declarations get C linkage and the
    // included headers keep theirs. The linkage lets C++ firmware find arrays compiled as C.
    std::fprintf(fp, "#ifdef __cplusplus\nextern \"C\" {\n#endif\n\n");
    write_defines(fp, set);
    const char *name = set.name.c_str();
    // For a palette set frame_order has already said which bit value is ink, so the general ending
    // is left off.
    std::fprintf(fp, "\n/* Each frame: %s%s. */\n", frame_order(set).c_str(),
                 set.palette != Palette::none ? "" : ", a set bit dark");
    if (set.compressed) {
        const PackedSet &p = set.packing;
        packed_comment(fp, set);
        std::fprintf(fp, "extern const unsigned char %s_packed[%s_packed_bytes]%s;\n", name, name,
                     attribute(set));
        // One entry more than there are frames, so that frame_at[i + 1] is valid for the last
        // frame as well.
        std::fprintf(fp, "extern const %s %s_frame_at[%s_frame_count + 1]%s;\n",
                     step_type(p.frame_at.back()).name, name, name, attribute(set));
        if (set.animation) {
            changes_comment(fp, set);
            std::fprintf(fp, "extern const unsigned char %s_changes[%s_changes_bytes]%s;\n", name,
                         name, attribute(set));
            std::fprintf(fp, "extern const %s %s_step_at[%s_step_count + 1]%s;\n",
                         step_type(p.step_at.back()).name, name, name, attribute(set));
        }
    } else {
        std::fprintf(fp,
                     "extern const unsigned char %s_frames[%s_frame_count][%s_frame_bytes]%s;\n",
                     name, name, name, attribute(set));
    }
    // The step arrays are declared for a compressed animation too, as the firmware still needs
    // each step's frame number and duration.
    if (set.animation) {
        std::fprintf(fp, "/* Step i shows frame %s_step_frame[i] for %s_step_ms[i] ms. */\n", name,
                     name);
        std::fprintf(fp, "extern const %s %s_step_frame[%s_step_count]%s;\n",
                     step_type(largest_frame(set)).name, name, name, attribute(set));
        std::fprintf(fp, "extern const %s %s_step_ms[%s_step_count]%s;\n",
                     step_type(largest_ms(set)).name, name, name, attribute(set));
    }
    std::fprintf(fp, "\n#ifdef __cplusplus\n}\n#endif\n\n#endif\n");
}
