// pack_window.cpp - the encoder of the window (format kind 3): literal bytes and copies of the
// last 256 bytes, greedy with one byte of lookahead. At each byte it takes the longest copy
// (found through a hash of its first three bytes, as far back as the window reaches), unless
// the copy starting a byte later is longer: then the byte is a literal and that copy is taken.
//
// A literal costs 9 bits (the byte and its flag), a copy 17, so a copy of three bytes saves 10
// bits and one of two a bit only: no copy is shorter than three. The positions with each hash
// are chained through a table of the window's size, as no copy reaches further back.
#include <algorithm>
#include <array>

#include "bmp_layout.hpp"
#include "pack.hpp"

namespace pack {
namespace {

constexpr std::size_t kHashBits = 12;
constexpr std::size_t kShortestCopy = 3;
constexpr std::size_t kChainSteps = 64; // candidates tried at a byte, newest first
constexpr std::uint32_t kNone = UINT32_MAX;

struct Copy {
    std::size_t length = 0;
    std::size_t back = 0; // d: the copy reads d + 1 bytes before
};

class WindowEncoder {
  public:
    WindowEncoder(const std::uint8_t *bytes, std::size_t size, std::uint8_t *out)
        : bytes_(bytes), size_(size), out_(out) {
        heads_.fill(kNone);
    }

    std::size_t run() {
        put_header(out_, Kind::window, size_);
        at_ = kHeaderBytes;
        std::size_t i = 0;
        Copy here = longest(i);
        while (i < size_) {
            if (here.length < kShortestCopy) {
                item(false, bytes_[i], 0);
                here = longest(++i);
                continue;
            }
            const Copy next = i + 1 < size_ ? longest(i + 1) : Copy{};
            if (next.length > here.length) {
                item(false, bytes_[i], 0);
                ++i;
                here = next;
                continue;
            }
            item(true, static_cast<std::uint8_t>(here.back),
                 static_cast<std::uint8_t>(here.length - 1));
            i += here.length;
            here = longest(i);
        }
        return at_;
    }

  private:
    std::size_t hash(std::size_t i) const {
        const std::uint32_t three = std::uint32_t{bytes_[i]} | std::uint32_t{bytes_[i + 1]} << 8 |
                                    std::uint32_t{bytes_[i + 2]} << 16;
        return (three * 2654435761u) >> (32 - kHashBits);
    }

    // Chains every position before i that a copy at i may read from.
    void insert_up_to(std::size_t i) {
        for (; inserted_ < i && inserted_ + kShortestCopy <= size_; ++inserted_) {
            std::uint32_t &head = heads_[hash(inserted_)];
            chain_[inserted_ % kWindowBytes] = head;
            head = static_cast<std::uint32_t>(inserted_);
        }
    }

    // The longest copy for the bytes from i on. A copy may reach into its own bytes (d + 1
    // below its length): the decoder gives them one at a time, so they are there when read.
    Copy longest(std::size_t i) {
        Copy best;
        if (i + kShortestCopy > size_) return best;
        insert_up_to(i);
        const std::size_t limit = std::min(kMaxCopy, size_ - i);
        std::uint32_t k = heads_[hash(i)];
        for (std::size_t steps = 0; k != kNone && i - k <= kWindowBytes && steps < kChainSteps;
             ++steps, k = chain_[k % kWindowBytes]) {
            if (best.length > 0 && bytes_[k + best.length] != bytes_[i + best.length]) continue;
            std::size_t m = 0;
            while (m < limit && bytes_[k + m] == bytes_[i + m])
                ++m;
            if (m > best.length) best = {m, i - k - 1};
            if (m == limit) break;
        }
        return best;
    }

    // A literal byte (copy false: b) or a copy (b = d, c), under the current flag byte.
    void item(bool copy, std::uint8_t b, std::uint8_t c) {
        if (flag_bits_ == kItemsPerFlag) {
            flag_at_ = at_;
            out_[at_++] = 0;
            flag_bits_ = 0;
        }
        if (copy) out_[flag_at_] = static_cast<std::uint8_t>(out_[flag_at_] | 1u << flag_bits_);
        ++flag_bits_;
        out_[at_++] = b;
        if (copy) out_[at_++] = c;
    }

    const std::uint8_t *bytes_;
    std::size_t size_;
    std::uint8_t *out_;
    std::size_t at_ = 0;
    std::size_t flag_at_ = 0;
    std::size_t flag_bits_ = kItemsPerFlag; // a new flag byte before the first item
    std::size_t inserted_ = 0;
    std::array<std::uint32_t, std::size_t{1} << kHashBits> heads_;
    std::array<std::uint32_t, kWindowBytes> chain_{};
};

std::array<std::uint8_t, window_room(kMaxPixelBytes)> scratch;

} // namespace

std::size_t pack_window_items(const std::uint8_t *bytes, std::size_t size, std::uint8_t *out) {
    if (size > kMaxPixelBytes) return 0;
    return WindowEncoder(bytes, size, out).run();
}

std::size_t pack_window(const std::uint8_t *bytes, std::size_t size, std::uint8_t *out) {
    if (size > kMaxPixelBytes) return 0;
    const std::size_t items = pack_window_items(bytes, size, scratch.data());
    return smaller_or_stored(bytes, size, scratch.data(), items, out);
}

} // namespace pack
