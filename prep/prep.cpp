// prep.cpp - decoding, fitting and tone for glimtor-prep; see prep.hpp.
#include "prep.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include <jpeglib.h>

#include <jerror.h> // after jpeglib.h, which it needs
#include <png.h>
#include <stb_image.h>

#include "bytes.hpp"

namespace {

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
constexpr std::size_t kLevels = 256;

// An 8-bit sRGB level in linear light, alone (grey) and times each luminance weight.
struct Linear {
    std::array<float, kLevels> grey{}, r{}, g{}, b{};
};

const Linear &linear() {
    static const Linear table = [] {
        Linear t;
        for (std::size_t i = 0; i < kLevels; ++i) {
            const double c = static_cast<double>(i) / 255.0;
            const auto v =
                static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
            t.grey[i] = v;
            t.r[i] = kWeightR * v;
            t.g[i] = kWeightG * v;
            t.b[i] = kWeightB * v;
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

// The luminance of pixel i of a row of 8-bit pixels of Channels channels (grey, grey + alpha,
// RGB, RGBA) over the background; alpha is coverage, so it mixes in linear light.
template <int Channels> struct Luminance8 {
    const std::uint8_t *px;
    float ground;
    const Linear &lin = linear();
    float operator()(std::size_t i) const {
        const std::uint8_t *p = px + i * Channels;
        const float y = Channels >= 3 ? lin.r[p[0]] + lin.g[p[1]] + lin.b[p[2]] : lin.grey[p[0]];
        if constexpr (Channels == 2 || Channels == 4) {
            const float a = static_cast<float>(p[Channels - 1]) / 255.0f;
            return a * y + (1.0f - a) * ground;
        }
        return y;
    }
};

float ground_of(Background background) {
    return background == Background::light ? 1.0f : 0.0f;
}

// Calls f with the luminance functor of an 8-bit row of 1 to 4 channels.
template <class F> void with_luminance(const std::uint8_t *px, int channels, float ground, F &&f) {
    switch (channels) {
    case 1:
        return f(Luminance8<1>{px, ground});
    case 2:
        return f(Luminance8<2>{px, ground});
    case 3:
        return f(Luminance8<3>{px, ground});
    default:
        return f(Luminance8<4>{px, ground});
    }
}

// Which part of the picture lands where on the screen.
struct Placement {
    std::size_t src_x = 0, src_y = 0, src_w = 0, src_h = 0;
    std::size_t dst_x = 0, dst_y = 0, dst_w = 0, dst_h = 0;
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

Placement place(std::size_t w, std::size_t h, const Geometry &g) {
    Placement p;
    p.src_w = w;
    p.src_h = h;
    p.dst_w = g.width;
    p.dst_h = g.height;
    const double sx = static_cast<double>(g.width) / static_cast<double>(w);
    const double sy = static_cast<double>(g.height) / static_cast<double>(h);
    switch (g.fit) {
    case Fit::contain: {
        const double s = std::min(sx, sy);
        p.dst_w = scaled(w, s, g.width);
        p.dst_h = scaled(h, s, g.height);
        p.dst_x = (g.width - p.dst_w) / 2;
        p.dst_y = (g.height - p.dst_h) / 2;
        break;
    }
    case Fit::cover: // crop the picture to the screen's shape, then stretch that
        if (sx < sy) {
            p.src_w = scaled(h, static_cast<double>(g.width) / static_cast<double>(g.height), w);
            p.src_x = (w - p.src_w) / 2;
        } else {
            p.src_h = scaled(w, static_cast<double>(g.height) / static_cast<double>(g.width), h);
            p.src_y = (h - p.src_h) / 2;
        }
        break;
    case Fit::stretch:
        break;
    case Fit::none:
        centre(w, g.width, p.src_x, p.src_w, p.dst_x, p.dst_w);
        centre(h, g.height, p.src_y, p.src_h, p.dst_y, p.dst_h);
        break;
    }
    return p;
}

// The placed part of a picture, taken a row at a time from the top, shrunk where an axis
// shrinks and then grown where one grows. Shrinking is an exact area average: with the picture's
// part n pixels wide going into m, column i of the result covers [i n, (i + 1) n) and picture
// column j covers [j m, (j + 1) m) in units of 1 / m pixel, so each overlap is a whole number
// of units and the weights add up to exactly n, whatever the ratio. Rows likewise.
class Shrink {
  public:
    Shrink(const Geometry &geometry, Background background)
        : geometry_(geometry), ground_(ground_of(background)) {}

    void start(std::size_t width, std::size_t height) {
        p_ = place(width, height, geometry_);
        w_ = std::min(p_.src_w, p_.dst_w);
        h_ = std::min(p_.src_h, p_.dst_h);
        sums_.assign(w_ * h_, 0.0);
        row_.assign(w_, 0.0);
        y_ = 0;
    }

    // The picture's next row; lum(x) is the luminance of its column x.
    template <class Lum> void add(const Lum &lum) {
        const std::size_t y = y_++;
        if (y < p_.src_y || y >= p_.src_y + p_.src_h) return;
        const std::uint64_t n = p_.src_w, m = w_;
        const std::size_t x0 = p_.src_x;
        if (n == m) {
            for (std::size_t i = 0; i < m; ++i)
                row_[i] = lum(x0 + i);
        } else {
            for (std::size_t i = 0; i < m; ++i) {
                const std::uint64_t lo = i * n, hi = lo + n;
                const auto first = static_cast<std::size_t>(lo / m),
                           last = static_cast<std::size_t>((hi - 1) / m);
                double sum = 0;
                if (first == last) {
                    sum = static_cast<double>(lum(x0 + first)) * static_cast<double>(n);
                } else {
                    // Four sums side by side: one would wait on each addition before the next.
                    double part[4] = {};
                    std::size_t j = first + 1;
                    for (; j + 4 <= last; j += 4)
                        for (std::size_t k = 0; k < 4; ++k)
                            part[k] += lum(x0 + j + k);
                    for (; j < last; ++j)
                        part[0] += lum(x0 + j);
                    const double inner = (part[0] + part[1]) + (part[2] + part[3]);
                    sum = static_cast<double>(lum(x0 + first)) *
                              static_cast<double>((first + 1) * m - lo) +
                          inner * static_cast<double>(m) +
                          static_cast<double>(lum(x0 + last)) * static_cast<double>(hi - last * m);
                }
                row_[i] = sum / static_cast<double>(n);
            }
        }
        // Picture row r covers [r h_, (r + 1) h_) in units of 1 / h_; result row k [k n, (k + 1)
        // n).
        const std::uint64_t rows = p_.src_h, k_rows = h_, r = y - p_.src_y;
        const std::uint64_t lo = r * k_rows, hi = lo + k_rows;
        const auto k = static_cast<std::size_t>(lo / rows);
        const std::uint64_t split = (k + 1) * rows;
        if (hi <= split) {
            accumulate(k, static_cast<double>(k_rows));
        } else {
            accumulate(k, static_cast<double>(split - lo));
            accumulate(k + 1, static_cast<double>(hi - split));
        }
    }

    Picture result() const {
        Picture out;
        out.width = geometry_.width;
        out.height = geometry_.height;
        out.luminance.assign(out.width * out.height, ground_);
        const double rows = static_cast<double>(p_.src_h);
        for (std::size_t y = 0; y < p_.dst_h; ++y) {
            const std::size_t sy = (2 * y + 1) * h_ / (2 * p_.dst_h);
            float *dst = &out.luminance[(p_.dst_y + y) * out.width + p_.dst_x];
            for (std::size_t x = 0; x < p_.dst_w; ++x)
                dst[x] =
                    static_cast<float>(sums_[sy * w_ + (2 * x + 1) * w_ / (2 * p_.dst_w)] / rows);
        }
        return out;
    }

    float ground() const { return ground_; }

  private:
    void accumulate(std::size_t k, double weight) {
        double *sums = &sums_[k * w_];
        for (std::size_t i = 0; i < w_; ++i)
            sums[i] += row_[i] * weight;
    }

    Geometry geometry_;
    float ground_;
    Placement p_;
    std::size_t w_ = 0, h_ = 0, y_ = 0;
    std::vector<double> sums_, row_;
};

// Where a decoder puts the picture: its size once the header is read, then its rows from the
// top, each 8-bit samples of 1 to 4 channels.
class Rows {
  public:
    virtual ~Rows() = default;
    // False, with the reason, for a picture refused by its size.
    bool start(std::size_t width, std::size_t height, std::string &why) {
        if (too_large(width, height, why)) return false;
        width_ = width;
        on_start(width, height);
        return true;
    }
    virtual void row(const std::uint8_t *px, int channels) = 0;
    std::size_t width() const { return width_; }

  protected:
    virtual void on_start(std::size_t width, std::size_t height) = 0;

  private:
    std::size_t width_ = 0;
};

// Rows into the shrink, as they come.
class FittedRows final : public Rows {
  public:
    FittedRows(const Geometry &geometry, Background background) : shrink_(geometry, background) {}
    ~FittedRows() override { finish(); }
    void row(const std::uint8_t *px, int channels) override {
#ifndef __EMSCRIPTEN__
        if (worker_.joinable()) return queue(px, channels);
#endif
        shrink(px, channels);
    }
    Picture result() {
        finish();
        return shrink_.result();
    }

  private:
    void on_start(std::size_t width, std::size_t height) override {
        shrink_.start(width, height);
#ifndef __EMSCRIPTEN__
        // On a large picture the shrink runs beside the decoder, a batch of rows behind it (rows
        // of a few pixels cost more to hand over than to shrink).
        if (width * height >= kThreadedPixels && width >= kThreadedWidth &&
            width * kMaxChannels <= kBatchBytes) {
            for (Batch &batch : batches_)
                batch.bytes.reserve(kBatchBytes);
            worker_ = std::thread([this] { shrink_batches(); });
        }
#endif
    }
    void shrink(const std::uint8_t *px, int channels) {
        with_luminance(px, channels, shrink_.ground(), [&](const auto &lum) { shrink_.add(lum); });
    }

#ifndef __EMSCRIPTEN__
    static constexpr std::size_t kThreadedPixels = 4'000'000, kThreadedWidth = 256,
                                 kBatchBytes = 256 << 10, kBatches = 4, kMaxChannels = 4;
    struct Batch {
        std::vector<std::uint8_t> bytes; // whole rows of stride bytes
        std::size_t stride = 0;
        int channels = 0;
    };

    // The decoder's side: rows into the batch being filled, handed over when full.
    void queue(const std::uint8_t *px, int channels) {
        const std::size_t stride = width() * static_cast<std::size_t>(channels);
        Batch &batch = batches_[filling_ % kBatches];
        if (!batch.bytes.empty() && batch.bytes.size() + stride > kBatchBytes) {
            hand_over();
            return queue(px, channels);
        }
        batch.stride = stride;
        batch.channels = channels;
        batch.bytes.insert(batch.bytes.end(), px, px + stride);
    }
    void hand_over() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++filling_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return filling_ - shrunk_ < kBatches; });
    }
    // The worker's side: every full batch, in order, until the last.
    void shrink_batches() {
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return shrunk_ < filling_ || done_; });
            if (shrunk_ == filling_) return;
            Batch &batch = batches_[shrunk_ % kBatches];
            lock.unlock();
            for (std::size_t at = 0; at < batch.bytes.size(); at += batch.stride)
                shrink(batch.bytes.data() + at, batch.channels);
            batch.bytes.clear();
            lock.lock();
            ++shrunk_;
            changed_.notify_all();
        }
    }
#endif
    void finish() {
#ifndef __EMSCRIPTEN__
        if (!worker_.joinable()) return;
        if (!batches_[filling_ % kBatches].bytes.empty()) hand_over();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
            changed_.notify_all();
        }
        worker_.join();
#endif
    }

    Shrink shrink_;
#ifndef __EMSCRIPTEN__
    std::array<Batch, kBatches> batches_;
    std::size_t filling_ = 0, shrunk_ = 0; // batches handed over, and shrunk
    bool done_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread worker_;
#endif
};

// Rows kept whole, as luminance.
class WholeRows final : public Rows {
  public:
    WholeRows(Background background, Picture &picture)
        : ground_(ground_of(background)), picture_(picture) {}
    void row(const std::uint8_t *px, int channels) override {
        float *out = &picture_.luminance[y_++ * picture_.width];
        with_luminance(px, channels, ground_, [&](const auto &lum) {
            for (std::size_t x = 0; x < picture_.width; ++x)
                out[x] = lum(x);
        });
    }

  private:
    void on_start(std::size_t width, std::size_t height) override {
        picture_.width = width;
        picture_.height = height;
        picture_.luminance.assign(width * height, 0.0f);
        y_ = 0;
    }
    float ground_;
    Picture &picture_;
    std::size_t y_ = 0;
};

// netpbm, P1 to P6. stb_image reads only P5 and P6, and reads past the end of a short one
// without a word (its pixels then are whatever memory held), so all six are read here.
class PnmReader {
  public:
    PnmReader(const std::uint8_t *bytes, std::size_t size) : p_(bytes), end_(bytes + size) {}

    bool read(Rows &rows, std::string &why) {
        const char kind = static_cast<char>(p_[1]);
        p_ += 2;
        const bool bits = kind == '1' || kind == '4', binary = kind >= '4';
        std::size_t width = 0, height = 0, maxval = 1;
        if (!number(width) || !number(height) || (!bits && !number(maxval)))
            return fail(why, "damaged netpbm header");
        if (too_large(width, height, why)) return false;
        if (maxval == 0 || maxval > 65535) return fail(why, "damaged netpbm header (maxval)");
        const int channels = kind == '3' || kind == '6' ? 3 : 1;
        const std::size_t row_samples = width * static_cast<std::size_t>(channels);
        if (binary) { // exactly one white-space character ends the header
            if (p_ == end_ || !std::isspace(*p_)) return fail(why, "damaged netpbm header");
            ++p_;
        }
        const auto left = static_cast<std::size_t>(end_ - p_);
        const std::size_t sample_bytes = maxval > 255 ? 2 : 1;
        if (kind == '4' && left / ((width + 7) / 8) < height) return fail(why, kTruncated);
        if (binary && kind != '4' && left / sample_bytes / row_samples < height)
            return fail(why, kTruncated);
        if (!rows.start(width, height, why)) return false;
        std::vector<std::uint8_t> px(row_samples);
        for (std::size_t y = 0; y < height; ++y) {
            if (kind == '4') {
                for (std::size_t x = 0; x < width; ++x)
                    px[x] = (p_[x / 8] >> (7 - x % 8) & 1) ? 0 : 255;
                p_ += (width + 7) / 8;
            } else if (binary) {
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
            rows.row(px.data(), channels);
        }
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
    constexpr std::size_t kPngWidthAt = 16, kGifWidthAt = 6; // where each header keeps its size
    if (format == Format::png && size >= kPngWidthAt + 8) {
        w = be32(b + kPngWidthAt);
        h = be32(b + kPngWidthAt + 4);
    } else if (format == Format::gif && size >= kGifWidthAt + 4) {
        w = le16(b + kGifWidthAt);
        h = le16(b + kGifWidthAt + 2);
    } else if (format == Format::bmp && size >= kOffHeight + 4) {
        w = bmp_extent(b + kOffWidth);
        h = bmp_extent(b + kOffHeight);
    } else {
        return false;
    }
    return true;
}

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

Os2 windows_bmp(const std::uint8_t *b, std::size_t size, std::vector<std::uint8_t> &out,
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
    const auto put = [&out](std::size_t at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    out[kOffSignature] = 'B';
    out[kOffSignature + 1] = 'M';
    put(kOffFileSize, static_cast<std::uint32_t>(out.size()), 4);
    put(kOffPixelOffset, static_cast<std::uint32_t>(start), 4);
    put(kOffInfoSize, kInfoHeaderSize, 4);
    put(kOffWidth, width, 4);
    put(kOffHeight, height, 4);
    put(kOffPlanes, 1, 2);
    put(kOffBpp, bpp, 2);
    put(kOffColorsUsed, static_cast<std::uint32_t>(entries), 4);
    for (std::size_t i = 0; i < entries; ++i)
        std::memcpy(&out[kFileHeaderSize + kInfoHeaderSize + i * kPaletteEntrySize],
                    b + header_end + i * entry, 3); // blue, green, red
    std::memcpy(out.data() + start, b + offset, size - offset);
    return Os2::rewritten;
}

// stb_image reads a GIF that ends early as if the rest were the background: every block up to
// the end of the first picture's data must be there, and that data must be able to hold the
// frame's pixels (an LZW code of n + 1 bits or more stands for at most 4096 of them), or a few
// bytes declaring a 64-megapixel frame cost a whole canvas. The reason, or nullptr where
// stb_image is left to judge.
const char *gif_short(const std::uint8_t *b, std::size_t size) {
    constexpr std::size_t kScreenEnd = 13, kFlagsAt = 10, kDescriptor = 9, kFrameWidthAt = 4;
    constexpr std::size_t kLongestCode = 4096; // pixels one LZW code can stand for
    constexpr std::uint8_t kExtension = 0x21, kImage = 0x2c, kHasTable = 0x80, kTableBits = 7;
    constexpr const char *kCut = "truncated GIF picture: the pixels end early";
    const auto table = [&](std::uint8_t flags) -> std::size_t {
        return flags & kHasTable ? std::size_t{3} << ((flags & kTableBits) + 1) : 0;
    };
    if (size < kScreenEnd) return kCut;
    std::size_t at = kScreenEnd + table(b[kFlagsAt]), data = 0;
    const auto sub_blocks = [&] { // up to the empty one; false when the file ends first
        for (;;) {
            if (at >= size) return false;
            const std::size_t n = b[at++];
            if (n == 0) return true;
            at += n;
            data += n;
        }
    };
    for (;;) {
        if (at >= size) return kCut;
        const std::uint8_t kind = b[at++];
        if (kind == kExtension) {
            if (++at > size || !sub_blocks()) return kCut; // the label, then its data
        } else if (kind == kImage) {
            if (size - at < kDescriptor) return kCut;
            const std::uint64_t pixels =
                std::uint64_t{le16(b + at + kFrameWidthAt)} * le16(b + at + kFrameWidthAt + 2);
            at += kDescriptor;
            at += table(b[at - 1]);
            if (at >= size) return kCut;
            const unsigned code_bits = std::max(1u, unsigned{b[at++]}) + 1;
            data = 0;
            if (!sub_blocks()) return kCut;
            if (data * 8 / code_bits * kLongestCode < pixels)
                return "damaged GIF picture: its data is too short for its frame";
            return nullptr;
        } else {
            return nullptr;
        }
    }
}

// The bytes stb_image reads, with a note of a read past their end: what it would take as
// black (or the background) is a file that ends early.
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

// GIF, BMP and TGA through stb_image, which decodes them whole.
bool decode_stb(const std::uint8_t *bytes, std::size_t size, Format format, Rows &rows,
                std::string &why) {
    std::vector<std::uint8_t> windows;
    if (format == Format::bmp) {
        switch (windows_bmp(bytes, size, windows, why)) {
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
    if (const char *short_gif = format == Format::gif ? gif_short(bytes, size) : nullptr) {
        why = short_gif;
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
    if (h < 0 && h != INT32_MIN)
        h = -h; // stb_image's header reader passes a top-down BMP's sign on
    if (too_large(static_cast<std::size_t>(w), static_cast<std::size_t>(h), why) ||
        stb_would_misread(bytes, size, format, why))
        return false;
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
    const std::size_t stride = width * static_cast<std::size_t>(channels);
    for (std::size_t y = 0; y < height; ++y)
        rows.row(px.get() + y * stride, channels);
    return true;
}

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
    // The fewest channels: less for libpng to convert and for the shrink to read. A palette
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
bool png_image(png_structp png, png_bytepp rows_at) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows_at);
    return true;
}

// PNG through libpng, a row at a time.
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
        if (declared_size(Format::png, bytes, size, w, h) && too_large(w, h, why)) return false;
        return fail("damaged");
    }
    if (too_large(layout.width, layout.height, why)) return false;
    const std::size_t stride = layout.stride;
    if (layout.passes > 1) {
        std::vector<std::uint8_t> px(stride * layout.height);
        std::vector<png_bytep> rows_at(layout.height);
        for (std::size_t y = 0; y < layout.height; ++y)
            rows_at[y] = &px[y * stride];
        if (!png_image(reader.png, rows_at.data())) return fail("damaged or truncated");
        if (!rows.start(layout.width, layout.height, why)) return false;
        for (std::size_t y = 0; y < layout.height; ++y)
            rows.row(rows_at[y], layout.channels);
        return true;
    }
    std::vector<std::uint8_t> row(stride);
    if (!rows.start(layout.width, layout.height, why)) return false;
    return png_rows(reader.png, row.data(), layout, rows) || fail("damaged or truncated");
}

// libjpeg reports a failure by a call that must not return: back to decode_jpeg's setjmp.
struct JpegErrors {
    jpeg_error_mgr manager; // first, so that libjpeg's pointer to it is one to the whole
    std::jmp_buf jump;
};

[[noreturn]] void jpeg_failed(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegErrors *>(info->err)->jump, 1);
}

// A warning (a file that ends early, data that does not decode) is taken as the failure it is.
void jpeg_message(j_common_ptr info, int level) {
    if (level < 0) jpeg_failed(info);
}

// JPEG through libjpeg-turbo, a few rows at a time. Nothing here between setjmp and a longjmp
// owns memory but libjpeg's own object, which the failure path destroys.
bool decode_jpeg(const std::uint8_t *bytes, std::size_t size, Rows &rows, std::string &why) {
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpeg_failed;
    errors.manager.emit_message = jpeg_message;
    volatile bool started = false;
    if (setjmp(errors.jump)) {
        char text[JMSG_LENGTH_MAX];
        (*errors.manager.format_message)(reinterpret_cast<j_common_ptr>(&info), text);
        const bool no_memory = errors.manager.msg_code == JERR_OUT_OF_MEMORY;
        jpeg_destroy_decompress(&info);
        why = no_memory ? std::string(kOutOfMemory)
                        : std::string(started ? "damaged or truncated" : "damaged") +
                              " JPEG picture (" + text + ")";
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    bool ok = info.jpeg_color_space != JCS_CMYK && info.jpeg_color_space != JCS_YCCK;
    if (!ok) why = "CMYK JPEG is not supported";
    ok = ok && rows.start(info.image_width, info.image_height, why);
    if (!ok) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = info.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
    started = true;
    jpeg_start_decompress(&info);
    const int channels = info.output_components;
    const JSAMPARRAY buffer =
        (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                  info.output_width * static_cast<JDIMENSION>(channels),
                                  static_cast<JDIMENSION>(info.rec_outbuf_height));
    while (info.output_scanline < info.output_height) {
        const JDIMENSION n =
            jpeg_read_scanlines(&info, buffer, static_cast<JDIMENSION>(info.rec_outbuf_height));
        for (JDIMENSION i = 0; i < n; ++i)
            rows.row(buffer[i], channels);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

bool decode_rows(const std::uint8_t *bytes, std::size_t size, Rows &rows, std::string &why) {
    if (size > kMaxFileBytes) {
        why = kTooLargeFile;
        return false;
    }
    if (size >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6')
        return PnmReader(bytes, size).read(rows, why);
    const Format format = signature(bytes, size);
    if (format == Format::jpeg) return decode_jpeg(bytes, size, rows, why);
    if (format == Format::png) return decode_png(bytes, size, rows, why);
    return decode_stb(bytes, size, format, rows, why);
}

// Error diffusion over the field, in linear light. Each weight is (dx, dy, share); under
// serpentine scanning dx turns with the row.
struct Spread {
    int dx, dy;
    float share;
};

template <std::size_t N>
void diffuse(std::vector<float> &field, Screen &screen, const std::array<Spread, N> &spread,
             bool serpentine) {
    const auto w = static_cast<long>(screen.width), h = static_cast<long>(screen.height);
    for (long y = 0; y < h; ++y) {
        const bool back = serpentine && y % 2 == 1;
        for (long i = 0; i < w; ++i) {
            const long x = back ? w - 1 - i : i;
            const auto at = static_cast<std::size_t>(y * w + x);
            const float old = field[at];
            const bool light = old >= kLight;
            screen.dark[at] = !light;
            const float error = old - (light ? 1.0f : 0.0f);
            for (const Spread &s : spread) {
                const long nx = x + (back ? -s.dx : s.dx), ny = y + s.dy;
                if (nx >= 0 && nx < w && ny < h)
                    field[static_cast<std::size_t>(ny * w + nx)] += error * s.share;
            }
        }
    }
}

} // namespace

bool parse_size(const std::string &text, std::size_t &width, std::size_t &height) {
    const auto side = [](const std::string &digits, std::size_t &out) {
        if (digits.empty() || digits.size() > 4 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        out = std::stoul(digits);
        return out >= kMinSide && out <= kMaxSide;
    };
    const auto x = text.find('x');
    return x != std::string::npos && side(text.substr(0, x), width) &&
           side(text.substr(x + 1), height);
}

bool decode_fitted(const std::uint8_t *bytes, std::size_t size, const Geometry &geometry,
                   Background background, Picture &fitted, std::string &why) {
    FittedRows rows(geometry, background);
    if (!decode_rows(bytes, size, rows, why)) return false;
    fitted = rows.result();
    return true;
}

bool decode_picture(const std::uint8_t *bytes, std::size_t size, Background background,
                    Picture &picture, std::string &why) {
    WholeRows rows(background, picture);
    return decode_rows(bytes, size, rows, why);
}

void picture_from_pixels(const std::uint8_t *px, std::size_t width, std::size_t height,
                         int channels, Background background, Picture &picture) {
    picture.width = width;
    picture.height = height;
    picture.luminance.resize(width * height);
    with_luminance(px, channels, ground_of(background), [&](const auto &lum) {
        for (std::size_t i = 0; i < width * height; ++i)
            picture.luminance[i] = lum(i);
    });
}

Picture fit_picture(const Picture &picture, const Geometry &geometry, Background background) {
    Shrink shrink(geometry, background);
    if (picture.width == 0 || picture.height == 0) {
        Picture empty{geometry.width, geometry.height, {}};
        empty.luminance.assign(geometry.width * geometry.height, shrink.ground());
        return empty;
    }
    shrink.start(picture.width, picture.height);
    for (std::size_t y = 0; y < picture.height; ++y) {
        const float *row = &picture.luminance[y * picture.width];
        shrink.add([row](std::size_t x) { return row[x]; });
    }
    return shrink.result();
}

Screen tone_screen(const Picture &fitted, const Tone &tone) {
    std::vector<float> field = fitted.luminance;
    Screen screen;
    screen.width = fitted.width;
    screen.height = fitted.height;
    screen.dark.assign(field.size(), 0);
    switch (tone.dither) {
    case Dither::none:
        for (std::size_t i = 0; i < field.size(); ++i)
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
        for (std::size_t y = 0; y < screen.height; ++y)
            for (std::size_t x = 0; x < screen.width; ++x) {
                const double level =
                    (kBayer[y % kBayerSize][x % kBayerSize] + 0.5) / (kBayerSize * kBayerSize);
                screen.dark[y * screen.width + x] = !(field[y * screen.width + x] > level);
            }
        break;
    }
    if (tone.invert)
        for (auto &d : screen.dark)
            d = !d;
    return screen;
}

Screen prepare(const Picture &picture, Fit fit, const Tone &tone, std::size_t width,
               std::size_t height) {
    return tone_screen(fit_picture(picture, {fit, width, height}, tone.background), tone);
}

std::vector<std::uint8_t> screen_bmp(const Screen &screen) {
    const std::size_t row_bytes = stored_row_bytes(screen.width);
    const std::size_t pixel_bytes = row_bytes * screen.height;
    std::vector<std::uint8_t> b(kPixelStart + pixel_bytes);
    const auto put = [&b](std::size_t off, std::size_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b[off + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    b[kOffSignature] = 'B';
    b[kOffSignature + 1] = 'M';
    put(kOffFileSize, b.size(), 4);
    put(kOffPixelOffset, kPixelStart, 4);
    put(kOffInfoSize, kInfoHeaderSize, 4);
    put(kOffWidth, screen.width, 4);
    put(kOffHeight, screen.height, 4);
    put(kOffPlanes, 1, 2);
    put(kOffBpp, 1, 2);
    put(kOffImageSize, pixel_bytes, 4);
    put(kOffResolutionX, kPixelsPerMetre, 4);
    put(kOffResolutionY, kPixelsPerMetre, 4);
    put(kOffColorsUsed, kPaletteEntries, 4);
    // Entry 0 stays black; entry 1 is white, so a set bit is a light pixel.
    put(kFileHeaderSize + kInfoHeaderSize + kPaletteEntrySize, kWhiteEntry, 4);
    for (std::size_t y = 0; y < screen.height; ++y)
        pack_row(&b[kPixelStart + (screen.height - 1 - y) * row_bytes], screen.width,
                 [&](std::size_t x) { return !screen(x, y); });
    return b;
}
