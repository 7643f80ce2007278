// prep.cpp - decoding, fitting and tone for glimtor-prep; see prep.hpp.
#include "prep.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <spng.h>
#include <stb_image.h>
#include <stb_image_resize.h>
#include <turbojpeg.h>

#include "bytes.hpp"

namespace {

constexpr std::size_t kScreenPixels = kWidth * kHeight;
constexpr double kLight = 0.5; // linear light: the level between a dark and a light pixel

// The 8 x 8 Bayer matrix: the order in which a rising level lights the pixels of a tile.
constexpr std::size_t kBayerSize = 8;
constexpr std::uint8_t kBayer[kBayerSize][kBayerSize] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

// Rec. 709 luminance weights, on linear light.
constexpr float kWeightR = 0.2126f, kWeightG = 0.7152f, kWeightB = 0.0722f;

const std::array<float, 256> &srgb_to_linear() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (std::size_t i = 0; i < t.size(); ++i) {
            const double c = static_cast<double>(i) / 255.0;
            t[i] =
                static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        return t;
    }();
    return table;
}

// CIE L* of a luminance, 0 ... 100.
double lightness(double y) {
    constexpr double kEpsilon = 216.0 / 24389.0, kKappa = 24389.0 / 27.0;
    return y > kEpsilon ? 116.0 * std::cbrt(y) - 16.0 : kKappa * y;
}

bool too_large(std::size_t width, std::size_t height, std::string &why) {
    if (width == 0 || height == 0) {
        why = "the picture has no pixels";
        return true;
    }
    if (width > kMaxPixels / height) {
        why = "too large: " + std::to_string(width) + " x " + std::to_string(height) +
              " pixels, more than 64 megapixels";
        return true;
    }
    return false;
}

// 8-bit pixels of 1 to 4 channels (grey, grey + alpha, RGB, RGBA) into luminance over the
// background; alpha is coverage, so it mixes in linear light.
// n pixels of 1 to 4 channels into luminance; alpha is coverage, so it mixes in linear light.
void luminance_of(const std::uint8_t *px, std::size_t n, int channels, Background background,
                  float *out) {
    const auto &lin = srgb_to_linear();
    const float ground = background == Background::light ? 1.0f : 0.0f;
    const auto step = static_cast<std::size_t>(channels);
    for (std::size_t i = 0; i < n; ++i, px += step) {
        const float y = channels >= 3
                            ? kWeightR * lin[px[0]] + kWeightG * lin[px[1]] + kWeightB * lin[px[2]]
                            : lin[px[0]];
        if (channels == 2 || channels == 4) {
            const float a = static_cast<float>(px[step - 1]) / 255.0f;
            out[i] = a * y + (1.0f - a) * ground;
        } else {
            out[i] = y;
        }
    }
}

} // namespace

void picture_from_pixels(const std::uint8_t *px, std::size_t width, std::size_t height,
                         int channels, Background background, Picture &picture) {
    picture.width = width;
    picture.height = height;
    picture.luminance.resize(width * height);
    luminance_of(px, width * height, channels, background, picture.luminance.data());
}

namespace {

// netpbm, P1 to P6. stb_image reads only P5 and P6, and reads past the end of a short one
// without a word (its pixels then are whatever memory held), so all six are read here.
class PnmReader {
  public:
    PnmReader(const std::uint8_t *bytes, std::size_t size) : p_(bytes), end_(bytes + size) {}

    bool read(Background background, Picture &picture, std::string &why) {
        const char kind = static_cast<char>(p_[1]);
        p_ += 2;
        const bool bits = kind == '1' || kind == '4', binary = kind >= '4';
        std::size_t width = 0, height = 0, maxval = 1;
        if (!number(width) || !number(height) || (!bits && !number(maxval)))
            return fail(why, "damaged netpbm header");
        if (too_large(width, height, why)) return false;
        if (maxval == 0 || maxval > 65535) return fail(why, "damaged netpbm header (maxval)");
        const int channels = kind == '3' || kind == '6' ? 3 : 1;
        const std::size_t samples = width * height * static_cast<std::size_t>(channels);
        if (binary) { // exactly one white-space character ends the header
            if (p_ == end_ || !std::isspace(*p_)) return fail(why, "damaged netpbm header");
            ++p_;
        }
        const auto left = static_cast<std::size_t>(end_ - p_);
        std::vector<std::uint8_t> px(samples);
        if (kind == '4') {
            const std::size_t row_bytes = (width + 7) / 8;
            if (left / row_bytes < height) return fail(why, kTruncated);
            for (std::size_t y = 0; y < height; ++y, p_ += row_bytes)
                for (std::size_t x = 0; x < width; ++x)
                    px[y * width + x] = (p_[x / 8] >> (7 - x % 8) & 1) ? 0 : 255;
        } else if (binary) {
            const std::size_t sample_bytes = maxval > 255 ? 2 : 1;
            if (left / sample_bytes < samples) return fail(why, kTruncated);
            for (auto &v : px) {
                std::size_t value = *p_++;
                if (sample_bytes == 2) value = value << 8 | *p_++;
                if (value > maxval) return fail(why, "damaged netpbm pixels (above maxval)");
                v = scale_sample(value, maxval);
            }
        } else {
            for (auto &v : px) {
                std::size_t value = 0;
                if (kind == '1') { // one digit a pixel, 1 for black; spaces optional
                    skip_space();
                    if (p_ == end_) return fail(why, kTruncated);
                    if (*p_ != '0' && *p_ != '1') return fail(why, "damaged netpbm pixels");
                    value = *p_++ == '1' ? 0 : 1;
                } else if (!number(value)) {
                    return fail(why, p_ == end_ ? kTruncated : "damaged netpbm pixels");
                } else if (value > maxval) {
                    return fail(why, "damaged netpbm pixels (above maxval)");
                }
                v = scale_sample(value, maxval);
            }
        }
        picture_from_pixels(px.data(), width, height, channels, background, picture);
        return true;
    }

  private:
    static constexpr const char *kTruncated = "truncated netpbm picture: the pixels end early";
    static std::uint8_t scale_sample(std::size_t value, std::size_t maxval) {
        return static_cast<std::uint8_t>((value * 255 + maxval / 2) / maxval);
    }
    static bool fail(std::string &why, const char *what) {
        why = what;
        return false;
    }
    void skip_space() {
        while (p_ != end_ && (std::isspace(*p_) || *p_ == '#')) {
            if (*p_ == '#')
                while (p_ != end_ && *p_ != '\n')
                    ++p_;
            else
                ++p_;
        }
    }
    bool number(std::size_t &out) {
        skip_space();
        if (p_ == end_ || !std::isdigit(*p_)) return false;
        out = 0;
        for (; p_ != end_ && std::isdigit(*p_); ++p_) {
            if (out > kMaxPixels) return false; // no netpbm field is anywhere near this
            out = out * 10 + static_cast<std::size_t>(*p_ - '0');
        }
        return true;
    }

    const std::uint8_t *p_;
    const std::uint8_t *end_;
};

// The format a file's first bytes announce; TGA has no signature, so it is what is left.
enum class Format { tga, png, jpeg, gif, bmp };

Format signature(const std::uint8_t *b, std::size_t size) {
    const auto starts = [&](const char *magic, std::size_t n) {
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
    return names[static_cast<int>(format)];
}

// A BMP's width or height: signed, negative for a top-down picture.
std::uint32_t bmp_extent(const std::uint8_t *p) {
    const auto v = static_cast<std::int32_t>(le32(p));
    return static_cast<std::uint32_t>(v < 0 ? -static_cast<std::int64_t>(v) : v);
}

// The size a PNG, GIF or BMP header declares, for a message when a decoder refuses it.
bool declared_size(Format format, const std::uint8_t *b, std::size_t size, std::size_t &w,
                   std::size_t &h) {
    constexpr std::size_t kPngIhdrSize = 16, kGifScreenSize = 6;
    if (format == Format::png && size >= kPngIhdrSize + 8) {
        w = be32(b + kPngIhdrSize);
        h = be32(b + kPngIhdrSize + 4);
    } else if (format == Format::gif && size >= kGifScreenSize + 4) {
        w = le16(b + kGifScreenSize);
        h = le16(b + kGifScreenSize + 2);
    } else if (format == Format::bmp && size >= kOffHeight + 4) {
        w = bmp_extent(b + kOffWidth);
        h = bmp_extent(b + kOffHeight);
    } else {
        return false;
    }
    return true;
}

// stb_image reads a BMP or TGA that ends early as if the rest were black, and it does not read
// RLE-compressed BMPs: both are told apart from their headers here. (A run-length TGA too
// short for its size, however its runs fall, is refused; one that ends a little early is not
// seen.)
bool stb_would_misread(const std::uint8_t *b, std::size_t size, Format format, std::string &why) {
    constexpr std::size_t kBmpCoreHeader = 12, kTgaHeader = 18, kBmpRle8 = 1, kBmpRle4 = 2;
    constexpr unsigned kTgaRle = 8, kTgaRun = 128; // image types 9-11 are 1-3 run-length coded
    std::uint64_t need = 0;
    constexpr std::size_t kCoreHeaderEnd = kFileHeaderSize + kBmpCoreHeader;
    if (format == Format::bmp && size < kOffCompression + 4 &&
        (size < kCoreHeaderEnd || le32(b + kOffInfoSize) != kBmpCoreHeader)) {
        need = kOffCompression + 4; // not even the header's fields
    } else if (format == Format::bmp) {
        const std::uint32_t info = le32(b + kOffInfoSize);
        std::uint64_t w = 0, h = 0, bpp = 0, compression = 0;
        if (info == kBmpCoreHeader) { // OS/2: 16-bit sizes
            w = le16(b + kOffWidth);
            h = le16(b + kOffWidth + 2);
            bpp = le16(b + kOffWidth + 6);
        } else {
            w = bmp_extent(b + kOffWidth);
            h = bmp_extent(b + kOffHeight);
            bpp = le16(b + kOffBpp);
            compression = le32(b + kOffCompression);
        }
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

// PNG through libspng, a row at a time, so that only the luminance is kept whole (stb_image
// holds the compressed data, the inflated rows and the result at once).
bool decode_png(const std::uint8_t *bytes, std::size_t size, Background background,
                Picture &picture, std::string &why) {
    const std::unique_ptr<spng_ctx, void (*)(spng_ctx *)> ctx(spng_ctx_new(0), spng_ctx_free);
    const auto fail = [&](const char *what, int error) {
        why = std::string(error == SPNG_IO_EOF ? "truncated" : what) + " PNG picture (" +
              spng_strerror(error) + ")";
        return false;
    };
    if (!ctx) return fail("cannot decode the", SPNG_EMEM);
    spng_ihdr ihdr{};
    int error = spng_set_png_buffer(ctx.get(), bytes, size);
    if (!error) error = spng_get_ihdr(ctx.get(), &ihdr);
    if (error) {
        // Refuse a huge picture by its size even when libspng finds it beyond its own limits.
        std::size_t w = 0, h = 0;
        if (declared_size(Format::png, bytes, size, w, h) && too_large(w, h, why)) return false;
        return fail("damaged", error);
    }
    const std::size_t width = ihdr.width, height = ihdr.height;
    if (too_large(width, height, why)) return false;

    constexpr int kChannels = 4;
    constexpr int kFlags = SPNG_DECODE_TRNS; // a tRNS colour is transparent
    picture.width = width;
    picture.height = height;
    picture.luminance.resize(width * height);
    if (ihdr.interlace_method != SPNG_INTERLACE_NONE) { // rows come in passes: decode it whole
        std::size_t length = 0;
        error = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &length);
        if (error) return fail("damaged", error);
        std::vector<std::uint8_t> px(length);
        error = spng_decode_image(ctx.get(), px.data(), length, SPNG_FMT_RGBA8, kFlags);
        if (error) return fail("damaged or truncated", error);
        luminance_of(px.data(), width * height, kChannels, background, picture.luminance.data());
        return true;
    }
    error =
        spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_RGBA8, kFlags | SPNG_DECODE_PROGRESSIVE);
    if (error) return fail("damaged", error);
    std::vector<std::uint8_t> row(width * kChannels);
    for (std::size_t y = 0; y < height; ++y) {
        error = spng_decode_row(ctx.get(), row.data(), row.size());
        if (error && !(error == SPNG_EOI && y + 1 == height))
            return fail("damaged or truncated", error);
        luminance_of(row.data(), width, kChannels, background, &picture.luminance[y * width]);
    }
    return true;
}

// JPEG through libjpeg-turbo: stb_image's JPEG decoder writes past a Huffman table on damaged
// files. A warning (a file that ends early, say) is taken as the failure it is.
bool decode_jpeg(const std::uint8_t *bytes, std::size_t size, Background background,
                 Picture &picture, std::string &why) {
    const std::unique_ptr<void, int (*)(tjhandle)> tj(tjInitDecompress(), tjDestroy);
    int w = 0, h = 0, subsampling = 0, colorspace = 0;
    const auto length = static_cast<unsigned long>(size);
    const auto fail = [&](const char *what) {
        why = std::string(what) + " JPEG picture (" + tjGetErrorStr2(tj.get()) + ")";
        return false;
    };
    if (!tj) return fail("cannot decode the");
    if (tjDecompressHeader3(tj.get(), bytes, length, &w, &h, &subsampling, &colorspace) != 0)
        return fail("damaged");
    if (too_large(static_cast<std::size_t>(w), static_cast<std::size_t>(h), why)) return false;
    const bool grey = colorspace == TJCS_GRAY;
    const int channels = grey ? 1 : 3;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) *
                                 static_cast<std::size_t>(channels));
    if (tjDecompress2(tj.get(), bytes, length, px.data(), w, 0, h, grey ? TJPF_GRAY : TJPF_RGB,
                      TJFLAG_STOPONWARNING) != 0)
        return fail("damaged or truncated");
    picture_from_pixels(px.data(), static_cast<std::size_t>(w), static_cast<std::size_t>(h),
                        channels, background, picture);
    return true;
}

// Which part of the picture lands where on the screen.
struct Placement {
    std::size_t src_x = 0, src_y = 0, src_w = 0, src_h = 0;
    std::size_t dst_x = 0, dst_y = 0, dst_w = kWidth, dst_h = kHeight;
};

std::size_t scaled(std::size_t n, double scale, std::size_t limit) {
    return std::clamp<std::size_t>(
        static_cast<std::size_t>(std::lround(static_cast<double>(n) * scale)), 1, limit);
}

// none: the middle of the picture, or the picture in the middle, on each axis.
void centre(std::size_t src, std::size_t screen, std::size_t &src_off, std::size_t &src_len,
            std::size_t &dst_off, std::size_t &dst_len) {
    src_len = dst_len = std::min(src, screen);
    src_off = (src - src_len) / 2;
    dst_off = (screen - dst_len) / 2;
}

Placement place(std::size_t w, std::size_t h, Fit fit) {
    Placement p;
    p.src_w = w;
    p.src_h = h;
    const double sx = static_cast<double>(kWidth) / static_cast<double>(w);
    const double sy = static_cast<double>(kHeight) / static_cast<double>(h);
    switch (fit) {
    case Fit::contain: {
        const double s = std::min(sx, sy);
        p.dst_w = scaled(w, s, kWidth);
        p.dst_h = scaled(h, s, kHeight);
        p.dst_x = (kWidth - p.dst_w) / 2;
        p.dst_y = (kHeight - p.dst_h) / 2;
        break;
    }
    case Fit::cover: // crop the picture to the screen's shape, then stretch that
        if (sx < sy) {
            p.src_w = scaled(h, static_cast<double>(kWidth) / kHeight, w);
            p.src_x = (w - p.src_w) / 2;
        } else {
            p.src_h = scaled(w, static_cast<double>(kHeight) / kWidth, h);
            p.src_y = (h - p.src_h) / 2;
        }
        break;
    case Fit::stretch:
        break;
    case Fit::none:
        centre(w, kWidth, p.src_x, p.src_w, p.dst_x, p.dst_w);
        centre(h, kHeight, p.src_y, p.src_h, p.dst_y, p.dst_h);
        break;
    }
    return p;
}

// The placed part of the picture at its size on the screen: shrinking axes averaged, growing
// ones by the nearest pixel.
std::vector<float> scale(const Picture &pic, const Placement &p) {
    const float *src = pic.luminance.data() + p.src_y * pic.width + p.src_x;
    std::size_t stride = pic.width;
    const std::size_t iw = std::min(p.src_w, p.dst_w), ih = std::min(p.src_h, p.dst_h);
    std::vector<float> shrunk;
    if (iw != p.src_w || ih != p.src_h) {
        shrunk.resize(iw * ih);
        stbir_resize_float_generic(
            src, static_cast<int>(p.src_w), static_cast<int>(p.src_h),
            static_cast<int>(stride * sizeof(float)), shrunk.data(), static_cast<int>(iw),
            static_cast<int>(ih), static_cast<int>(iw * sizeof(float)), 1, STBIR_ALPHA_CHANNEL_NONE,
            0, STBIR_EDGE_CLAMP, STBIR_FILTER_BOX, STBIR_COLORSPACE_LINEAR, nullptr);
        src = shrunk.data();
        stride = iw;
    }
    std::vector<float> out(p.dst_w * p.dst_h);
    for (std::size_t y = 0; y < p.dst_h; ++y) {
        const std::size_t sy = (2 * y + 1) * ih / (2 * p.dst_h);
        for (std::size_t x = 0; x < p.dst_w; ++x)
            out[y * p.dst_w + x] = src[sy * stride + (2 * x + 1) * iw / (2 * p.dst_w)];
    }
    return out;
}

// Error diffusion over the field, in linear light. Each weight is (dx, dy, share); under
// serpentine scanning dx turns with the row.
struct Spread {
    int dx, dy;
    float share;
};

template <std::size_t N>
void diffuse(std::array<float, kScreenPixels> &field, Screen &screen,
             const std::array<Spread, N> &spread, bool serpentine) {
    for (std::size_t y = 0; y < kHeight; ++y) {
        const bool back = serpentine && y % 2 == 1;
        for (std::size_t i = 0; i < kWidth; ++i) {
            const std::size_t x = back ? kWidth - 1 - i : i;
            const float old = field[y * kWidth + x];
            const bool light = old >= kLight;
            screen.dark[y * kWidth + x] = !light;
            const float error = old - (light ? 1.0f : 0.0f);
            for (const Spread &s : spread) {
                const long nx = static_cast<long>(x) + (back ? -s.dx : s.dx);
                const long ny = static_cast<long>(y) + s.dy;
                if (nx >= 0 && nx < static_cast<long>(kWidth) && ny < static_cast<long>(kHeight))
                    field[static_cast<std::size_t>(ny) * kWidth + static_cast<std::size_t>(nx)] +=
                        error * s.share;
            }
        }
    }
}

} // namespace

bool decode_picture(const std::uint8_t *bytes, std::size_t size, Background background,
                    Picture &picture, std::string &why) {
    if (size >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6')
        return PnmReader(bytes, size).read(background, picture, why);
    const Format format = signature(bytes, size);
    if (format == Format::jpeg) return decode_jpeg(bytes, size, background, picture, why);
    if (format == Format::png) return decode_png(bytes, size, background, picture, why);
    if (size > static_cast<std::size_t>(INT32_MAX)) {
        why = "too large a file";
        return false;
    }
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
                   too_large(declared_w, declared_h, why)))
            why = std::string("damaged ") + format_name(format) + " picture";
        return false;
    }
    if (too_large(static_cast<std::size_t>(w), static_cast<std::size_t>(h), why) ||
        stb_would_misread(bytes, size, format, why))
        return false;
    const std::unique_ptr<stbi_uc, void (*)(void *)> px(
        stbi_load_from_memory(bytes, length, &w, &h, &channels, 0), stbi_image_free);
    if (!px) {
        const char *reason = stbi_failure_reason();
        why = std::string("damaged or truncated ") + format_name(format) + " picture";
        if (reason && *reason) why += std::string(" (") + reason + ")";
        return false;
    }
    picture_from_pixels(px.get(), static_cast<std::size_t>(w), static_cast<std::size_t>(h),
                        channels, background, picture);
    return true;
}

Screen prepare(const Picture &picture, Fit fit, const Tone &tone) {
    return tone_screen(fit_picture(picture, fit, tone.background), tone);
}

Picture fit_picture(const Picture &picture, Fit fit, Background background) {
    std::vector<float> field(kScreenPixels, background == Background::light ? 1.0f : 0.0f);
    if (picture.width == kWidth && picture.height == kHeight) {
        std::copy(picture.luminance.begin(), picture.luminance.end(), field.begin());
    } else {
        const Placement p = place(picture.width, picture.height, fit);
        const std::vector<float> part = scale(picture, p);
        for (std::size_t y = 0; y < p.dst_h; ++y)
            std::copy_n(&part[y * p.dst_w], p.dst_w, &field[(p.dst_y + y) * kWidth + p.dst_x]);
    }
    return {.width = kWidth, .height = kHeight, .luminance = std::move(field)};
}

Screen tone_screen(const Picture &fitted, const Tone &tone) {
    std::array<float, kScreenPixels> field;
    std::copy(fitted.luminance.begin(), fitted.luminance.end(), field.begin());
    Screen screen;
    switch (tone.dither) {
    case Dither::none:
        for (std::size_t i = 0; i < kScreenPixels; ++i)
            screen.dark[i] = lightness(field[i]) < tone.threshold;
        break;
    case Dither::floyd_steinberg:
        diffuse(field, screen,
                std::array<Spread, 4>{
                    {{1, 0, 7 / 16.0f}, {-1, 1, 3 / 16.0f}, {0, 1, 5 / 16.0f}, {1, 1, 1 / 16.0f}}},
                true);
        break;
    case Dither::atkinson:
        diffuse(field, screen,
                std::array<Spread, 6>{{{1, 0, 1 / 8.0f},
                                       {2, 0, 1 / 8.0f},
                                       {-1, 1, 1 / 8.0f},
                                       {0, 1, 1 / 8.0f},
                                       {1, 1, 1 / 8.0f},
                                       {0, 2, 1 / 8.0f}}},
                false);
        break;
    case Dither::ordered:
        for (std::size_t y = 0; y < kHeight; ++y)
            for (std::size_t x = 0; x < kWidth; ++x) {
                const double level =
                    (kBayer[y % kBayerSize][x % kBayerSize] + 0.5) / (kBayerSize * kBayerSize);
                screen.dark[y * kWidth + x] = !(field[y * kWidth + x] > level);
            }
        break;
    }
    if (tone.invert)
        for (bool &d : screen.dark)
            d = !d;
    return screen;
}

std::array<std::uint8_t, kBmpSize> screen_bmp(const Screen &screen) {
    std::array<std::uint8_t, kBmpSize> b{};
    const auto put = [&b](std::size_t off, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b[off + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    b[kOffSignature] = 'B';
    b[kOffSignature + 1] = 'M';
    put(kOffFileSize, kBmpSize, 4);
    put(kOffPixelOffset, kPixelStart, 4);
    put(kOffInfoSize, kInfoHeaderSize, 4);
    put(kOffWidth, kWidth, 4);
    put(kOffHeight, kHeight, 4);
    put(kOffPlanes, 1, 2);
    put(kOffBpp, 1, 2);
    put(kOffImageSize, kPixelBytes, 4);
    put(kOffResolutionX, kPixelsPerMetre, 4);
    put(kOffResolutionY, kPixelsPerMetre, 4);
    put(kOffColorsUsed, kPaletteEntries, 4);
    // Entry 0 stays black; entry 1 is white, so a set bit is a light pixel.
    put(kFileHeaderSize + kInfoHeaderSize + kPaletteEntrySize, kWhiteEntry, 4);
    for (std::size_t y = 0; y < kHeight; ++y) {
        std::uint8_t *row = &b[kPixelStart + (kHeight - 1 - y) * kRowBytes];
        pack_row(row, kWidth, [&](std::size_t x) { return !screen(x, y); });
    }
    return b;
}
