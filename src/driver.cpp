// glimtor - converts a 1-bit BMP into C source for a monochrome display: by default the
// 128 x 64 graphic LCD module whose screen is loaded as two 64-column halves.
//
//     glimtor [--layout <layout>] [--palette <palette>] [--ink 0|1] [--progmem]
//             [--header <file.h>] [--compress <method>] [--] <file in> <file out> [c array name]
//     glimtor --help | --version
//
// By default the output declares <name>_left[] and <name>_right[], 512 bytes each: for each of
// the eight display lines, one byte per column, bit 0 at the top. The other layouts (see
// layouts.hpp) take the picture's own size. The grey layouts and --palette take an 8-bit
// indexed BMP instead of a 1-bit one, each palette entry made a grey level or black, white or
// the colour. Exit status: 0 after a conversion, 1 after any failure, 2 after a wrong argument
// count or option.
#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "buffers.hpp"
#include "bytes.hpp"
#include "c_source.hpp"
#include "colour.hpp"
#include "generate.hpp"
#include "lcd_convert.hpp"
#include "output_path.hpp"
#include "pending_output.hpp"
#include "program.hpp"
#include "version.hpp"

constexpr int kMaxArgc = 4;
constexpr int kMaxFiles = kMaxArgc - 1; // in, out, name
// The halves' names as the console has always given them; the suffixes are written out rather
// than formatted in, as that costs every run, and held to the layout table here.
constexpr char kHalvesNamed[] = "The c arrays will be named %s_left[] and %s_right\n";
constexpr bool each_name_has_its_suffix(std::string_view format) {
    std::size_t at = 0;
    for (const std::string_view suffix : kHalvesSuffixes) {
        at = format.find("%s", at);
        if (at == std::string_view::npos || format.substr(at + 2, suffix.size()) != suffix)
            return false;
        at += 2;
    }
    return true;
}
static_assert(each_name_has_its_suffix(kHalvesNamed));

// What the options ask for; any of them makes the name a C identifier and the usage list them.
static Generated generated;
static const char *header_path = nullptr;
static PendingOutput header; // the file header_path leads to, opened before the .c
static bool options_given = false;
static bool layout_given = false, ink_given = false;

// An 8-bit indexed picture in, for a grey layout or a palette's planes.
static bool indexed() {
    return layout_info(generated.layout).bits > 1 || generated.palette != Palette::none;
}

// The two lines glimtor always printed, then with_options every option and layout.
static void usage(std::FILE *stream, bool with_options) {
    std::fprintf(stream, "Usage : glimtor <file in> <file out> [c array name]\n");
    std::fprintf(stream, "If [c array name] is not given, defaults to <%s>\n", kDefaultName);
    if (!with_options) return;
    std::fprintf(stream, "Options, before the file names (-- ends them):\n");
    std::fprintf(stream, "  --layout <layout>  the order of the bytes, halves if not given:\n");
    for (const LayoutInfo &info : kLayouts)
        std::fprintf(stream, "    %-8s %s%s\n", info.name, info.for_text,
                     info.module_size ? " (128x64 only)" : "");
    std::fprintf(stream,
                 "  --palette <palette>  two rows planes of an 8-bit picture, for e-paper:\n");
    for (const PaletteInfo &info : kPalettes)
        std::fprintf(stream, "    %-8s %s\n", info.name, info.for_text);
    std::fprintf(stream, "  --ink 0|1          1: a grey value or a plane's set bit is ink (the "
                         "default); 0: the reverse\n");
    std::fprintf(stream, "  --progmem          the arrays in AVR flash, PROGMEM\n");
    std::fprintf(stream, "  --header <file.h>  also write the header that declares them\n");
    std::fprintf(stream, "  --compress <method>  the array as a stream for glimtor_unpack.h:\n");
    for (const pack::MethodInfo &method : pack::kMethods)
        std::fprintf(stream, "    %-8s %s\n", method.name, method.help);
}

// A wrong option is told every option, as is a wrong file count after options.
const Program kProgram = {.name = "glimtor",
                          .usage = [](std::FILE *stream) { usage(stream, true); },
                          .names_itself = false};

[[noreturn]] static void helpfunc() {
    usage(stdout, options_given);
    std::exit(kExitUsage);
}

static void banner() {
    std::printf("glimtor V %s\n", kVersion);
    std::printf("Bmp image to 128x64 LCD module converter\n");
    std::printf("%s\n\n", kCredit);
}

// --help: the whole usage, then where to read more.
static void print_help() {
    usage(stdout, true);
    std::printf("  --help             this text\n");
    std::printf("  --version          the version alone\n\n");
    std::printf("More in man glimtor. Other pictures (PNG, JPEG, GIF, ...) become the 1-bit BMP\n");
    std::printf("with glimtor-prep; glimtor-view shows a generated file as the display will.\n");
    std::printf("Each has --help and a man page.\n");
}

// The header fields of the picture held in arrayBmp.
static std::uint32_t bmp_field16(std::size_t off) {
    return le16(&arrayBmp[off]);
}

static std::uint32_t bmp_field32(std::size_t off) {
    return le32(&arrayBmp[off]);
}

static void bmp_summary() {
    const auto width = static_cast<std::int32_t>(bmp_field32(kOffWidth));
    const auto height = static_cast<std::int32_t>(bmp_field32(kOffHeight));
    const auto bpp = bmp_field16(kOffBpp);

    std::printf("Bmp summary:\n");
    std::printf("\tWidth    : %i\n", width);
    std::printf("\tHeight   : %i\n", height);
    std::printf("\tBitPlane : %u\n", bmp_field16(kOffPlanes));
    std::printf("\tBpp      : %u\n", bpp);
    std::printf("\tColors   : %u\n\n", bpp * bpp); // bits squared, as the summary always showed

    if (indexed()) {
        if (bpp != kIndexedBpp) fail(kExitFail, stdout, nullptr, "Bpp is not 8, exiting");
    } else if (bpp != 1) {
        fail(kExitFail, stdout, nullptr, "Colors is not 1, exiting");
    }
    if (const char *why = size_problem(generated.layout, width, height))
        fail(kExitFail, stdout, nullptr, "%s, exiting", why);
    if (bmp_field32(kOffCompression) != 0)
        fail(kExitFail, stdout, nullptr, "Compression is not 0, exiting");
}

// The palette as the rows are read past it: its entries' blue, green, red, unused; of a 1-bit
// picture entries 0 and 1, of an 8-bit one all it has.
static std::uint64_t palette_at = UINT64_MAX;
static std::array<std::uint8_t, kMaxPaletteEntries * kPaletteEntrySize> palette;
static std::size_t palette_bytes = kPaletteEntries * kPaletteEntrySize; // those kept
static bool palette_seen;

// Copies those of the r bytes read at file position at that belong to the palette: its few
// bytes are looked for in the block, not each byte of the rows tested.
static void keep_palette(const std::uint8_t *buf, std::uint64_t at, std::size_t r) {
    if (palette_at == UINT64_MAX) return; // not known before the header is read
    for (std::size_t k = 0; k < palette_bytes; ++k)
        if (palette_at + k >= at && palette_at + k - at < r)
            palette[k] = buf[static_cast<std::size_t>(palette_at + k - at)];
}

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
        keep_palette(buf, pos + got, r);
        got += r;
        if (r < want) break;
    }
    return got;
}

[[noreturn]] static void short_file(const char *path, std::uint64_t length) {
    fail(kExitFail, stderr, nullptr, "Error reading file %s\nLength is %llu", path,
         static_cast<unsigned long long>(length));
}

// The bytes of pixel rows to read: without options the module's 1024 (as glimtor always read
// them), otherwise those of a 1-bit picture (or an 8-bit one, for a grey layout or a palette)
// of the size in the header; none for a size out of range or the wrong depth, which the summary
// reports.
static std::uint64_t pixel_bytes() {
    if (!options_given) return kPixelBytes;
    const auto width = static_cast<std::int32_t>(bmp_field32(kOffWidth));
    const auto height = static_cast<std::int32_t>(bmp_field32(kOffHeight));
    if (size_problem(Layout::pages, width, height)) return 0;
    if (indexed() && bmp_field16(kOffBpp) != kIndexedBpp) return 0; // the summary says so
    const auto w = static_cast<std::size_t>(width);
    return (indexed() ? indexed_row_bytes(w) : stored_row_bytes(w)) *
           static_cast<std::uint64_t>(height);
}

// The palette entries of an 8-bit picture, kept for its pixels: those the header counts (all
// 256 for 0), but only those before the rows where the offset puts the rows within them.
static std::size_t palette_entries = 0;
static std::size_t indexed_entries(std::uint32_t used, std::uint32_t offset) {
    if (used > kMaxPaletteEntries)
        fail(kExitFail, stdout, nullptr, "Colors used is more than 256, exiting");
    std::uint64_t entries = used ? used : kMaxPaletteEntries;
    if (offset < palette_at + entries * kPaletteEntrySize)
        entries = offset > palette_at ? (offset - palette_at) / kPaletteEntrySize : 0;
    if (entries == 0) fail(kExitFail, stdout, nullptr, "No palette before the pixels, exiting");
    palette_entries = static_cast<std::size_t>(entries);
    palette_bytes = palette_entries * kPaletteEntrySize;
    return palette_entries;
}

// Fills arrayBmp with the header bytes and the pixel rows. The rows start at the pixel-data
// offset the file gives (62 in the classic layout, later after a 108- or 124-byte info header,
// 58 after a one-entry palette), unless that offset points into the headers or the palette;
// then at 62, where most such writers put them.
static void read_bitmap(const char *path) {
    FILE *fp = std::fopen(path, "rb");
    if (!fp) fail(kExitFail, stderr, nullptr, "Error opening INPUT file %s.", path);

    std::uint64_t held = read_bytes(fp, arrayBmp.data(), 0, kPixelStart);
    if (held < kPixelStart) short_file(path, held);
    if (arrayBmp[kOffSignature] != 'B' || arrayBmp[kOffSignature + 1] != 'M')
        fail(kExitFail, stdout, nullptr, "Signature is not BM, exiting");
    const std::uint32_t info_size = bmp_field32(kOffInfoSize);
    if (info_size < kInfoHeaderSize)
        fail(kExitFail, stdout, nullptr, "Info header is smaller than 40 bytes, exiting");

    const std::uint32_t used = bmp_field32(kOffColorsUsed);
    std::uint64_t entries = used == 1 || used == 2 ? used : kPaletteEntries;
    palette_at = kFileHeaderSize + std::uint64_t{info_size};
    const std::uint32_t offset = bmp_field32(kOffPixelOffset);
    if (indexed()) entries = indexed_entries(used, offset);
    const std::uint64_t palette_end = palette_at + entries * kPaletteEntrySize;
    const std::uint64_t start = offset >= palette_end ? offset : kPixelStart;

    // The palette bytes that came with the header; later ones are kept as they are read.
    for (std::uint64_t at = palette_at; at < kPixelStart && at - palette_at < palette_bytes; ++at)
        palette[static_cast<std::size_t>(at - palette_at)] = arrayBmp[static_cast<std::size_t>(at)];
    palette_seen = entries == kPaletteEntries && palette_end <= start;

    std::uint8_t *rows = arrayBmp.data() + kPixelStart;
    const std::uint64_t all = pixel_bytes();
    std::uint64_t wanted = all;
    if (start < kPixelStart) { // the first row bytes came in with the header
        const auto early = static_cast<std::size_t>(std::min(kPixelStart - start, all));
        std::memmove(rows, arrayBmp.data() + start, early);
        rows += early;
        wanted -= early;
    } else {
        held += read_bytes(fp, nullptr, held, start - kPixelStart);
    }
    if (held >= start) held += read_bytes(fp, rows, held, wanted);
    std::fclose(fp);
    // A short read stops at the end of the file, so held is then the file's length.
    if (held != start + all) short_file(path, held);
}

// What each palette entry of an 8-bit picture becomes (arrayInk), once every pixel is known to
// index one of them: its lightness's nearest level, or black, white or the colour nearest it in
// linear light; the ink, or the reverse with --ink 0.
static void palette_inks(std::size_t width, std::size_t height) {
    const std::size_t stride = indexed_row_bytes(width);
    for (std::size_t y = 0; y < height; ++y) // from the top, as the message counts rows
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t index = arrayBmp[kPixelStart + (height - 1 - y) * stride + x];
            if (index >= palette_entries)
                fail(kExitFail, stdout, nullptr,
                     "Pixel %zu, %zu is colour %u of a palette of %zu, exiting", x, y,
                     unsigned{index}, palette_entries);
        }
    const unsigned bits = layout_info(generated.layout).bits;
    const Rgb colour = generated.palette == Palette::none
                           ? Rgb{}
                           : linear_rgb(palette_info(generated.palette).rgb);
    for (std::size_t i = 0; i < palette_entries; ++i) {
        const std::uint8_t *c = &palette[i * kPaletteEntrySize]; // blue, green, red
        const Rgb rgb = {linear_of(c[2]), linear_of(c[1]), linear_of(c[0])};
        if (generated.palette != Palette::none) {
            arrayInk[i] = plane_bits(nearest_tint(rgb, colour), generated.ink);
        } else {
            const unsigned levels = 1u << bits;
            const unsigned k = nearest_level(luminance(rgb[0], rgb[1], rgb[2]), levels);
            arrayInk[i] = static_cast<std::uint8_t>(generated.ink ? levels - 1 - k : k);
        }
    }
}

// Luma of a palette entry, Rec. 709 weights on its stored values.
static std::uint32_t luma(std::size_t entry) {
    const std::uint8_t *c = &palette[entry * kPaletteEntrySize];
    return 722u * c[0] + 7152u * c[1] + 2126u * c[2];
}

// What --compress chose, and the sizes it chose by.
static void packing_summary(std::size_t width, std::size_t height, std::size_t stream) {
    if (generated.layout == Layout::halves) {
        std::printf("Not compressed: the halves layout's two arrays stay raw\n");
        return;
    }
    const std::size_t raw = layout_bytes(generated.layout, width, height);
    // A picture the method would not make smaller is stored, for the decoder without a window.
    if (is_stored(generated)) {
        std::printf("Stored (stream format %u): %zu bytes raw, %zu stored, %zu decoder%s\n",
                    unsigned{pack::kVersion}, raw, generated.packed, pack::kDecoderFlashBytes,
                    generated.compress == pack::Method::window
                        ? ", no window: the window would not make it smaller"
                        : ": the stream would not make it smaller");
        return;
    }
    if (generated.compress == pack::Method::window) {
        std::printf("Compressed (window format %u): %zu bytes raw, %zu compressed, %zu decoder, "
                    "%zu of RAM\n",
                    unsigned{pack::kVersion}, raw, generated.packed, pack::kWindowDecoderFlashBytes,
                    pack::kWindowDecoderRamBytes);
        return;
    }
    if (generated.packed)
        std::printf("Compressed (stream format %u): %zu bytes raw, %zu compressed, %zu decoder\n",
                    unsigned{pack::kVersion}, raw, generated.packed, pack::kDecoderFlashBytes);
    else
        std::printf("Not compressed: %zu bytes raw, %zu compressed, %zu decoder, which does not "
                    "pay\n",
                    raw, stream, pack::kDecoderFlashBytes);
}

// Reads the options before the file names into generated, header_path and options_given; returns
// the index of the first file name. --help and --version end the run here.
static int parse_options(int argc, char **argv) {
    bool help = false;
    bool version = false;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--") == 0) {
            ++i;
            break;
        }
        // --layout=pages as well as --layout pages.
        const char *eq = std::strchr(arg, '=');
        const std::size_t key = eq ? static_cast<std::size_t>(eq - arg) : std::strlen(arg);
        const auto is = [&](const char *option) {
            return std::strlen(option) == key && std::strncmp(arg, option, key) == 0;
        };
        // An empty value is as missing as none: it names no layout and no file.
        const auto value = [&]() -> const char * {
            const char *given = eq ? eq + 1 : i + 1 < argc ? argv[++i] : "";
            if (*given == '\0') {
                banner();
                fail(kExitUsage, stdout, nullptr, "No value after %s", arg);
            }
            return given;
        };
        if (is("--help") && !eq) {
            help = true;
        } else if (is("--version") && !eq) {
            version = true;
        } else if (is("--progmem") && !eq) {
            generated.progmem = options_given = true;
        } else if (is("--layout")) {
            const char *name = value();
            const LayoutInfo *info = find_layout(name);
            if (!info) {
                banner();
                fail(kExitUsage, stdout, nullptr, "Unknown layout %s", name);
            }
            generated.layout = info->layout;
            options_given = layout_given = true;
        } else if (is("--palette")) {
            const char *name = value();
            const PaletteInfo *info = find_palette(name);
            if (!info) {
                banner();
                fail(kExitUsage, stdout, nullptr, "Unknown palette %s", name);
            }
            generated.palette = info->palette;
            options_given = true;
        } else if (is("--ink")) {
            const char *ink = value();
            if (std::strcmp(ink, "0") != 0 && std::strcmp(ink, "1") != 0) {
                banner();
                fail(kExitUsage, stdout, nullptr, "--ink is 0 or 1, not %s", ink);
            }
            generated.ink = ink[0] == '1';
            options_given = ink_given = true;
        } else if (is("--compress")) {
            const char *method = value();
            const auto known = std::find_if(
                pack::kMethods.begin(), pack::kMethods.end(),
                [method](const pack::MethodInfo &m) { return std::strcmp(m.name, method) == 0; });
            if (known == pack::kMethods.end()) {
                banner();
                fail(kExitUsage, stdout, nullptr, "Unknown compression %s", method);
            }
            generated.compress = known->method;
            options_given = true;
        } else if (is("--header")) {
            header_path = value();
            options_given = true;
        } else {
            banner();
            fail(kExitUsage, stdout, nullptr, "Unknown option %s", arg);
        }
    }
    if (version) {
        std::printf("glimtor V %s\n", kVersion);
        std::exit(kExitOk);
    }
    banner();
    if (help) {
        print_help();
        std::exit(kExitOk);
    }
    // A palette's planes are rows; the ink means something only for them and the grey layouts.
    if (generated.palette != Palette::none) {
        if (layout_given && generated.layout != Layout::rows)
            fail(kExitUsage, stdout, nullptr, "--palette writes rows planes, not the %s layout",
                 layout_info(generated.layout).name);
        generated.layout = Layout::rows;
    }
    if (ink_given && !indexed())
        fail(kExitUsage, stdout, nullptr, "--ink is for the grey layouts and --palette");
    if (generated.palette != Palette::none && generated.compress != pack::Method::none)
        fail(kExitUsage, stdout, nullptr, "--compress is for one array, not --palette's planes");
    return i;
}

int main(int argc, char **argv) {
    guard_console();
    const int first = parse_options(argc, argv);
    const int files = argc - first;
    if (files > kMaxFiles || files == 0) helpfunc();
    const char *in = argv[first];
    const char *out = files > 1 ? argv[first + 1] : nullptr;
    const char *name = files == kMaxFiles ? argv[first + 2] : kDefaultName;
    if (options_given && !is_c_identifier(name, generated.progmem))
        fail(kExitFail, stderr, nullptr, "The c array name %s is not a C identifier.", name);
    generated.name = name;
    generated.picture = in;

    read_bitmap(in);
    bmp_summary();
    const auto width = static_cast<std::size_t>(bmp_field32(kOffWidth));
    const auto height = static_cast<std::size_t>(bmp_field32(kOffHeight));
    if (indexed()) palette_inks(width, height);
    // The stream's encoder takes as many bytes as the largest 1-bit picture has: a grey one may
    // have more.
    if (generated.compress != pack::Method::none &&
        layout_bytes(generated.layout, width, height) > kMaxPixelBytes)
        fail(kExitFail, stdout, nullptr, "Too large to compress: %zu bytes, at most %zu, exiting",
             layout_bytes(generated.layout, width, height), kMaxPixelBytes);

    if (!out) fail(kExitFail, stderr, nullptr, "No OUTPUT file given.");
    if (same_file(in, out))
        fail(kExitFail, stderr, nullptr, "INPUT and OUTPUT are the same file %s.", out);
    if (header_path && same_file(in, header_path))
        fail(kExitFail, stderr, nullptr, "INPUT and OUTPUT are the same file %s.", header_path);
    if (header_path && same_output(out, header_path))
        fail(kExitFail, stderr, nullptr, "OUTPUT and header are the same file %s.", header_path);
    // The header is opened first without creating or emptying anything, so that either file
    // failing to open leaves both as they were; it is written once the .c is.
    if (header_path && open_pending(header_path, header) != 0)
        fail(kExitFail, stderr, nullptr, "Error opening OUTPUT file %s.", header_path);
    FILE *fp = std::fopen(out, "w");
    if (!fp) fail(kExitFail, stderr, nullptr, "Error opening OUTPUT file %s.", out);

    const LayoutInfo &info = layout_info(generated.layout);
    if (generated.layout == Layout::halves)
        std::printf(kHalvesNamed, name, name);
    else if (generated.palette != Palette::none)
        std::printf("The c arrays will be named %s_%s[] and %s_%s[]\n", name, kBlackPlane, name,
                    palette_info(generated.palette).colour);
    else
        std::printf("The c array will be named %s%s[]\n", name, info.suffix);
    std::printf("\nFile %s opened\nConvertion started... ", out);
    std::fflush(stdout); // keep the progress line ahead of a write error on a terminal

    if (generated.layout == Layout::halves) {
        convert_1bpp();
    } else if (indexed()) {
        convert_indexed(generated.layout, generated.palette != Palette::none, width, height);
    } else {
        rotate_rows(width, height);
        convert_layout(generated.layout, width, height);
    }

    std::size_t stream = 0;
    if (options_given) {
        stream = choose_packing(generated, width, height);
        write_layout_source(fp, generated, width, height);
    } else {
        write_c_source(fp, name);
    }

    // Writes are buffered: a full disk shows up at the flush or the close at the latest.
    const bool written = std::fflush(fp) == 0 && !std::ferror(fp);
    if (std::fclose(fp) != 0 || !written)
        fail(kExitFail, stderr, nullptr, "Error writing OUTPUT file %s.", out);
    if (header_path) {
        const int fd = start_pending(header);
        FILE *hp = fd < 0 ? nullptr : fdopen(fd, "w");
        if (!hp) fail(kExitFail, stderr, nullptr, "Error writing OUTPUT file %s.", header_path);
        generate_header(hp, generated, width, height, header_path);
        const bool header_written =
            std::fflush(hp) == 0 && !std::ferror(hp) && finish_pending(header) == 0;
        if (std::fclose(hp) != 0 || !header_written)
            fail(kExitFail, stderr, nullptr, "Error writing OUTPUT file %s.", header_path);
    }

    std::printf("Convertion finished\n");
    if (generated.compress != pack::Method::none) packing_summary(width, height, stream);
    if (!indexed() && palette_seen && luma(0) > luma(1)) {
        std::fflush(stdout);
        std::fprintf(stderr, "Note: the palette lists the light colour first; the module will "
                             "show this picture inverted\n");
    }
    return kExitOk;
}
