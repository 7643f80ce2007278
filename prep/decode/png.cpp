// png.cpp - PNG through libpng. A picture that is not interlaced is read a row at a time into
// one row's buffer; an interlaced one comes in seven passes over the whole picture, so it is
// decoded whole (its 8-bit rows, width x height x channels bytes) and then given row by row.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <png.h>

#include "format.hpp"

namespace {

// libpng reports a failure by a call that must not return: a longjmp back to the setjmp of the
// step that called it (png_header, png_rows). Those steps hold nothing that owns memory;
// decode_png owns the reader and the buffers, outside their frames.
struct PngInput {
    static constexpr std::size_t kMessage = 128;
    const std::uint8_t *bytes;
    std::size_t size, at = 0;
    bool starved = false, no_memory = false;
    char message[kMessage] = {};
};

void png_read_bytes(png_structp png, png_bytep out, std::size_t n) {
    auto &in = *static_cast<PngInput *>(png_get_io_ptr(png));
    if (n > in.size - in.at) {
        in.starved = true;
        png_error(png, "end of stream");
    }
    std::memcpy(out, in.bytes + in.at, n);
    in.at += n;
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
};

bool png_header(png_structp png, png_infop info, PngLayout &layout) {
    if (setjmp(png_jmpbuf(png))) return false;
    // glimtor-prep's own limit is the pixel count, whatever the shape.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_read_info(png, info);
    // The fewest channels: less for libpng to convert and for the fitting to read. A palette
    // becomes RGB, a grey of 1, 2 or 4 bits 8, and a tRNS colour, which is transparent, an
    // alpha channel; 16-bit samples keep their high byte.
    png_set_expand(png);
    png_set_strip_16(png);
    layout.passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    layout.width = png_get_image_width(png, info);
    layout.height = png_get_image_height(png, info);
    layout.channels = png_get_channels(png, info);
    layout.stride = png_get_rowbytes(png, info);
    return true;
}

// The rows of a picture that is not interlaced, one at a time into row and on to rows.
bool png_rows(png_structp png, std::uint8_t *row, const PngLayout &layout, Rows &rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    for (std::size_t y = 0; y < layout.height; ++y) {
        png_read_row(png, row, nullptr);
        rows.row(row, layout.channels);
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

bool decode_png(const std::uint8_t *bytes, std::size_t size, Rows &rows, std::string &why) {
    PngInput in{bytes, size};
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
    PngLayout layout;
    if (!png_header(reader.png, reader.info, layout)) {
        // Refuse a huge picture by its size even when libpng finds it beyond its own limits.
        std::size_t w = 0, h = 0;
        if (declared_size(Format::png, bytes, size, w, h) && size_refused(w, h, why)) return false;
        return fail("damaged");
    }
    if (size_refused(layout.width, layout.height, why)) return false;
    const std::size_t stride = layout.stride;
    if (layout.passes > 1) {
        std::vector<std::uint8_t> px(stride * layout.height);
        std::vector<png_bytep> rows_at(layout.height);
        for (std::size_t y = 0; y < layout.height; ++y)
            rows_at[y] = &px[y * stride];
        if (!png_all_passes(reader.png, rows_at.data())) return fail("damaged or truncated");
        if (!rows.start(layout.width, layout.height, why)) return false;
        for (std::size_t y = 0; y < layout.height; ++y)
            rows.row(rows_at[y], layout.channels);
        return true;
    }
    std::vector<std::uint8_t> row(stride);
    if (!rows.start(layout.width, layout.height, why)) return false;
    return png_rows(reader.png, row.data(), layout, rows) || fail("damaged or truncated");
}
