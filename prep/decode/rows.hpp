// rows.hpp - what every decoder gives its picture to: a sink told the picture's size once the
// header is read, then given its rows from the top, in strips of whole rows; and the limits every
// decoder holds a picture to, its size and the memory its decoding needs, checked before the
// sink or the decoder allocates for it.
//
//     if (!rows.start(width, height, why)) return false; // refused by its size
//     rows.strip(samples, count, channels);              // count rows, one after another
//
// A decoder gives as many rows at a time as it holds: a picture a pixel wide has millions of
// rows, and what is done once a row (a call, a hand-over) would then cost more than the pixels.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "picture.hpp"

// True, with the reason in why, for a picture that cannot be taken by its size alone: one with
// no pixels, or more than kMaxPixels.
inline bool size_refused(std::size_t width, std::size_t height, std::string &why) {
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

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20; // the unit the messages give memory in

// The memory limit for decoding a file of file_size bytes (0: not known before it is read).
inline std::uint64_t memory_limit(std::uint64_t file_size) {
    if (file_size == 0 || file_size >= kMaxDecodeBytes / kMaxDecodeRatio) return kMaxDecodeBytes;
    return std::max(kMinDecodeBytes, file_size * kMaxDecodeRatio);
}

// The refusal of a picture that needs more than limit bytes: needed of them, or 0 where only
// that it needs more is known.
inline std::string too_large_picture(std::uint64_t needed, std::uint64_t limit) {
    const std::string limit_mb = std::to_string(limit / kMiB);
    return "too large a picture: " +
           (needed ? std::to_string((needed + kMiB - 1) / kMiB) : "more than " + limit_mb) +
           " MiB needed, the limit is " + limit_mb + " MiB";
}

// True, with the reason in why, when decoding would hold more than the limit for the file.
inline bool memory_refused(std::uint64_t needed, std::uint64_t file_size, std::string &why) {
    const std::uint64_t limit = memory_limit(file_size);
    if (needed <= limit) return false;
    why = too_large_picture(needed, limit);
    return true;
}

// The rows a decoder gives at most at a time where it can choose, about kStripBytes of them
// (at least one).
constexpr std::size_t kStripBytes = std::size_t{64} << 10;
inline std::size_t strip_rows(std::size_t row_bytes) {
    return std::max<std::size_t>(1, kStripBytes / std::max<std::size_t>(1, row_bytes));
}

// Where a decoder puts the picture: its size once the header is read, then its rows from the
// top, each width 8-bit samples of 1 to 4 channels.
class Rows {
  public:
    virtual ~Rows() = default;
    // False, with the reason, for a picture refused by its size.
    bool start(std::size_t width, std::size_t height, std::string &why) {
        if (size_refused(width, height, why)) return false;
        width_ = width;
        on_start(width, height);
        return true;
    }
    // count rows of width x channels samples, each right after the last.
    virtual void strip(const std::uint8_t *px, std::size_t count, int channels) = 0;
    void row(const std::uint8_t *px, int channels) { strip(px, 1, channels); }
    std::size_t width() const { return width_; }

  protected:
    virtual void on_start(std::size_t width, std::size_t height) = 0;

  private:
    std::size_t width_ = 0;
};
