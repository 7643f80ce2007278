// input.cpp - reading the input as the decoders ask for it; see input.hpp.
#include "input.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "picture.hpp"

namespace {

constexpr std::size_t kBufferBytes = 64u << 10; // a read's worth: small against any picture

} // namespace

Input::Input(const std::uint8_t *bytes, std::size_t size)
    : at_(bytes), end_(bytes + size), known_size_(size) {
    // With the range emptied, fill() finds nothing at hand and no descriptor, so every later call
    // sees the end at once.
    if (size > kMaxFileBytes) {
        failure_ = kTooLargeFile;
        end_ = at_;
    }
}

// A pipe or a failed fstat leaves known_size_ at 0; the size limit then rests on the running count
// in fill().
Input::Input(int fd) : fd_(fd) {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        known_size_ = static_cast<std::uint64_t>(st.st_size);
        if (known_size_ > kMaxFileBytes) failure_ = kTooLargeFile; // refused unread
    }
}

// Reads only once everything at hand is taken, since the read overwrites buffer_ and with it the
// bytes that next() last pointed to.
bool Input::fill() {
    if (at_ != end_) return true;
    if (fd_ < 0 || !failure_.empty()) return false;
    buffer_.resize(kBufferBytes);
    for (;;) {
        const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failure_ = std::string("cannot read: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) return false;
        read_ += static_cast<std::uint64_t>(n);
        // at_ and end_ still meet here, so the chunk that crosses the limit is never handed out.
        if (read_ > kMaxFileBytes) {
            failure_ = kTooLargeFile;
            return false;
        }
        at_ = buffer_.data();
        end_ = at_ + n;
        return true;
    }
}

std::size_t Input::next(const std::uint8_t *&at) {
    if (!fill()) return 0;
    at = at_;
    const auto n = static_cast<std::size_t>(end_ - at_);
    at_ = end_;
    return n;
}

std::size_t Input::read(std::uint8_t *out, std::size_t n) {
    std::size_t got = 0;
    // Testing got first avoids another read, which could block on a pipe, once the request is met.
    while (got < n && fill()) {
        const std::size_t part = std::min(n - got, static_cast<std::size_t>(end_ - at_));
        std::memcpy(out + got, at_, part);
        at_ += part;
        got += part;
    }
    return got;
}

std::size_t Input::peek(std::uint8_t *out, std::size_t n) {
    n = std::min(n, kPeekMost);
    if (fd_ >= 0 && static_cast<std::size_t>(end_ - at_) < n) {
        // What is at hand and as much more as it takes, gathered into the buffer.
        std::vector<std::uint8_t> held(at_, end_);
        // Marking the copied bytes as taken makes fill() read more. With 10 bytes held, 64 wanted
        // and a read of 100, held ends at 110 bytes, all still unread.
        at_ = end_;
        while (held.size() < n && fill()) {
            held.insert(held.end(), at_, end_);
            at_ = end_;
        }
        // The move replaces the storage at_ and end_ pointed into, so both must be set again.
        buffer_ = std::move(held);
        at_ = buffer_.data();
        end_ = at_ + buffer_.size();
    }
    const std::size_t got = std::min(n, static_cast<std::size_t>(end_ - at_));
    if (got > 0) std::memcpy(out, at_, got); // an empty input has no bytes anywhere
    return got;
}

bool Input::whole(const std::uint8_t *&at, std::size_t &size, std::vector<std::uint8_t> &storage,
                  std::uint64_t most) {
    if (fd_ < 0) {
        at = at_;
        size = static_cast<std::size_t>(end_ - at_);
        at_ = end_;
        return size <= most;
    }
    if (known_size_ > most) return false;
    storage.clear();
    if (known_size_ > 0) storage.reserve(static_cast<std::size_t>(known_size_));
    const std::uint8_t *chunk = nullptr;
    while (const std::size_t n = next(chunk)) {
        // Checked before each append, because a pipe has no known size and a regular file may grow
        // after fstat.
        if (storage.size() + n > most) return false;
        storage.insert(storage.end(), chunk, chunk + n);
    }
    // next() returns 0 for a failure as well as for the end; only failure_ tells them apart.
    if (!failure_.empty()) return false;
    at = storage.data();
    size = storage.size();
    return true;
}
