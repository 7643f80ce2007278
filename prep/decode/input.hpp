// input.hpp - the file a decoder reads, taken as the decoder asks for it: from a descriptor
// through one buffer (a regular file, a pipe, a terminal: memory does not grow with the file),
// or from bytes already in memory (the page, the fuzz harnesses). Either way at most
// kMaxFileBytes are read; a read that fails, or a file that goes on past that, ends the input
// early and is told by failure(), which decode_rows reports instead of the decoder's reason.
//
//     Input input(fd);
//     std::uint8_t header[8];
//     const std::size_t got = input.peek(header, sizeof header); // still to be read
//     const std::uint8_t *chunk = nullptr;
//     while (const std::size_t n = input.next(chunk)) use(chunk, n);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Input {
  public:
    // Bytes in memory, not copied: they must outlive the Input.
    Input(const std::uint8_t *bytes, std::size_t size);
    // An open descriptor, read from where it is; not closed here.
    explicit Input(int fd);

    // The next bytes, as many as are at hand (at least one until the end): a pointer to them
    // in at and their count, 0 at the end. They stay valid until the next call.
    std::size_t next(const std::uint8_t *&at);
    // Up to n bytes into out; fewer only at the end.
    std::size_t read(std::uint8_t *out, std::size_t n);
    // Up to n (at most kPeekMost) bytes from here into out, left to be read.
    std::size_t peek(std::uint8_t *out, std::size_t n);
    // All that is left, for a decoder that needs the whole file: a pointer to it and its size,
    // in storage unless the input is already in memory. False when it would be more than
    // most bytes (nothing more is read then).
    bool whole(const std::uint8_t *&at, std::size_t &size, std::vector<std::uint8_t> &storage,
               std::uint64_t most);

    // The whole file's size where it is known before reading it (memory, a regular file),
    // else 0.
    std::uint64_t known_size() const { return known_size_; }
    // Why the input ended early, or "" when it did not: a failed read or too large a file.
    const std::string &failure() const { return failure_; }

    static constexpr std::size_t kPeekMost = 64;

  private:
    bool fill(); // more bytes into the buffer; false at the end
    const std::uint8_t *at_ = nullptr, *end_ = nullptr; // what is at hand, unread
    int fd_ = -1;
    std::uint64_t read_ = 0, known_size_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::string failure_;
};
