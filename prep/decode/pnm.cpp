// pnm.cpp - netpbm, P1 to P6, read here: stb_image reads only P5 and P6, and reads past the end
// of a short one without a word (its pixels then are whatever memory held). The file is held
// whole; the pixels are taken a row at a time from it into a strip of rows, each sample checked
// against maxval; a binary file whose pixels end early is refused before its first row, a plain
// (ASCII) one where it ends.
#include <algorithm>
#include <cctype>
#include <span>
#include <vector>

#include "format.hpp"

namespace {

class PnmReader {
  public:
    PnmReader(const std::uint8_t *bytes, std::size_t size)
        : start_(bytes), p_(bytes), end_(bytes + size) {}

    bool read(Rows &rows, std::string &why) {
        const char kind = static_cast<char>(p_[1]);
        p_ += 2;
        const bool bits = kind == '1' || kind == '4', binary = kind >= '4';
        std::size_t width = 0, height = 0, maxval = 1;
        if (!number(width) || !number(height) || (!bits && !number(maxval)))
            return fail(why, "damaged netpbm header");
        if (size_refused(width, height, why)) return false;
        // The file, held whole, and a strip of rows of samples.
        if (memory_refused(static_cast<std::uint64_t>(end_ - start_) +
                               std::max<std::uint64_t>(3 * std::uint64_t{width}, kStripBytes),
                           static_cast<std::uint64_t>(end_ - start_), why))
            return false;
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
        // A strip of rows, given on when full.
        const std::size_t strip = strip_rows(row_samples);
        std::vector<std::uint8_t> samples(strip * row_samples);
        for (std::size_t y = 0, held = 0; y < height; ++y) {
            const std::span<std::uint8_t> px(&samples[held++ * row_samples], row_samples);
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
            if (held == strip || y == height - 1) {
                rows.strip(samples.data(), held, channels);
                held = 0;
            }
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

    const std::uint8_t *start_, *p_;
    const std::uint8_t *end_;
};

} // namespace

bool decode_pnm(Input &input, Rows &rows, std::string &why) {
    const std::uint8_t *bytes = nullptr;
    std::size_t size = 0;
    std::vector<std::uint8_t> storage;
    if (!whole_file(input, bytes, size, storage, why)) return false;
    if (!is_pnm(bytes, size)) {
        why = "not a netpbm picture";
        return false;
    }
    return PnmReader(bytes, size).read(rows, why);
}
