// glimtor - converts a 128 x 64, 1-bit BMP into C source for a graphic LCD module whose screen
// is loaded as two 64-column halves.
//
//     glimtor <file in> <file out> [c array name]
//     glimtor --help | --version
//
// The output declares <name>_left[] and <name>_right[], 512 bytes each: for each of the eight
// display lines, one byte per column, bit 0 at the top. Exit status: 0 after a conversion,
// 1 after any failure, 2 after a wrong argument count.
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "buffers.hpp"
#include "bytes.hpp"
#include "c_source.hpp"
#include "lcd_convert.hpp"
#include "program.hpp"
#include "version.hpp"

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

static void usage() {
    std::printf("Usage : glimtor <file in> <file out> [c array name]\n");
    std::printf("If [c array name] is not given, defaults to <Splash>\n");
}

[[noreturn]] static void helpfunc() {
    usage();
    std::exit(kExitUsage);
}

// The header fields of the picture held in arrayBmp.
static std::uint32_t le16(std::size_t off) {
    return le16(&arrayBmp[off]);
}

static std::uint32_t le32(std::size_t off) {
    return le32(&arrayBmp[off]);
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

// The palette as the rows are read past it: entry 0 and entry 1, blue, green, red, unused.
static std::uint64_t palette_at = UINT64_MAX;
static std::array<std::uint8_t, kPaletteEntries * kPaletteEntrySize> palette;
static bool palette_seen;

// Reads up to n bytes into dst, or past them when dst is null, from file position pos; returns
// the count read. Bytes that belong to the palette are kept on the way.
static std::uint64_t read_bytes(FILE *fp, std::uint8_t *dst, std::uint64_t pos, std::uint64_t n) {
    static std::uint8_t scratch[4096];
    std::uint64_t got = 0;
    while (got < n) {
        std::size_t want = sizeof scratch;
        if (n - got < want) want = static_cast<std::size_t>(n - got);
        std::uint8_t *buf = dst ? dst + got : scratch;
        const std::size_t r = std::fread(buf, 1, want, fp);
        for (std::size_t i = 0; i < r; ++i) {
            const std::uint64_t at = pos + got + i;
            if (at >= palette_at && at - palette_at < palette.size())
                palette[static_cast<std::size_t>(at - palette_at)] = buf[i];
        }
        got += r;
        if (r < want) break;
    }
    return got;
}

[[noreturn]] static void short_file(const char *path, std::uint64_t length) {
    fail(stderr, "Error reading file %s\nLength is %llu\n", path,
         static_cast<unsigned long long>(length));
}

// Fills arrayBmp with the header bytes and the pixel rows. The rows start at the pixel-data
// offset the file gives (62 in the classic layout, later after a 108- or 124-byte info header,
// 58 after a one-entry palette), unless that offset points into the headers or the palette;
// then at 62, where most such writers put them.
static void read_bitmap(const char *path) {
    FILE *fp = std::fopen(path, "rb");
    if (!fp) fail(stderr, "Error opening INPUT file %s.\n", path);

    std::uint64_t held = read_bytes(fp, arrayBmp.data(), 0, kPixelStart);
    if (held < kPixelStart) short_file(path, held);
    if (arrayBmp[kOffSignature] != 'B' || arrayBmp[kOffSignature + 1] != 'M')
        fail(stdout, "Signature is not BM, exiting\n");
    const std::uint32_t info_size = le32(kOffInfoSize);
    if (info_size < kInfoHeaderSize)
        fail(stdout, "Info header is smaller than 40 bytes, exiting\n");

    const std::uint32_t used = le32(kOffColorsUsed);
    const std::uint64_t entries = used == 1 || used == 2 ? used : kPaletteEntries;
    palette_at = kFileHeaderSize + std::uint64_t{info_size};
    const std::uint64_t palette_end = palette_at + entries * kPaletteEntrySize;
    const std::uint32_t offset = le32(kOffPixelOffset);
    const std::uint64_t start = offset >= palette_end ? offset : kPixelStart;

    // The palette bytes that came with the header; later ones are kept as they are read.
    for (std::uint64_t at = palette_at; at < kPixelStart && at - palette_at < palette.size(); ++at)
        palette[static_cast<std::size_t>(at - palette_at)] = arrayBmp[static_cast<std::size_t>(at)];
    palette_seen = entries == kPaletteEntries && palette_end <= start;

    std::uint8_t *rows = arrayBmp.data() + kPixelStart;
    std::uint64_t wanted = kPixelBytes;
    if (start < kPixelStart) { // the first row bytes came in with the header
        const auto early = static_cast<std::size_t>(kPixelStart - start);
        std::memmove(rows, arrayBmp.data() + start, early);
        rows += early;
        wanted -= early;
    } else {
        held += read_bytes(fp, nullptr, held, start - kPixelStart);
    }
    if (held >= start) held += read_bytes(fp, rows, held, wanted);
    std::fclose(fp);
    // A short read stops at the end of the file, so held is then the file's length.
    if (held != start + kPixelBytes) short_file(path, held);
}

// Luma of a palette entry, Rec. 709 weights on its stored values.
static std::uint32_t luma(std::size_t entry) {
    const std::uint8_t *c = &palette[entry * kPaletteEntrySize];
    return 722u * c[0] + 7152u * c[1] + 2126u * c[2];
}

int main(int argc, char **argv) {
    guard_console();
    const bool alone = argc == 2;
    if (alone && std::strcmp(argv[1], "--version") == 0) {
        std::printf("glimtor V %s\n", kVersion);
        return kExitOk;
    }
    std::printf("glimtor V %s\n", kVersion);
    std::printf("Bmp image to 128x64 LCD module converter\n");
    std::printf("%s\n\n", kCredit);

    if (alone && std::strcmp(argv[1], "--help") == 0) {
        usage();
        return kExitOk;
    }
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
    if (palette_seen && luma(0) > luma(1)) {
        std::fflush(stdout);
        std::fprintf(stderr, "Note: the palette lists the light colour first; the module will "
                             "show this picture inverted\n");
    }
    return kExitOk;
}
