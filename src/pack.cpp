// pack.cpp - the encoder of glimtor's stream format, greedy over the picture's bytes: at each
// byte the longest run, or the replay that saves the most, or else a literal byte.
//
// A replay names an earlier item, and its bytes are those that decoding from that item on
// gives. A replay met there sends decoding on to its own item, and only its own count of
// bytes are sure to be the picture's, so the bytes an item can be replayed for reach from it
// to the end of the first replay after it. Candidates are found through a hash of their first
// four bytes (a replay taken gives at least six), newest first, as far back as a replay reaches.
//
// The work goes through fixed buffers sized for the largest picture, as the rest of glimtor's
// conversion does (glimtor needs nothing of the C++ library at run time): one picture at a
// time, from one thread.
#include "pack.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "bmp_layout.hpp"

namespace pack {
namespace {

constexpr std::size_t kHashBits = 10;
constexpr std::size_t kHashedBytes = 4;
constexpr std::size_t kChainSteps = 16; // candidates tried at a byte, newest first
// The shortest replay taken. Shorter ones save a byte or two each but cost the decoder two or
// three item starts (some 60 cycles each on AVR); on the corpus the stream is no larger without
// them in rows (they take the bytes a longer replay would have had) and 3 % larger in pages.
constexpr std::size_t kShortestReplay = 6;
constexpr std::uint32_t kNone = UINT32_MAX;

struct Item {
    std::uint32_t stream_at; // its first byte in the stream
    std::uint32_t out_at;    // its first byte in the picture
};

struct Replay {
    std::uint32_t out_at;
    std::uint32_t count;
};

// Every item gives at least a byte, every replay at least two.
std::array<Item, kMaxPixelBytes> items;
std::array<std::uint32_t, kMaxPixelBytes> chain; // the item before it with the same hash
std::array<Replay, kMaxPixelBytes / kMinReplay> replays;

class Encoder {
  public:
    Encoder(const std::uint8_t *bytes, std::size_t size, std::uint8_t *out)
        : bytes_(bytes), size_(size), out_(out) {
        heads_.fill(kNone);
    }

    std::size_t run() {
        put_header(out_, Kind::items, size_);
        at_ = kHeaderBytes;
        std::size_t i = 0;
        while (i < size_)
            i = step(i);
        return at_;
    }

  private:
    static std::size_t hash(const std::uint8_t *p) {
        std::uint32_t four;
        std::memcpy(&four, p, sizeof four);
        return (four * 2654435761u) >> (32 - kHashBits);
    }

    // How many of the bytes from a and from b, at most longest, are the same: eight at a time
    // where the machine keeps the first byte lowest.
    static std::size_t same_bytes(const std::uint8_t *a, const std::uint8_t *b,
                                  std::size_t longest) {
        std::size_t m = 0;
        if constexpr (std::endian::native == std::endian::little) {
            for (; m + sizeof(std::uint64_t) <= longest; m += sizeof(std::uint64_t)) {
                std::uint64_t x, y;
                std::memcpy(&x, a + m, sizeof x);
                std::memcpy(&y, b + m, sizeof y);
                if (x != y) return m + static_cast<std::size_t>(std::countr_zero(x ^ y)) / 8;
            }
        }
        while (m < longest && a[m] == b[m])
            ++m;
        return m;
    }

    // The picture bytes that the items from item k on can be replayed for.
    std::size_t reach(const Item &item) const {
        const Replay *first = replays.data();
        const Replay *end = first + replay_count_;
        const Replay *later =
            std::lower_bound(first, end, item.out_at,
                             [](const Replay &r, std::uint32_t at) { return r.out_at < at; });
        if (later == end) return kMaxReplay;
        return std::min<std::size_t>(kMaxReplay, later->out_at - item.out_at + later->count);
    }

    void add_item(std::size_t out_at) {
        const auto k = static_cast<std::uint32_t>(item_count_++);
        items[k] = {static_cast<std::uint32_t>(at_), static_cast<std::uint32_t>(out_at)};
        chain[k] = kNone;
        if (out_at + kHashedBytes <= size_) {
            std::uint32_t &head = heads_[hash(bytes_ + out_at)];
            chain[k] = head;
            head = k;
        }
        literal_at_ = kNone;
    }

    struct Match {
        std::size_t length = 0;
        std::size_t back = 0; // d: the item starts d + 1 bytes before the replay
    };

    Match best_replay(std::size_t i) const {
        Match best;
        if (i + kShortestReplay > size_) return best;
        const std::size_t at = at_;
        const std::size_t longest = std::min(kMaxReplay, size_ - i);
        std::uint32_t k = heads_[hash(bytes_ + i)];
        for (std::size_t steps = 0; k != kNone && steps < kChainSteps; ++steps, k = chain[k]) {
            const Item &item = items[k];
            const std::size_t back = at - item.stream_at - 1;
            if (back >= kMaxBack) break;
            // Only a match longer than the best so far can win: its last byte is checked first.
            if (best.length > 0 && (best.length >= longest ||
                                    bytes_[item.out_at + best.length] != bytes_[i + best.length]))
                continue;
            std::size_t m = same_bytes(bytes_ + item.out_at, bytes_ + i, longest);
            const bool whole = m == longest;
            // How far the item can be replayed only matters for a match that would win.
            if (m >= kShortestReplay && m > best.length) m = std::min(m, reach(item));
            if (m >= kShortestReplay && m > best.length) best = {m, back};
            if (whole) break; // the nearest whole match: further ones cost as much to compare
        }
        return best;
    }

    // The d of a replay written next that aims at the item d + 1 bytes before it: a replay met
    // inside a replay only sends decoding on to its own item, so aiming at that item instead,
    // where it is near enough, gives the same bytes and saves the decoder a jump.
    std::size_t direct_back(std::size_t back) const {
        std::size_t target = at_ - back - 1;
        while (out_[target] >= kReplay) {
            const std::size_t further = target - out_[target + 1] - 1;
            if (at_ - further - 1 >= kMaxBack) break;
            target = further;
        }
        return at_ - target - 1;
    }

    // Whether the byte at i starts neither a run nor a replay (the nearest item with the same
    // first bytes is too far back, or there is none): most bytes of a literal, told so without
    // the whole search.
    bool starts_nothing(std::size_t i) const {
        if (i + 1 < size_ && bytes_[i + 1] == bytes_[i]) return false;
        if (i + kShortestReplay > size_) return true;
        const std::uint32_t k = heads_[hash(bytes_ + i)];
        return k == kNone || at_ - items[k].stream_at - 1 >= kMaxBack;
    }

    // Codes the bytes from i on; returns where the next item starts.
    std::size_t step(std::size_t i) {
        const std::uint8_t v = bytes_[i];
        if (starts_nothing(i)) return literal(i);
        // Each byte of a run is the one before it again.
        std::size_t run = 1;
        if (i + 1 < size_ && bytes_[i + 1] == v)
            run += same_bytes(bytes_ + i, bytes_ + i + 1, size_ - i - 1);
        // A run as long as any replay could be costs no more than one: no need to look.
        const Match replay = run >= std::min(kMaxReplay, size_ - i) ? Match{} : best_replay(i);
        const std::size_t per_run = v == 0 ? 1 : 2;
        const std::size_t run_cost = (run + kMaxRun - 1) / kMaxRun * per_run;
        const bool run_pays = (v == 0 && run >= 2) || run >= 3;
        if (run_pays && (replay.length == 0 || run - run_cost + 2 >= replay.length)) {
            for (std::size_t left = run; left > 0;) {
                const std::size_t n = std::min(left, kMaxRun);
                add_item(i);
                if (v == 0) {
                    put(static_cast<std::uint8_t>(kZeros | (n - 1)));
                } else {
                    put(static_cast<std::uint8_t>(kRun | (n - 1)));
                    put(v);
                }
                i += n;
                left -= n;
            }
            return i;
        }
        if (replay.length > 0) {
            const std::size_t back = direct_back(replay.back);
            add_item(i);
            put(static_cast<std::uint8_t>(kReplay | (replay.length - kMinReplay)));
            put(static_cast<std::uint8_t>(back));
            replays[replay_count_++] = {static_cast<std::uint32_t>(i),
                                        static_cast<std::uint32_t>(replay.length)};
            return i + replay.length;
        }
        return literal(i);
    }

    // The byte at i as a literal byte, in the literal being written or a new one.
    std::size_t literal(std::size_t i) {
        if (literal_at_ == kNone || out_[literal_at_] == (kLiteral | (kMaxRun - 1))) {
            add_item(i);
            literal_at_ = at_;
            put(kLiteral);
        } else {
            ++out_[literal_at_];
        }
        put(bytes_[i]);
        return i + 1;
    }

    void put(std::uint8_t b) { out_[at_++] = b; }

    const std::uint8_t *bytes_;
    std::size_t size_;
    std::uint8_t *out_;
    std::size_t at_ = 0; // the stream's bytes so far
    std::array<std::uint32_t, std::size_t{1} << kHashBits> heads_;
    std::size_t item_count_ = 0;
    std::size_t replay_count_ = 0;
    std::size_t literal_at_ = kNone; // the control byte of the literal being written
};

// The items of the largest picture, for pack's scratch.
std::array<std::uint8_t, items_room(kMaxPixelBytes)> scratch;

} // namespace

void put_header(std::uint8_t *out, Kind kind, std::size_t size) {
    out[0] = static_cast<std::uint8_t>(kVersion << 4 | static_cast<unsigned>(kind));
    out[1] = static_cast<std::uint8_t>(size);
    out[2] = static_cast<std::uint8_t>(size >> 8);
    out[3] = static_cast<std::uint8_t>(size >> 16);
}

std::size_t smaller_or_stored(const std::uint8_t *bytes, std::size_t size,
                              const std::uint8_t *items, std::size_t items_size,
                              std::uint8_t *out) {
    if (items_size <= size + kHeaderBytes) {
        std::copy(items, items + items_size, out);
        return items_size;
    }
    put_header(out, Kind::stored, size);
    std::copy(bytes, bytes + size, out + kHeaderBytes);
    return size + kHeaderBytes;
}

std::size_t pack_items(const std::uint8_t *bytes, std::size_t size, std::uint8_t *out) {
    if (size > kMaxPixelBytes) return 0;
    return Encoder(bytes, size, out).run();
}

std::size_t pack(const std::uint8_t *bytes, std::size_t size, std::uint8_t *out) {
    if (size > kMaxPixelBytes) return 0;
    const std::size_t items = pack_items(bytes, size, scratch.data());
    return smaller_or_stored(bytes, size, scratch.data(), items, out);
}

} // namespace pack
