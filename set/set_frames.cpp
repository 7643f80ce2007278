// set_frames.cpp - glimtor-set's pictures read and prepared into the set's frames, one after
// another: each picture through glimtor-prep's engine (fit, threshold or dithering) and glimtor's
// layout encoder, each distinct frame stored once, within the set's limits.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <glob.h>
#include <sys/stat.h>

#include "buffers.hpp"
#include "bytes.hpp"
#include "colour.hpp"
#include "decode/gif.hpp"
#include "fit.hpp"
#include "frame_set.hpp"
#include "generate.hpp"
#include "lcd_convert.hpp"
#include "names.hpp"
#include "natural_order.hpp"
#include "prep.hpp"
#include "program.hpp"
#include "read_input.hpp"
#include "set_frames.hpp"

namespace {

// Every frame that comes counts here, before merging: 65535 identical pictures fill the set though
// they store one frame.
constexpr std::size_t kMaxFrames = 65535;      // pictures, GIF frames or cells in one set
// Compared with the distinct frames' raw bytes, before any compression. kMaxSetText spells the
// same limit for the message, so the two change together.
constexpr std::size_t kMaxSetBytes = 8u << 20; // of frames; no flash holds more
constexpr const char *kMaxSetText = "8 MiB";

// The characters that open a glob pattern. pictures_of asks only about an operand that does not
// exist as a path, so a real file named icon[1].png is taken as it stands.
bool has_pattern(const std::string &text) {
    return text.find_first_of("*?[") != std::string::npos;
}

// Prepares frames into the set as they come.
class Builder {
  public:
    // Keeps references, so both must outlive the builder. The set's FrameSet must already have its
    // real frame size, since add() hands it a bare pointer and it reads frame_bytes() bytes from
    // there.
    Builder(SetFile &set, const Request &request) : set_(set), request_(request) {}

    // A frame that came with no delay of its own has ms 0.
    void add(const Screen &screen, const std::string &source, const std::string &label,
             std::uint32_t ms = 0) {
        if (set_.source_frames == kMaxFrames)
            fail(kExitFail, stderr, request_.output, "more than %zu frames in one set", kMaxFrames);
        encode(screen);
        // The count taken beforehand tells new from known: with 3 distinct frames stored, a new
        // one comes back as index 3 and a repeat as 0, 1 or 2.
        const std::size_t known = set_.frames.count();
        const std::size_t frame = set_.frames.add(bytes_.data());
        if (frame == known) {
            // Pushed only for a new frame, which keeps frame_sources parallel to the distinct
            // frames; a repeat leaves the first source in place.
            set_.frame_sources.push_back(source);
            if (set_.frames.count() * set_.frames.frame_bytes() > kMaxSetBytes)
                fail(kExitFail, stderr, request_.output, "more than %s of frames in one set",
                     kMaxSetText);
        }
        ++set_.source_frames;
        // Both, until every picture is read: a GIF of several frames makes the set an animation.
        set_.steps.push_back(
            {frame, request_.delay ? static_cast<std::uint32_t>(request_.delay) : ms});
        // Steps and names each gain one entry per source frame, repeats included, so entry i of
        // either belongs to the same frame. run() clears the list it does not need.
        set_.names.push_back({label, frame});
    }

    // Whether a screen is what a picture of nothing but background gives.
    bool blank(const Screen &screen) {
        // Made at the first call and kept, which holds because every screen of a run has the same
        // size and settings. Both this and the encoding below overwrite bytes_, so add() encodes
        // its screen again.
        if (blank_.empty()) {
            // Four zero channels a pixel: alpha 0, so the background shows through everywhere.
            const std::vector<std::uint8_t> clear(screen.width * screen.height * 4, 0);
            Picture nothing;
            picture_from_pixels(clear.data(), screen.width, screen.height, 4,
                                request_.tone.background, request_.geometry.colour, nothing);
            // The empty picture takes the same toning and encoding as a cell, so inversion or a
            // dithered background alters both alike and the bytes can be compared.
            encode(tone_screen(nothing, request_.tone));
            blank_ = bytes_;
        }
        encode(screen);
        return bytes_ == blank_;
    }

  private:
    // The screen in the set's layout, into bytes_: halves as the left half, then the right; a
    // grey screen's levels (its palette entries, white first: each its ink) through glimtor's
    // grey encoder; a palette's screen (its entries black, white, the colour) through glimtor's
    // planes encoder, the black plane then the colour plane.
    void encode(const Screen &screen) {
        const bool planes = set_.palette != Palette::none;
        // More than one bit a pixel goes by way of an indexed bitmap; plain black and white is
        // packed into rows further down.
        if (planes || layout_info(set_.layout).bits > 1) {
            const std::size_t stride = indexed_row_bytes(screen.width);
            // The bitmap holds its bottom row first: in a screen 64 high, row 0 goes to stored row
            // 63 and row 63 to stored row 0.
            for (std::size_t y = 0; y < screen.height; ++y)
                std::copy_n(&screen.index[y * screen.width], screen.width,
                            &arrayBmp[kPixelStart + (screen.height - 1 - y) * stride]);
            const std::size_t levels = screen.palette.size();
            // For a grey layout of 4 levels, entries 0 to 3 map to 0, 1, 2, 3 when set bits are
            // ink, and to 3, 2, 1, 0 when they are not. The table must be filled before the
            // conversion.
            for (std::size_t i = 0; i < levels; ++i)
                arrayInk[i] = planes ? plane_bits(static_cast<Tint>(i), set_.ink)
                                     : static_cast<std::uint8_t>(set_.ink ? i : levels - 1 - i);
            const std::size_t n = convert_indexed(set_.layout, planes, screen.width, screen.height);
            // arrayLCD is a shared buffer that the next frame overwrites, so the result is copied
            // out at once.
            bytes_.assign(arrayLCD.begin(), arrayLCD.begin() + static_cast<long>(n));
            return;
        }
        const std::size_t row = row_bytes(screen.width);
        // Cleared for each frame, so no bit of the previous one is left in the rows.
        rows_.assign(row * screen.height, 0);
        for (std::size_t y = 0; y < screen.height; ++y)
            pack_row(&rows_[y * row], screen.width, [&](std::size_t x) { return screen(x, y); });
        const std::size_t n =
            encode_layout({screen.width, screen.height, rows_.data()}, set_.layout);
        bytes_.assign(arrayLCD.begin(), arrayLCD.begin() + static_cast<long>(n));
        if (set_.layout == Layout::halves)
            for (std::size_t line = 0; line < kLines; ++line)
                for (std::size_t half = 0; half < 2; ++half)
                    std::copy_n(&arrayLCD[line * kWidth + half * kHalfWidth], kHalfWidth,
                                &bytes_[half * kHalfSize + line * kHalfWidth]);
    }

    SetFile &set_;
    const Request &request_;
    // Scratch kept between frames to reuse its memory. bytes_ holds the screen encoded last;
    // blank_ stays empty until blank() is first called.
    std::vector<std::uint8_t> rows_, bytes_, blank_;
};

// Every frame of a GIF, at its delay. Each screen is fitted a row at a time, as glimtor-prep fits
// a decoder's rows, so that no copy of it in linear light is made beside it.
void add_gif(Builder &builder, const std::string &path, const std::vector<std::uint8_t> &bytes,
             const Request &request, GifsRead &gifs) {
    constexpr int kRgba = 4;
    // Filled by the reader while it runs: the callback takes the size and the frame count from it,
    // and the play count is read afterwards.
    GifScreen screen;
    std::string why;
    const bool ok = read_gif_frames(
        bytes.data(), bytes.size(), screen,
        [&](const std::uint8_t *rgba, std::uint32_t ms) {
            FittedRows rows(request.geometry, request.tone.background);
            std::string refused;
            if (!rows.start(screen.width, screen.height, refused))
                fail(kExitFail, stderr, path.c_str(), "%s", refused.c_str());
            for (std::size_t y = 0; y < screen.height; ++y)
                rows.row(rgba + y * screen.width * kRgba, kRgba);
            const Screen frame = tone_screen(rows.result(), request.tone);
            // The count must already include this screen when the callback runs, which makes the
            // first one "frame 0". All frames of a GIF share one label; that does no harm, since
            // several frames make an animation and run() then clears the names.
            builder.add(frame, file_name(path) + ", frame " + std::to_string(screen.frames - 1),
                        name_of_file(path), ms);
        },
        why);
    // Frames read before the error are in the set by now, but the run ends here, before anything
    // is written.
    if (!ok) fail(kExitFail, stderr, path.c_str(), "%s", why.c_str());
    // Once set it stays set, whatever GIFs follow. A GIF of one frame does not make an animation
    // by itself.
    gifs.animated = gifs.animated || screen.frames > 1;
    // The last GIF read wins; run() uses the value only when there is a single picture.
    gifs.plays = screen.plays;
}

// Each picture, one frame each, and each GIF all its frames.
void add_pictures(Builder &builder, const std::vector<std::string> &pictures,
                  const Request &request, GifsRead &gifs) {
    std::vector<std::uint8_t> bytes;
    std::string why;
    for (const std::string &path : pictures) {
        if (!read_input(path.c_str(), bytes, why))
            fail(kExitFail, stderr, path.c_str(), "%s", why.c_str());
        // Decided by the contents, not by the file's extension.
        if (is_gif(bytes.data(), bytes.size())) {
            add_gif(builder, path, bytes, request, gifs);
            continue;
        }
        // Only the first still is remembered, for run() to name when stills are mixed with
        // animated GIFs and no --delay is given. A one-frame GIF is not counted as a still, as it
        // brings its own delay.
        if (gifs.first_still.empty()) gifs.first_still = path;
        Picture fitted;
        if (!decode_fitted(bytes.data(), bytes.size(), request.geometry, request.tone.background,
                           fitted, why))
            fail(kExitFail, stderr, path.c_str(), "%s", why.c_str());
        builder.add(tone_screen(fitted, request.tone), file_name(path), name_of_file(path));
    }
}

// The cells of one picture, left to right, top to bottom.
void add_cells(Builder &builder, const std::string &path, const Request &request) {
    std::vector<std::uint8_t> bytes;
    std::string why;
    if (!read_input(path.c_str(), bytes, why))
        fail(kExitFail, stderr, path.c_str(), "%s", why.c_str());
    Picture sheet;
    const bool colour = request.geometry.colour;
    // Decoded at its own size, without fitting, so that the cuts fall on whole pixels of the
    // sheet.
    if (!decode_picture(bytes.data(), bytes.size(), request.tone.background, colour, sheet, why))
        fail(kExitFail, stderr, path.c_str(), "%s", why.c_str());
    bytes = {};
    const std::size_t w = request.cell_width, h = request.cell_height;
    // A sheet 130 wide with cells of 16 leaves 2 pixels over and is refused, rather than losing a
    // strip at the edge.
    if (sheet.width % w || sheet.height % h)
        fail(kExitFail, stderr, path.c_str(),
             "is %zu x %zu pixels, not a whole number of %zu x %zu cells", sheet.width,
             sheet.height, w, h);
    const std::size_t planes = colour ? 4 : 1;
    Picture cell{w, h, std::vector<float>(w * h)};
    if (colour) cell.red = cell.green = cell.blue = cell.luminance;
    // Luminance comes first in both lists, so a count of 1 copies it alone and the colour planes,
    // empty without colour, are not touched.
    const std::vector<float> *from[] = {&sheet.luminance, &sheet.red, &sheet.green, &sheet.blue};
    std::vector<float> *to[] = {&cell.luminance, &cell.red, &cell.green, &cell.blue};
    for (std::size_t row = 0; row < sheet.height / h; ++row)
        for (std::size_t column = 0; column < sheet.width / w; ++column) {
            for (std::size_t p = 0; p < planes; ++p)
                for (std::size_t y = 0; y < h; ++y)
                    std::copy_n(&(*from[p])[(row * h + y) * sheet.width + column * w], w,
                                &(*to[p])[y * w]);
            // Each cell is fitted and toned by itself, so dithering carries nothing over from its
            // neighbours and equal cells give equal frames.
            const Screen screen = tone_screen(
                fit_picture(cell, request.geometry, request.tone.background), request.tone);
            // A dropped cell does not count as a source frame. If all are dropped the count stays
            // 0, which run() refuses.
            if (request.drop_blank && builder.blank(screen)) continue;
            // Row and column count from 0 and keep the cell's place in the sheet even when others
            // were dropped. The label may start with a digit because the set's name goes before
            // it.
            builder.add(screen,
                        file_name(path) + ", row " + std::to_string(row) + ", column " +
                            std::to_string(column),
                        std::to_string(row) + "_" + std::to_string(column));
        }
}

} // namespace

// "icons/home.png" gives "home.png"; a path without a slash comes back whole.
std::string file_name(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Operands keep the order they were given in; only what one folder or pattern yields is sorted.
// Nothing is removed as a duplicate, so a picture given twice gives two steps.
std::vector<std::string> pictures_of(char **operands, int count) {
    std::vector<std::string> pictures;
    for (int i = 0; i < count; ++i) {
        const std::string operand = operands[i];
        struct stat st;
        std::vector<std::string> found;
        // Settled before st is reused for the folder's entries.
        const bool exists = stat(operand.c_str(), &st) == 0;
        if (exists && S_ISDIR(st.st_mode)) {
            DIR *dir = opendir(operand.c_str());
            if (!dir)
                fail(kExitFail, stderr, operand.c_str(), "cannot open: %s", std::strerror(errno));
            const std::string folder = operand.back() == '/' ? operand : operand + "/";
            while (const dirent *entry = readdir(dir)) {
                // Skips "." and ".." along with hidden files.
                if (entry->d_name[0] == '.') continue;
                const std::string path = folder + entry->d_name;
                // stat follows links, so a link to a regular file counts; folders inside the
                // folder are not entered.
                if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) found.push_back(path);
            }
            closedir(dir);
            if (found.empty())
                fail(kExitFail, stderr, operand.c_str(), "is a folder with no picture in it");
        } else if (!exists && has_pattern(operand)) {
            glob_t matches;
            // Unsorted, because the natural order is applied below. No match is an error in glob's
            // result, so a pattern cannot silently add nothing.
            if (glob(operand.c_str(), GLOB_NOSORT, nullptr, &matches) != 0)
                fail(kExitFail, stderr, operand.c_str(), "no file matches");
            for (std::size_t m = 0; m < matches.gl_pathc; ++m)
                found.push_back(matches.gl_pathv[m]);
            globfree(&matches);
        } else {
            // An existing file, or a path that does not exist and has no pattern in it; the latter
            // is reported when it is read.
            pictures.push_back(operand);
            continue;
        }
        // readdir promises no order, and byte order would put frame10 before frame2.
        std::sort(found.begin(), found.end(),
                  [](const std::string &a, const std::string &b) { return natural_less(a, b); });
        pictures.insert(pictures.end(), found.begin(), found.end());
    }
    return pictures;
}

// The caller sets the size, layout, palette and FrameSet first. With a grid the returned GifsRead
// keeps its defaults, since the sheet is cut as a single picture.
GifsRead add_frames(SetFile &set, const Request &request,
                    const std::vector<std::string> &pictures) {
    Builder builder(set, request);
    GifsRead gifs;
    if (request.grid)
        add_cells(builder, pictures.front(), request);
    else
        add_pictures(builder, pictures, request, gifs);
    return gifs;
}

// For a set that is not an animation, once set.compressed is final, as the names taken depend on
// it.
void check_names(const SetFile &set, const std::vector<std::string> &pictures) {
    static const char *const kTaken[] = {"width", "height", "frame_bytes", "frame_count", "frames"};
    for (std::size_t i = 0; i < set.names.size(); ++i) {
        const std::string full = set.name + "_" + set.names[i].label;
        // Without a grid, name i comes from picture i. A grid has many names and one picture, so
        // the index is held to the last one.
        const char *picture = pictures[std::min(i, pictures.size() - 1)].c_str();
        if (!is_c_identifier(full.c_str(), set.progmem))
            fail(kExitFail, stderr, picture, "gives the name %s, which is not a C identifier",
                 full.c_str());
        const std::string &label = set.names[i].label;
        // These are taken only in some sets: plane_bytes with a palette, the packed names when
        // compressed. A picture called packed.png is fine in a raw set.
        const bool planes = set.palette != Palette::none && label == "plane_bytes";
        const bool packed =
            set.compressed && (label == "packed" || label == "packed_bytes" || label == "frame_at");
        for (const char *taken : kTaken)
            if (label == taken || planes || packed)
                fail(kExitFail, stderr, picture, "gives the name %s, which the set defines already",
                     full.c_str());
        // Pictures in different folders can share a label, as a/home.png and b/home.png do. Cells
        // of a grid all differ in row or column, so j indexes pictures only where each has its own
        // name.
        for (std::size_t j = 0; j < i; ++j)
            if (set.names[j].label == set.names[i].label)
                fail(kExitFail, stderr, picture, "gives the name %s, as %s does", full.c_str(),
                     pictures[j].c_str());
    }
}
