// format.cpp - tells the formats apart by their first bytes and hands each file to its decoder;
// the sizes headers declare, for the messages of decoders that refuse them.
#include "format.hpp"

#include <cstring>

#include "bmp_layout.hpp"
#include "bytes.hpp"

// Tests run from the first magic that matches, and whatever matches none, even an empty or
// one-byte input, comes out as TGA, so that result is a fallback rather than a recognition.
Format signature(const std::uint8_t *b, std::size_t size) {
    const auto starts = [&](const char *magic, std::size_t n) {
        // The length is compared first so that memcmp never reads past a short input.
        return size >= n && std::memcmp(b, magic, n) == 0;
    };
    if (starts("\x89PNG\r\n\x1a\n", 8)) return Format::png;
    if (starts("\xff\xd8\xff", 3)) return Format::jpeg;
    if (starts("GIF87a", 6) || starts("GIF89a", 6)) return Format::gif;
    if (starts("BM", 2)) return Format::bmp;
    return Format::tga;
}

const char *format_name(Format format) {
    static const char *const names[] = {"TGA", "PNG", "JPEG", "GIF", "BMP"};
    // Indexed by the enum's value, so the names must stay in the order of Format.
    return names[static_cast<int>(format)];
}

std::uint32_t bmp_extent(const std::uint8_t *p) {
    const auto v = static_cast<std::int32_t>(le32(p));
    // Negated in 64 bits because the lowest 32-bit value has no positive counterpart: -100 gives
    // 100, and -2147483648 gives 2147483648.
    return static_cast<std::uint32_t>(v < 0 ? -static_cast<std::int64_t>(v) : v);
}

bool declared_size(Format format, const std::uint8_t *b, std::size_t size, std::size_t &w,
                   std::size_t &h) {
    constexpr std::size_t kPngWidthAt = 16; // where the header keeps its size
    if (format == Format::png && size >= kPngWidthAt + 8) {
        w = be32(b + kPngWidthAt);
        h = be32(b + kPngWidthAt + 4);
    } else if (format == Format::bmp && size >= kOffHeight + 4) {
        w = bmp_extent(b + kOffWidth);
        h = bmp_extent(b + kOffHeight);
    } else {
        // w and h are left as they were for other formats and for headers cut short.
        return false;
    }
    return true;
}

bool is_pnm(const std::uint8_t *bytes, std::size_t size) {
    return size >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6';
}

bool decode_rows(Input &input, Rows &rows, std::string &why) {
    std::uint8_t head[Input::kPeekMost];
    const std::size_t got = input.peek(head, sizeof head);
    bool ok = false;
    // Asked before signature(), which would call a netpbm file TGA.
    if (is_pnm(head, got)) {
        ok = decode_pnm(input, rows, why);
    } else {
        const Format format = signature(head, got);
        if (format == Format::jpeg)
            ok = decode_jpeg(input, rows, why);
        else if (format == Format::png)
            ok = decode_png(input, rows, why);
        else if (format == Format::gif)
            ok = decode_gif(input, rows, why);
        else
            ok = decode_stb(input, format, rows, why);
    }
    // An input failure overrides even a decoder's success, and replaces whatever reason it gave.
    if (!input.failure().empty()) {
        why = input.failure();
        return false;
    }
    return ok;
}

bool whole_file(Input &input, const std::uint8_t *&bytes, std::size_t &size,
                std::vector<std::uint8_t> &storage, std::string &why) {
    if (input.whole(bytes, size, storage, kMaxDecodeBytes)) return true;
    // why is still unset here; decode_rows fills it from input.failure() once the decoder returns
    // false.
    if (!input.failure().empty()) return false; // decode_rows tells it
    // The size is passed on only when it is known to exceed the limit, otherwise 0.
    why = too_large_picture(input.known_size() > kMaxDecodeBytes ? input.known_size() : 0,
                            kMaxDecodeBytes);
    return false;
}
