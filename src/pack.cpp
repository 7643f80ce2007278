// pack.cpp - the encoder of glimtor's stream format, greedy over the picture's bytes: at each
// byte the longest run, or the replay that saves the most, or else a literal byte.
//
// A replay names an earlier item, and its bytes are those that decoding from that item on
// gives. A replay met there is followed, but ends the sequence (the decoder keeps one return
// point), so the bytes an item can be replayed for reach from it to the end of the first
// replay after it. Candidates are found through a hash of their first two bytes, newest
// first, as far back as a replay reaches.
#include "pack.hpp"

#include <algorithm>
#include <array>

namespace pack {
namespace {

constexpr std::size_t kHashBits = 12;
constexpr std::size_t kChainSteps = 192; // candidates tried at a byte, newest first
constexpr std::uint32_t kNone = UINT32_MAX;

struct Item {
    std::size_t stream_at; // its first byte in the stream
    std::size_t out_at;    // its first byte in the picture
};

struct Replay {
    std::size_t out_at;
    std::size_t count;
};

class Encoder {
  public:
    Encoder(const std::uint8_t *bytes, std::size_t size) : bytes_(bytes), size_(size) {
        heads_.fill(kNone);
    }

    std::vector<std::uint8_t> run() {
        stream_ = {static_cast<std::uint8_t>(kVersion << 4 | static_cast<unsigned>(Kind::items)),
                   static_cast<std::uint8_t>(size_), static_cast<std::uint8_t>(size_ >> 8),
                   static_cast<std::uint8_t>(size_ >> 16)};
        std::size_t i = 0;
        while (i < size_)
            i = step(i);
        return stream_;
    }

  private:
    static std::size_t hash(const std::uint8_t *p) {
        return (p[0] * 251u + p[1] * 7u) & ((1u << kHashBits) - 1);
    }

    // The picture bytes that the items from item k on can be replayed for.
    std::size_t reach(const Item &item) const {
        const auto later =
            std::lower_bound(replays_.begin(), replays_.end(), item.out_at,
                             [](const Replay &r, std::size_t at) { return r.out_at < at; });
        if (later == replays_.end()) return kMaxReplay;
        return std::min(kMaxReplay, later->out_at - item.out_at + later->count);
    }

    void add_item(std::size_t out_at) {
        const auto k = static_cast<std::uint32_t>(items_.size());
        items_.push_back({stream_.size(), out_at});
        chain_.push_back(kNone);
        if (out_at + 1 < size_) {
            std::uint32_t &head = heads_[hash(bytes_ + out_at)];
            chain_[k] = head;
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
        if (i + kMinReplay > size_) return best;
        const std::size_t at = stream_.size();
        const std::size_t longest = std::min(kMaxReplay, size_ - i);
        std::uint32_t k = heads_[hash(bytes_ + i)];
        for (std::size_t steps = 0; k != kNone && steps < kChainSteps; ++steps, k = chain_[k]) {
            const Item &item = items_[k];
            const std::size_t back = at - item.stream_at - 1;
            if (back >= kMaxBack) break;
            constexpr std::size_t cost = 2; // the control byte and d
            const std::size_t most = std::min(reach(item), size_ - i);
            std::size_t m = 0;
            while (m < most && bytes_[item.out_at + m] == bytes_[i + m])
                ++m;
            if (m > cost && m > best.length) best = {m, back};
            if (best.length == longest) break; // the nearest of the longest
        }
        return best;
    }

    // Codes the bytes from i on; returns where the next item starts.
    std::size_t step(std::size_t i) {
        const std::uint8_t v = bytes_[i];
        std::size_t run = 1;
        while (i + run < size_ && bytes_[i + run] == v)
            ++run;
        const Match replay = best_replay(i);
        const std::size_t per_run = v == 0 ? 1 : 2;
        const std::size_t run_cost = (run + kMaxRun - 1) / kMaxRun * per_run;
        const bool run_pays = (v == 0 && run >= 2) || run >= 3;
        if (run_pays && (replay.length == 0 || run - run_cost + 2 >= replay.length)) {
            for (std::size_t left = run; left > 0;) {
                const std::size_t n = std::min(left, kMaxRun);
                add_item(i);
                if (v == 0) {
                    stream_.push_back(static_cast<std::uint8_t>(kZeros | (n - 1)));
                } else {
                    stream_.push_back(static_cast<std::uint8_t>(kRun | (n - 1)));
                    stream_.push_back(v);
                }
                i += n;
                left -= n;
            }
            return i;
        }
        if (replay.length > 0) {
            add_item(i);
            stream_.push_back(static_cast<std::uint8_t>(kReplay | (replay.length - kMinReplay)));
            stream_.push_back(static_cast<std::uint8_t>(replay.back));
            replays_.push_back({i, replay.length});
            return i + replay.length;
        }
        if (literal_at_ == kNone || stream_[literal_at_] == (kLiteral | (kMaxRun - 1))) {
            add_item(i);
            literal_at_ = stream_.size();
            stream_.push_back(kLiteral);
        } else {
            ++stream_[literal_at_];
        }
        stream_.push_back(v);
        return i + 1;
    }

    const std::uint8_t *bytes_;
    std::size_t size_;
    std::vector<std::uint8_t> stream_;
    std::vector<Item> items_;
    std::vector<std::uint32_t> chain_; // the item before it with the same hash
    std::array<std::uint32_t, std::size_t{1} << kHashBits> heads_;
    std::vector<Replay> replays_;
    std::size_t literal_at_ = kNone; // the control byte of the literal being written
};

} // namespace

std::vector<std::uint8_t> pack_items(const std::uint8_t *bytes, std::size_t size) {
    return Encoder(bytes, size).run();
}

std::vector<std::uint8_t> pack(const std::uint8_t *bytes, std::size_t size) {
    std::vector<std::uint8_t> items = pack_items(bytes, size);
    if (items.size() <= size + kHeaderBytes) return items;
    std::vector<std::uint8_t> stored = {
        static_cast<std::uint8_t>(kVersion << 4 | static_cast<unsigned>(Kind::stored)),
        static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
        static_cast<std::uint8_t>(size >> 16)};
    stored.insert(stored.end(), bytes, bytes + size);
    return stored;
}

} // namespace pack
