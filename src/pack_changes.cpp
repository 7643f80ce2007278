// pack_changes.cpp - the encoder of a set's changes (kind 2, see pack_changes.hpp): the changed
// bytes of each line found, runs close together sent as one, and each run written as fills (a
// byte repeated) and literals.
#include "pack_changes.hpp"

#include <algorithm>

namespace pack {
namespace {

// A fill costs its control byte, a skip of 0 and its value; in the middle of a run it also
// splits a literal in two, a control byte and a skip more.
constexpr std::size_t kFillAtAnEnd = 4;
constexpr std::size_t kFillInside = 6;

class ChangeWriter {
  public:
    ChangeWriter(const std::uint8_t *to, std::uint8_t *out) : to_(to), out_(out) {}

    // The bytes [first, last) of the new frame, as fills and literals.
    void run(std::size_t first, std::size_t last) {
        for (std::size_t k = first; k < last;) {
            std::size_t same = 1;
            while (k + same < last && to_[k + same] == to_[k])
                ++same;
            const bool at_an_end = k == first || k + same == last;
            if (same >= (at_an_end ? kFillAtAnEnd : kFillInside)) {
                const std::size_t n = std::min(same, kMaxChange);
                head(kFill, k, n);
                put(to_[k]);
                k += n;
                continue;
            }
            // A literal up to the next fill worth writing, or the run's end.
            std::size_t n = same;
            while (k + n < last && n < kMaxChange) {
                std::size_t next = 1;
                while (k + n + next < last && to_[k + n + next] == to_[k + n])
                    ++next;
                const bool ends = k + n + next == last;
                if (next >= (ends ? kFillAtAnEnd : kFillInside)) break;
                n += next;
            }
            n = std::min(n, kMaxChange);
            head(0, k, n);
            for (std::size_t i = 0; i < n; ++i)
                put(to_[k + i]);
            k += n;
        }
    }

    std::size_t finish() {
        put(kEnd);
        return at_;
    }
    void start() { at_ = kHeaderBytes; }

  private:
    void head(std::uint8_t fill, std::size_t offset, std::size_t n) {
        put(static_cast<std::uint8_t>(fill | n));
        std::size_t skip = offset - position_;
        do {
            put(static_cast<std::uint8_t>((skip & 0x7F) | (skip > 0x7F ? 0x80 : 0)));
            skip >>= 7;
        } while (skip);
        position_ = offset + n;
    }
    void put(std::uint8_t b) { out_[at_++] = b; }

    const std::uint8_t *to_;
    std::uint8_t *out_;
    std::size_t at_ = 0;
    std::size_t position_ = 0; // where the last change ended
};

} // namespace

std::size_t pack_changes(const std::uint8_t *from, const std::uint8_t *to, std::size_t size,
                         std::size_t line, std::uint8_t *out) {
    put_header(out, Kind::changes, size);
    ChangeWriter writer(to, out);
    writer.start();
    if (line == 0) line = size;
    for (std::size_t line_start = 0; line_start < size; line_start += line) {
        const std::size_t line_end = std::min(size, line_start + line);
        std::size_t i = line_start;
        while (i < line_end) {
            if (from[i] == to[i]) {
                ++i;
                continue;
            }
            // The run: changed bytes, and gaps of at most kMergeGap unchanged ones between them.
            std::size_t last = i + 1, gap = 0;
            for (std::size_t j = last; j < line_end && gap <= kMergeGap; ++j) {
                if (from[j] != to[j]) {
                    last = j + 1;
                    gap = 0;
                } else {
                    ++gap;
                }
            }
            writer.run(i, last);
            i = last;
        }
    }
    return writer.finish();
}

// A stream pack_changes wrote.
std::size_t changes_bus_bytes(const std::uint8_t *stream, std::size_t length, std::size_t line) {
    std::size_t bus = 0, at = 0, position = 0;
    bool placed = false; // the display's address is where the last change ended
    for (at = kHeaderBytes; at + 1 < length;) {
        const std::size_t n = stream[at] & 0x7Fu;
        const bool fill = stream[at] & kFill;
        std::size_t skip = 0;
        for (unsigned shift = 0;; shift += 7) {
            const std::uint8_t b = stream[++at];
            skip |= static_cast<std::size_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) break;
        }
        ++at;
        const std::size_t offset = position + skip;
        if (!placed || skip != 0 || (line && offset % line == 0)) bus += kMoveBusBytes;
        placed = true;
        bus += n;
        position = offset + n;
        at += fill ? 1 : n;
    }
    return bus;
}

} // namespace pack
