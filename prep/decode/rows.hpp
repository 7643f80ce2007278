// rows.hpp - what every decoder gives its picture to: a sink told the picture's size once the
// header is read, then given its rows from the top; and the size every decoder holds a picture
// to, checked before the sink or the decoder allocates for it.
//
//     if (!rows.start(width, height, why)) return false; // refused by its size
//     for (each row) rows.row(samples, channels);
#pragma once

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

// Where a decoder puts the picture: its size once the header is read, then its rows from the
// top, each 8-bit samples of 1 to 4 channels.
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
    virtual void row(const std::uint8_t *px, int channels) = 0;
    std::size_t width() const { return width_; }

  protected:
    virtual void on_start(std::size_t width, std::size_t height) = 0;

  private:
    std::size_t width_ = 0;
};
