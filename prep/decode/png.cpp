// png.cpp - PNG through libpng, the file read as libpng asks for it. A picture that is not
// interlaced is read a row at a time into a strip of rows (rows.hpp), given on when full; an
// interlaced one comes in seven passes over the whole picture, so it is decoded whole (its 8-bit
// rows, width x height x channels bytes) and then given at once. What that will hold is known
// from the header and held to the memory limit before libpng allocates for it; a picture of more
// rows than most_png_rows (picture.hpp) is refused there too, for libpng's cost of each row. libpng
// is asked only for the transforms a picture needs: one asked for runs on every row, even where
// it changes nothing. Text and colour-profile chunks are skipped unread (glimtor-prep never uses
// them, and they are compressed).
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <png.h>

#include "format.hpp"

namespace {

// libpng reports a failure by a call that must not return: a longjmp back to the setjmp of the
// step that called it (png_header, png_start, png_rows, png_all_passes). Those steps hold nothing
// that owns memory; decode_png owns the reader and the buffers, outside their frames.
struct PngInput {
    static constexpr std::size_t kMessage = 128;
    Input &input;
    bool starved = false, no_memory = false;
    char message[kMessage] = {};
};

void png_read_bytes(png_structp png, png_bytep out, std::size_t n) {
    auto &in = *static_cast<PngInput *>(png_get_io_ptr(png));
    if (in.input.read(out, n) != n) {
        in.starved = true;
        png_error(png, "end of stream");
    }
}

[[noreturn]] void png_failed(png_structp png, png_const_charp message) {
    auto &in = *static_cast<PngInput *>(png_get_error_ptr(png));
    std::snprintf(in.message, sizeof in.message, "%s", message);
    png_longjmp(png, 1);
}

// A warning (an ancillary chunk skipped) leaves the pixels as they are, and the console quiet.
void png_warned(png_structp, png_const_charp) {}

png_voidp png_allocate(png_structp png, png_alloc_size_t n) {
    void *p = std::malloc(n);
    if (!p) static_cast<PngInput *>(png_get_mem_ptr(png))->no_memory = true;
    return p;
}

void png_release(png_structp, png_voidp p) {
    std::free(p);
}

// The reader and its info, destroyed however decode_png ends.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngReader(const PngReader &) = delete;
    PngReader &operator=(const PngReader &) = delete;
    explicit PngReader(PngInput &in) {
        png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &in, png_failed, png_warned, &in,
                                       png_allocate, png_release);
        if (png) info = png_create_info_struct(png);
    }
    ~PngReader() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

// The rows libpng gives: 8-bit samples in the fewest channels that hold the picture.
struct PngLayout {
    std::size_t width = 0, height = 0;
    std::size_t stride = 0;
    int channels = 0, passes = 1;
    std::uint64_t needed = 0;   // bytes decoding will hold
    std::uint64_t scanline = 0; // a row's bytes in the file, its filter byte included
};

// Chunks skipped unread: text and profiles, which are compressed, and palette suggestions.
constexpr png_byte kUnread[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT";
constexpr int kUnreadCount = 5;

// The header, up to the first pixels, and what decoding will hold: libpng's two rows (the
// current and the previous, for the filters), and our strip of rows, or a row and an interlaced
// picture whole.
bool png_header(png_structp png, png_infop info, std::uint64_t limit, PngLayout &layout) {
    if (setjmp(png_jmpbuf(png))) return false;
    // glimtor-prep's own limits are the pixel count and the memory, whatever the shape.
    png_set_user_limits(png, kMaxPixels, kMaxPixels);
    png_set_chunk_malloc_max(png, static_cast<png_alloc_size_t>(limit));
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kUnread, kUnreadCount);
    png_read_info(png, info);
    layout.width = png_get_image_width(png, info);
    layout.height = png_get_image_height(png, info);
    const int type = png_get_color_type(png, info);
    const bool alpha = (type & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    const int channels = (type & PNG_COLOR_MASK_COLOR ? 3 : 1) + (alpha ? 1 : 0);
    const std::uint64_t w = layout.width, h = layout.height,
                        out_row = w * static_cast<unsigned>(channels);
    const std::uint64_t file_row =
        (w * png_get_bit_depth(png, info) * png_get_channels(png, info) + 7) / 8;
    layout.scanline = file_row + 1;
    // libpng's rows hold the widest form a row takes: as in the file, or expanded to 8 bits.
    layout.needed = 2 * (std::max(file_row, out_row) + 1);
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE)
        layout.needed += out_row + h * (out_row + sizeof(png_bytep));
    else
        layout.needed += std::max<std::uint64_t>(1, kStripBytes / out_row) * out_row;
    return true;
}

// The transforms to 8-bit samples, and the rows they give.
bool png_start(png_structp png, png_infop info, PngLayout &layout) {
    if (setjmp(png_jmpbuf(png))) return false;
    // The fewest channels: less for libpng to convert and for the fitting to read. A palette
    // becomes RGB, a grey of 1, 2 or 4 bits 8, and a tRNS colour, which is transparent, an
    // alpha channel; 16-bit samples keep their high byte.
    const int depth = png_get_bit_depth(png, info);
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE || depth < 8 ||
        png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_expand(png);
    if (depth == 16) png_set_strip_16(png);
    layout.passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    layout.channels = png_get_channels(png, info);
    layout.stride = png_get_rowbytes(png, info);
    return true;
}

// The rows of a picture that is not interlaced, one at a time into the strip (room for count
// rows) and on to rows when it is full.
bool png_rows(png_structp png, std::uint8_t *strip, std::size_t count, const PngLayout &layout,
              Rows &rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    for (std::size_t y = 0; y < layout.height; y += count) {
        const std::size_t n = std::min(count, layout.height - y);
        for (std::size_t i = 0; i < n; ++i)
            png_read_row(png, strip + i * layout.stride, nullptr);
        rows.strip(strip, n, layout.channels);
    }
    return true;
}

// An interlaced picture's rows come in passes: it is decoded whole, into rows_at.
bool png_all_passes(png_structp png, png_bytepp rows_at) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows_at);
    return true;
}

} // namespace

bool decode_png(Input &input, Rows &rows, std::string &why) {
    std::uint8_t header[Input::kPeekMost];
    const std::size_t header_size = input.peek(header, sizeof header);
    PngInput in{input};
    const auto fail = [&](const char *what) {
        if (in.no_memory)
            why = kOutOfMemory;
        else
            why =
                std::string(in.starved ? "truncated" : what) + " PNG picture (" + in.message + ")";
        return false;
    };
    const PngReader reader(in);
    if (!reader.info) {
        why = kOutOfMemory;
        return false;
    }
    png_set_read_fn(reader.png, &in, png_read_bytes);
    const std::uint64_t file_size = input.known_size();
    PngLayout layout;
    if (!png_header(reader.png, reader.info, memory_limit(file_size), layout)) {
        // Refuse a huge picture by its size even when libpng finds it beyond its own limits.
        std::size_t w = 0, h = 0;
        if (declared_size(Format::png, header, header_size, w, h) && size_refused(w, h, why))
            return false;
        return fail("damaged");
    }
    if (size_refused(layout.width, layout.height, why) ||
        memory_refused(layout.needed, file_size, why))
        return false;
    if (const std::uint64_t most = most_png_rows(layout.scanline); layout.height > most) {
        why = "too tall a PNG picture: " + std::to_string(layout.height) + " rows, more than " +
              std::to_string(most) + " at its width and depth";
        return false;
    }
    if (!png_start(reader.png, reader.info, layout)) return fail("damaged");
    const std::size_t stride = layout.stride;
    if (layout.passes > 1) {
        std::vector<std::uint8_t> px(stride * layout.height);
        std::vector<png_bytep> rows_at(layout.height);
        for (std::size_t y = 0; y < layout.height; ++y)
            rows_at[y] = &px[y * stride];
        if (!png_all_passes(reader.png, rows_at.data())) return fail("damaged or truncated");
        if (!rows.start(layout.width, layout.height, why)) return false;
        rows.strip(px.data(), layout.height, layout.channels);
        return true;
    }
    const std::size_t count = strip_rows(stride);
    std::vector<std::uint8_t> strip(count * stride);
    if (!rows.start(layout.width, layout.height, why)) return false;
    return png_rows(reader.png, strip.data(), count, layout, rows) || fail("damaged or truncated");
}
