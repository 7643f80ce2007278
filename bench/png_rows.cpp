// png_rows - the floor for glimtor-prep on PNG: a bare row-by-row decode with libspng or libpng,
// every row into one buffer and dropped, nothing else. compare-prep.sh times it beside
// glimtor-prep.
//
//     png_rows spng|libpng <picture.png>
//
// libpng gives its rows with palettes and transparency expanded and 16-bit samples cut to 8, as
// glimtor-prep asks it; libspng 8-bit RGBA rows, the same work by its own means. libspng is
// optional (GLIMTOR_BENCH_SPNG): without it, "spng" is refused with status 2.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>
#ifdef GLIMTOR_BENCH_SPNG
#include <spng.h>
#endif

namespace {

std::vector<unsigned char> read_all(const char *path) {
    std::vector<unsigned char> bytes;
    std::FILE *f = std::fopen(path, "rb");
    if (!f) return bytes;
    unsigned char buf[1 << 16];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return bytes;
}

#ifdef GLIMTOR_BENCH_SPNG
int with_spng(const std::vector<unsigned char> &bytes) {
    spng_ctx *ctx = spng_ctx_new(0);
    spng_ihdr ihdr{};
    if (!ctx || spng_set_png_buffer(ctx, bytes.data(), bytes.size()) || spng_get_ihdr(ctx, &ihdr) ||
        spng_decode_image(ctx, nullptr, 0, SPNG_FMT_RGBA8,
                          SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE))
        return 1;
    std::vector<unsigned char> row(std::size_t{ihdr.width} * 4);
    for (std::uint32_t y = 0; y < ihdr.height; ++y) {
        const int error = spng_decode_row(ctx, row.data(), row.size());
        if (error && error != SPNG_EOI) return 1;
    }
    spng_ctx_free(ctx);
    return 0;
}
#endif

struct Source {
    const std::vector<unsigned char> &bytes;
    std::size_t at = 0;
};

void read_bytes(png_structp png, png_bytep out, png_size_t n) {
    auto *s = static_cast<Source *>(png_get_io_ptr(png));
    if (n > s->bytes.size() - s->at) png_error(png, "truncated");
    std::memcpy(out, s->bytes.data() + s->at, n);
    s->at += n;
}

int with_libpng(const std::vector<unsigned char> &bytes) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (!png || !info) return 1;
    Source source{bytes};
    if (setjmp(png_jmpbuf(png))) return 1;
    png_set_read_fn(png, &source, read_bytes);
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX); // glimtor-prep's own limit is
                                                                // the pixel count
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    std::vector<unsigned char> row(png_get_rowbytes(png, info));
    const png_uint_32 height = png_get_image_height(png, info);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, row.data(), nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3 || (std::strcmp(argv[1], "spng") != 0 && std::strcmp(argv[1], "libpng") != 0)) {
        std::fputs("usage: png_rows spng|libpng <picture.png>\n", stderr);
        return 2;
    }
    const auto bytes = read_all(argv[2]);
    if (bytes.empty()) return 1;
    if (std::strcmp(argv[1], "libpng") == 0) return with_libpng(bytes);
#ifdef GLIMTOR_BENCH_SPNG
    return with_spng(bytes);
#else
    std::fputs("png_rows: built without libspng (libspng-dev)\n", stderr);
    return 2;
#endif
}
