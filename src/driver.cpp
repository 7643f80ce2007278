// glimtor - converts a 128 x 64, 1-bit BMP into C source for a graphic LCD module whose screen
// is loaded as two 64-column halves.
//
//     glimtor <file in> <file out> [c array name]
//
// The output declares <name>_left[] and <name>_right[], 512 bytes each: for each of the eight
// display lines, one byte per column, bit 0 at the top. Exit status: 0 after a conversion,
// 1 after any failure, 2 after a wrong argument count.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

#include "buffers.hpp"
#include "c_source.hpp"
#include "lcd_convert.hpp"

constexpr int kExitOk = 0;
constexpr int kExitFail = 1;
constexpr int kExitUsage = 2;
constexpr int kMaxArgc = 4;
constexpr const char *kDefaultName = "Splash";

[[noreturn]] static void fail(FILE *stream, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));

static void fail(FILE *stream, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stream, fmt, ap);
    va_end(ap);
    std::exit(kExitFail);
}

[[noreturn]] static void helpfunc() {
    std::printf("Usage : glimtor <file in> <file out> [c array name]\n");
    std::printf("If [c array name] is not given, defaults to <Splash>\n");
    std::exit(kExitUsage);
}

static std::uint32_t le16(std::size_t off) {
    return static_cast<std::uint32_t>(arrayBmp[off] | arrayBmp[off + 1] << 8);
}

static std::uint32_t le32(std::size_t off) {
    return le16(off) | le16(off + 2) << 16;
}

static void bmp_summary() {
    const auto width = static_cast<std::int32_t>(le32(kOffWidth));
    const auto height = static_cast<std::int32_t>(le32(kOffHeight));
    const auto bpp = le16(kOffBpp);

    std::printf("Bmp summary:\n");
    std::printf("\tWidth    : %i\n", width);
    std::printf("\tHeight   : %i\n", height);
    std::printf("\tBitPlane : %u\n", le16(kOffPlanes));
    std::printf("\tBpp      : %u\n", bpp);
    std::printf("\tColors   : %u\n\n", bpp * bpp); // bits squared, as the summary always showed

    if (bpp != 1) fail(stdout, "Colors is not 1, exiting\n");
    if (width != static_cast<std::int32_t>(kWidth)) fail(stdout, "Width is not 128, exiting\n");
    if (height != static_cast<std::int32_t>(kHeight)) fail(stdout, "Height is not 64, exiting\n");
    if (le32(kOffCompression) != 0) fail(stdout, "Compression is not 0, exiting\n");
}

// Reads up to n bytes into dst (or discards them when dst is null); returns the count read.
static unsigned long long read_bytes(FILE *fp, std::uint8_t *dst, unsigned long long n) {
    static std::uint8_t scratch[4096];
    unsigned long long got = 0;
    while (got < n) {
        std::size_t want = sizeof scratch;
        if (n - got < want) want = static_cast<std::size_t>(n - got);
        const std::size_t r = std::fread(dst ? dst + got : scratch, 1, want, fp);
        got += r;
        if (r < want) break;
    }
    return got;
}

// Fills arrayBmp with the header bytes and the pixel rows, which start at the pixel-data
// offset: 62 in the classic layout, later in files with a 108- or 124-byte info header.
static void read_bitmap(const char *path) {
    FILE *fp = std::fopen(path, "rb");
    if (!fp) fail(stderr, "Error opening INPUT file %s.\n", path);

    unsigned long long held = read_bytes(fp, arrayBmp.data(), kPixelStart);
    unsigned long long start = kPixelStart;
    if (held == kPixelStart) {
        const std::uint32_t offset = le32(kOffPixelOffset);
        if (offset > kPixelStart) {
            start = offset;
            held += read_bytes(fp, nullptr, start - kPixelStart);
        }
        if (held == start) held += read_bytes(fp, arrayBmp.data() + kPixelStart, kPixelBytes);
    }
    std::fclose(fp);
    // A short read stops at the end of the file, so held is then the file's length.
    if (held != start + kPixelBytes)
        fail(stderr, "Error reading file %s\nLength is %llu\n", path, held);
}

// The same file under any spelling: ./x.bmp, a symbolic or a hard link.
static bool same_file(const char *a, const char *b) {
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

int main(int argc, char **argv) {
    std::printf("glimtor V 1.0\n");
    std::printf("Bmp image to 128x64 LCD module converter\n");
    std::printf("%s\n\n", kCredit);

    if (argc > kMaxArgc || argc == 1) helpfunc();
    const char *in = argv[1];
    const char *out = argc > 2 ? argv[2] : nullptr;
    const char *name = argc == kMaxArgc ? argv[3] : kDefaultName;

    read_bitmap(in);
    bmp_summary();

    if (!out) fail(stderr, "No OUTPUT file given.\n");
    if (same_file(in, out)) fail(stderr, "INPUT and OUTPUT are the same file %s.\n", out);
    FILE *fp = std::fopen(out, "w");
    if (!fp) fail(stderr, "Error opening OUTPUT file %s.\n", out);

    std::printf("The c arrays will be named %s_left[] and %s_right\n", name, name);
    std::printf("\nFile %s opened\nConvertion started... ", out);
    std::fflush(stdout); // keep the progress line ahead of a write error on a terminal

    convert_1bpp();

    write_c_source(fp, name);

    // Writes are buffered: a full disk shows up at the flush or the close at the latest.
    const bool written = std::fflush(fp) == 0 && !std::ferror(fp);
    if (std::fclose(fp) != 0 || !written) fail(stderr, "Error writing OUTPUT file %s.\n", out);

    std::printf("Convertion finished\n");
    return kExitOk;
}
