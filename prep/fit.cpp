// fit.cpp - placement and resampling: where the picture lands on the screen for each fit, and
// the exact area average that takes it there a row at a time (it shrinks and enlarges), fed
// straight from the decoder or, on a large picture, from a worker thread a few batches behind.
#include "fit.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "light.hpp"
#include "prep.hpp"

namespace {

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

// The placed part of a picture, taken a row at a time from the top, averaged by area on an axis
// that shrinks and then enlarged by the nearest pixel on one that grows. The average is exact: with
// the picture's part n pixels wide going into m, column i of the result covers [i n, (i + 1) n) and
// picture column j covers [j m, (j + 1) m) in units of 1 / m pixel, so each overlap is a whole
// number of units and the weights add up to exactly n, whatever the ratio. Rows likewise.
class AreaResample {
  public:
    AreaResample(const Geometry &geometry, Background background)
        : geometry_(geometry), ground_(ground_of(background)) {}

    void start(std::size_t width, std::size_t height) {
        p_ = place(width, height, geometry_);
        w_ = std::min(p_.src_w, p_.dst_w);
        h_ = std::min(p_.src_h, p_.dst_h);
        sums_.assign(w_ * h_, 0.0);
        row_.assign(w_, 0.0);
        y_ = 0;
        // Worked out once, not on every row: where each column of the result starts and ends
        // in the picture, and the share of its first and last picture column.
        columns_.clear();
        const std::uint64_t n = p_.src_w, m = w_;
        if (n != m)
            for (std::size_t i = 0; i < m; ++i) {
                const std::uint64_t lo = i * n, hi = lo + n;
                const auto first = static_cast<std::size_t>(lo / m),
                           last = static_cast<std::size_t>((hi - 1) / m);
                columns_.push_back({first, last, static_cast<double>((first + 1) * m - lo),
                                    static_cast<double>(hi - last * m)});
            }
        // Picture row r covers [r h_, (r + 1) h_) in units of 1 / h_, result row k [k n, (k + 1)
        // n): lo_ is where the next row starts, split_ where result row k_ ends.
        lo_ = 0;
        k_ = 0;
        split_ = p_.src_h;
    }

    // The picture's next row; lum(x) is the luminance of its column x.
    template <class Lum> void add(const Lum &lum) {
        const std::size_t y = y_++;
        if (y < p_.src_y || y >= p_.src_y + p_.src_h) return;
        const std::size_t m = w_, x0 = p_.src_x;
        if (columns_.empty()) {
            for (std::size_t i = 0; i < m; ++i)
                row_[i] = lum(x0 + i);
        } else {
            const auto n = static_cast<double>(p_.src_w);
            for (std::size_t i = 0; i < m; ++i) {
                const Columns &c = columns_[i];
                double sum = 0;
                if (c.first == c.last) {
                    sum = static_cast<double>(lum(x0 + c.first)) * n;
                } else {
                    // Four sums side by side: one would wait on each addition before the next.
                    double part[4] = {};
                    std::size_t j = c.first + 1;
                    for (; j + 4 <= c.last; j += 4)
                        for (std::size_t k = 0; k < 4; ++k)
                            part[k] += lum(x0 + j + k);
                    for (; j < c.last; ++j)
                        part[0] += lum(x0 + j);
                    const double inner = (part[0] + part[1]) + (part[2] + part[3]);
                    sum = static_cast<double>(lum(x0 + c.first)) * c.first_share +
                          inner * static_cast<double>(m) +
                          static_cast<double>(lum(x0 + c.last)) * c.last_share;
                }
                row_[i] = sum / n;
            }
        }
        const std::uint64_t rows = p_.src_h, hi = lo_ + h_;
        if (hi <= split_) {
            accumulate(k_, static_cast<double>(h_));
        } else {
            accumulate(k_, static_cast<double>(split_ - lo_));
            accumulate(k_ + 1, static_cast<double>(hi - split_));
        }
        lo_ = hi;
        if (lo_ >= split_ && k_ + 1 < h_) { // h_ <= rows: a row reaches into one more at most
            ++k_;
            split_ += rows;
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

    struct Columns {
        std::size_t first, last;
        double first_share, last_share;
    };

    Geometry geometry_;
    float ground_;
    Placement p_;
    std::size_t w_ = 0, h_ = 0, y_ = 0;
    std::vector<double> sums_, row_;
    std::vector<Columns> columns_; // none where the width is kept
    std::uint64_t lo_ = 0, split_ = 0;
    std::size_t k_ = 0;
};

} // namespace

// Rows into the resample, as they come.
class FittedRows::Work {
  public:
    Work(const Geometry &geometry, Background background) : resample_(geometry, background) {
        if (geometry.colour)
            for (int c = 0; c < kColours; ++c)
                colour_.emplace_back(geometry, background);
    }
    Work(const Work &) = delete;
    Work &operator=(const Work &) = delete;
    ~Work() { finish(); }
    void strip(const std::uint8_t *px, std::size_t count, int channels) {
#ifndef __EMSCRIPTEN__
        if (worker_.joinable()) return queue(px, count, channels);
#endif
        fit_strip(px, count, channels);
    }
    Picture result() {
        finish();
        Picture out = resample_.result();
        if (!colour_.empty()) {
            out.red = colour_[0].result().luminance;
            out.green = colour_[1].result().luminance;
            out.blue = colour_[2].result().luminance;
        }
        return out;
    }
    void start(std::size_t width, std::size_t height) {
        width_ = width;
        resample_.start(width, height);
        for (AreaResample &c : colour_)
            c.start(width, height);
#ifndef __EMSCRIPTEN__
        // On a large picture the resample runs beside the decoder, a batch of rows behind it
        // (rows of a few pixels cost more to hand over than to resample).
        if (width * height >= kThreadedPixels && width >= kThreadedWidth &&
            width * kMaxChannels <= kBatchBytes) {
            for (Batch &batch : batches_)
                batch.bytes.reserve(kBatchBytes);
            try {
                worker_ = std::thread([this] { fit_batches(); });
            } catch (const std::system_error &) {
                // No room for the worker's stack: the decoder's thread fits its rows itself.
                batches_ = {};
            }
        }
#endif
    }

  private:
    // count rows from px, each width_ pixels; the functor that reads a row is chosen once.
    void fit_strip(const std::uint8_t *px, std::size_t count, int channels) {
        const std::size_t stride = width_ * static_cast<std::size_t>(channels);
        const auto each_row = [&](AreaResample &resample, const auto &first) {
            auto lum = first;
            for (std::size_t y = 0; y < count; ++y, lum.px += stride)
                resample.add(lum);
        };
        with_luminance(px, channels, resample_.ground(),
                       [&](const auto &lum) { each_row(resample_, lum); });
        for (int c = 0; c < static_cast<int>(colour_.size()); ++c)
            with_channel(px, channels, resample_.ground(), c, [&](const auto &channel) {
                each_row(colour_[static_cast<std::size_t>(c)], channel);
            });
    }
    static constexpr int kColours = 3; // red, green, blue

#ifndef __EMSCRIPTEN__
    static constexpr std::size_t kThreadedPixels = 4'000'000, kThreadedWidth = 256,
                                 kBatchBytes = 256 << 10, kBatches = 4, kMaxChannels = 4;
    struct Batch {
        std::vector<std::uint8_t> bytes; // whole rows of stride bytes
        std::size_t stride = 0;
        int channels = 0;
    };

    // The decoder's side: rows into the batch being filled, handed over when full (a batch
    // holds at least one row: the worker is only started where it does).
    void queue(const std::uint8_t *px, std::size_t count, int channels) {
        const std::size_t stride = width_ * static_cast<std::size_t>(channels);
        while (count > 0) {
            Batch &batch = batches_[filling_ % kBatches];
            const std::size_t room = (kBatchBytes - batch.bytes.size()) / stride;
            if (room == 0) {
                hand_over();
                continue;
            }
            const std::size_t n = std::min(room, count);
            batch.stride = stride;
            batch.channels = channels;
            batch.bytes.insert(batch.bytes.end(), px, px + n * stride);
            px += n * stride;
            count -= n;
        }
    }
    void hand_over() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++filling_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return filling_ - fitted_ < kBatches; });
    }
    // The worker's side: every full batch, in order, until the last.
    void fit_batches() {
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return fitted_ < filling_ || done_; });
            if (fitted_ == filling_) return;
            Batch &batch = batches_[fitted_ % kBatches];
            lock.unlock();
            fit_strip(batch.bytes.data(), batch.bytes.size() / batch.stride, batch.channels);
            batch.bytes.clear();
            lock.lock();
            ++fitted_;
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

    AreaResample resample_;
    std::vector<AreaResample> colour_; // red, green and blue, for a palette
    std::size_t width_ = 0;
#ifndef __EMSCRIPTEN__
    std::array<Batch, kBatches> batches_;
    std::size_t filling_ = 0, fitted_ = 0; // batches handed over, and fitted
    bool done_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread worker_;
#endif
};

FittedRows::FittedRows(const Geometry &geometry, Background background)
    : work_(std::make_unique<Work>(geometry, background)) {}

FittedRows::~FittedRows() = default;

void FittedRows::strip(const std::uint8_t *px, std::size_t count, int channels) {
    work_->strip(px, count, channels);
}

Picture FittedRows::result() {
    return work_->result();
}

void FittedRows::on_start(std::size_t width, std::size_t height) {
    work_->start(width, height);
}

namespace {

std::vector<float> fit_plane(const std::vector<float> &plane, std::size_t width, std::size_t height,
                             const Geometry &geometry, Background background) {
    AreaResample resample(geometry, background);
    if (width == 0 || height == 0)
        return std::vector<float>(geometry.width * geometry.height, resample.ground());
    resample.start(width, height);
    for (std::size_t y = 0; y < height; ++y) {
        const float *row = &plane[y * width];
        resample.add([row](std::size_t x) { return row[x]; });
    }
    return resample.result().luminance;
}

} // namespace

Picture fit_picture(const Picture &picture, const Geometry &geometry, Background background) {
    Picture out{geometry.width, geometry.height, {}};
    const auto fit = [&](const std::vector<float> &plane) {
        return fit_plane(plane, picture.width, picture.height, geometry, background);
    };
    out.luminance = fit(picture.luminance);
    if (geometry.colour) {
        out.red = fit(picture.red);
        out.green = fit(picture.green);
        out.blue = fit(picture.blue);
    }
    return out;
}
