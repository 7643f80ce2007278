// stb.cpp - BMP and TGA through stb_image, which needs the file whole and decodes each picture
// whole into one buffer of width x height x channels bytes before the rows are given; what that
// holds is held to the memory limit first. stb_image trusts its input more than glimtor-prep
// does, so the guards in front of it are here: files that end early, and BMPs it misreads or
// cannot read (RLE, OS/2).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <stb_image.h>

#include "bmp_layout.hpp"
#include "bytes.hpp"
#include "format.hpp"

namespace {

// stb_image reads a BMP or TGA that ends early as if the rest were black, and it does not read
// RLE-compressed BMPs: both are told apart from their headers here, before any pixel is
// decoded (and a run-length TGA whose runs end a little early, by the reads past its end).
// An OS/2 BMP has the Windows header by now.
bool stb_would_misread(const std::uint8_t *b, std::size_t size, Format format, std::string &why) {
    constexpr std::size_t kTgaHeader = 18, kBmpRle8 = 1, kBmpRle4 = 2;
    constexpr unsigned kTgaRle = 8, kTgaRun = 128; // image types 9-11 are 1-3 run-length coded
    std::uint64_t need = 0;
    if (format == Format::bmp && size < kOffCompression + 4) {
        need = kOffCompression + 4; // not even the header's fields
    } else if (format == Format::bmp) {
        const std::uint64_t w = bmp_extent(b + kOffWidth), h = bmp_extent(b + kOffHeight);
        const std::uint64_t bpp = le16(b + kOffBpp), compression = le32(b + kOffCompression);
        if (compression == kBmpRle8 || compression == kBmpRle4) {
            why = "RLE-compressed BMP pictures are not read; save it uncompressed";
            return true;
        }
        need = le32(b + kOffPixelOffset) + (w * bpp + 31) / 32 * 4 * h;
    } else if (format == Format::tga && size < kTgaHeader) {
        need = kTgaHeader;
    } else if (format == Format::tga && (b[2] & ~kTgaRle) >= 1 && (b[2] & ~kTgaRle) <= 3) {
        const std::uint64_t palette = b[1] ? le16(b + 5) * ((b[7] + 7u) / 8) : 0;
        const std::uint64_t pixels = std::uint64_t{le16(b + 12)} * le16(b + 14);
        const std::uint64_t pixel_bytes = (b[16] + 7u) / 8;
        // Run-length packets hold at most 128 pixels, each a count byte and one pixel value.
        const std::uint64_t rows = b[2] & kTgaRle
                                       ? (pixels + kTgaRun - 1) / kTgaRun * (1 + pixel_bytes)
                                       : pixels * pixel_bytes;
        need = kTgaHeader + b[0] + palette + rows;
    }
    if (need > size) {
        why =
            std::string("truncated ") + format_name(format) + " picture: the pixel rows end early";
        return true;
    }
    return false;
}

// OS/2 BMPs (a 12-byte header of 16-bit sizes and 3-byte palette entries, or a 16- to 64-byte
// one) rewritten with the 40-byte Windows header: stb_image misplaces the palette of the first
// (a 1-bit picture comes out all black) and does not read the second.
enum class Os2 { no, rewritten, refused };

Os2 rewrite_os2_bmp(const std::uint8_t *b, std::size_t size, std::vector<std::uint8_t> &out,
                    std::string &why) {
    constexpr std::uint32_t kCoreHeader = 12, kShortest2x = 16, kLongest2x = 64;
    constexpr std::uint32_t kWindowsV3 = 56; // in OS/2 2.x's range, but Windows', read by stb_image
    constexpr std::size_t kCoreEntrySize = 3, kMaxBpp = 8, kCompressionFrom = 20;
    if (size < kOffInfoSize + 4) return Os2::no;
    const std::uint32_t info = le32(b + kOffInfoSize);
    const bool core = info == kCoreHeader;
    if (!core && !(info >= kShortest2x && info <= kLongest2x && info != kInfoHeaderSize &&
                   info != kWindowsV3))
        return Os2::no;
    const std::size_t header_end = kFileHeaderSize + info;
    if (size < header_end) {
        why = "truncated BMP picture: the header ends early";
        return Os2::refused;
    }
    std::uint32_t width = 0, height = 0, bpp = 0, compression = 0;
    if (core) {
        width = le16(b + kOffWidth);
        height = le16(b + kOffWidth + 2);
        bpp = le16(b + kOffWidth + 6);
    } else {
        width = le32(b + kOffWidth);
        height = le32(b + kOffHeight);
        bpp = le16(b + kOffBpp);
        if (info >= kCompressionFrom) compression = le32(b + kOffCompression);
    }
    if (compression != 0) {
        why = "compressed OS/2 BMP pictures are not read; save it uncompressed";
        return Os2::refused;
    }
    const std::size_t offset = le32(b + kOffPixelOffset);
    const std::size_t entry = core ? kCoreEntrySize : kPaletteEntrySize;
    if (offset < header_end || offset > size) {
        why = offset > size ? "truncated BMP picture: the pixel rows end early"
                            : "damaged BMP picture (pixel offset inside the header)";
        return Os2::refused;
    }
    const std::size_t entries =
        bpp <= kMaxBpp ? std::min<std::size_t>(std::size_t{1} << bpp, (offset - header_end) / entry)
                       : 0;
    const std::size_t start = kFileHeaderSize + kInfoHeaderSize + entries * kPaletteEntrySize;
    out.assign(start + (size - offset), 0);
    out[kOffSignature] = 'B';
    out[kOffSignature + 1] = 'M';
    put_le32(&out[kOffFileSize], static_cast<std::uint32_t>(out.size()));
    put_le32(&out[kOffPixelOffset], static_cast<std::uint32_t>(start));
    put_le32(&out[kOffInfoSize], kInfoHeaderSize);
    put_le32(&out[kOffWidth], width);
    put_le32(&out[kOffHeight], height);
    put_le16(&out[kOffPlanes], 1);
    put_le16(&out[kOffBpp], bpp);
    put_le32(&out[kOffColorsUsed], static_cast<std::uint32_t>(entries));
    for (std::size_t i = 0; i < entries; ++i)
        std::memcpy(&out[kFileHeaderSize + kInfoHeaderSize + i * kPaletteEntrySize],
                    b + header_end + i * entry, 3); // blue, green, red
    std::memcpy(out.data() + start, b + offset, size - offset);
    return Os2::rewritten;
}

// The bytes stb_image reads, with a note of a read past their end: what it would take as
// black is a file that ends early.
struct StbSource {
    const std::uint8_t *bytes;
    std::size_t size, at = 0;
    bool starved = false;

    static int read(void *user, char *data, int n) {
        auto &s = *static_cast<StbSource *>(user);
        const std::size_t count = std::min(static_cast<std::size_t>(n), s.size - s.at);
        if (count == 0 && n > 0) s.starved = true;
        std::memcpy(data, s.bytes + s.at, count);
        s.at += count;
        return static_cast<int>(count);
    }
    static void skip(void *user, int n) {
        auto &s = *static_cast<StbSource *>(user);
        if (n < 0) {
            s.at -= std::min(s.at, static_cast<std::size_t>(-static_cast<long>(n)));
        } else if (static_cast<std::size_t>(n) > s.size - s.at) {
            s.starved = true;
            s.at = s.size;
        } else {
            s.at += static_cast<std::size_t>(n);
        }
    }
    static int eof(void *user) {
        const auto &s = *static_cast<StbSource *>(user);
        return s.at >= s.size;
    }
};

} // namespace

// BMP and TGA through stb_image, which decodes them whole.
bool decode_stb(Input &input, Format format, Rows &rows, std::string &why) {
    const std::uint8_t *bytes = nullptr;
    std::size_t size = 0;
    std::vector<std::uint8_t> storage;
    if (!whole_file(input, bytes, size, storage, why)) return false;
    const std::uint64_t file_size = size;
    std::vector<std::uint8_t> windows;
    if (format == Format::bmp) {
        switch (rewrite_os2_bmp(bytes, size, windows, why)) {
        case Os2::refused:
            return false;
        case Os2::rewritten:
            bytes = windows.data();
            size = windows.size();
            break;
        case Os2::no:
            break;
        }
    }
    if (size > static_cast<std::size_t>(INT32_MAX)) {
        why = kTooLargeFile;
        return false;
    }
    const std::string truncated =
        std::string("truncated ") + format_name(format) + " picture: the pixels end early";
    const int length = static_cast<int>(size);
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(bytes, length, &w, &h, &channels)) {
        // stb_image tries every format in turn, so its reason is the last one's: the file's
        // own signature says better what it is.
        std::size_t declared_w = 0, declared_h = 0;
        if (format == Format::tga)
            why = "not a picture (PNG, JPEG, GIF, BMP, TGA or netpbm expected)";
        else if (!stb_would_misread(bytes, size, format, why) &&
                 !(declared_size(format, bytes, size, declared_w, declared_h) &&
                   size_refused(declared_w, declared_h, why)))
            why = std::string("damaged ") + format_name(format) + " picture";
        return false;
    }
    if (h < 0 && h != INT32_MIN)
        h = -h; // stb_image's header reader passes a top-down BMP's sign on
    if (size_refused(static_cast<std::size_t>(w), static_cast<std::size_t>(h), why) ||
        stb_would_misread(bytes, size, format, why))
        return false;
    // The file (and its rewrite), and the picture whole.
    const std::uint64_t pixels = std::uint64_t{static_cast<unsigned>(w)} * static_cast<unsigned>(h);
    const std::uint64_t needed =
        file_size + windows.size() + pixels * static_cast<unsigned>(channels);
    if (memory_refused(needed, file_size, why)) return false;
    StbSource source{bytes, size};
    const stbi_io_callbacks io = {StbSource::read, StbSource::skip, StbSource::eof};
    const std::unique_ptr<stbi_uc, void (*)(void *)> px(
        stbi_load_from_callbacks(&io, &source, &w, &h, &channels, 0), stbi_image_free);
    if (source.starved) {
        why = truncated;
        return false;
    }
    if (!px) {
        const char *reason = stbi_failure_reason();
        if (reason && std::strcmp(reason, "outofmem") == 0) {
            why = kOutOfMemory;
            return false;
        }
        why = std::string("damaged or truncated ") + format_name(format) + " picture";
        if (reason && *reason) why += std::string(" (") + reason + ")";
        return false;
    }
    const auto width = static_cast<std::size_t>(w), height = static_cast<std::size_t>(h);
    if (!rows.start(width, height, why)) return false;
    rows.strip(px.get(), height, channels);
    return true;
}
