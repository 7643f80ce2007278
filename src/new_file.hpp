// new_file.hpp - the pieces an output is written with: all of a buffer through a descriptor,
// a new file that has no name until it is complete (O_TMPFILE), and a fresh name of glimtor's own
// where the file system has no unnamed files.
//
//     const int fd = open_unnamed(dir);
//     if (fd >= 0 && write_all(fd, data, size)) error = link_unnamed(fd, dir, name);
//
// It needs the C library alone: glimtor's pending header uses it.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

// Writes all of it to fd; false with errno set when a write fails.
inline bool write_all(int fd, const void *data, std::size_t size) {
    const auto *p = static_cast<const std::uint8_t *>(data);
    while (size > 0) {
        const ssize_t w = write(fd, p, size);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return false;
        if (w == 0) return errno = EIO, false;
        p += w;
        size -= static_cast<std::size_t>(w);
    }
    return true;
}

// A new file in a folder that has no name yet (O_TMPFILE), so that a run killed before it is
// named leaves nothing behind; -1 with errno set when it cannot be made.
inline int open_unnamed(int dir) {
    return openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

// Whether open_unnamed failed for want of unnamed files (a file system or a kernel without
// them) rather than for what would stop any new file.
inline bool unnamed_refused(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// Gives an unnamed file its name in dir; 0, or the errno (EEXIST when the name is taken).
inline int link_unnamed(int fd, int dir, const char *name) {
    char self[sizeof "/proc/self/fd/" + 10];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, self, dir, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Calls make() with fresh names in temp (".glimtor-" and six random characters) until it
// returns a result that is not -1 with errno EEXIST: a file created or linked under a name
// nothing else holds.
template <class Make> int under_fresh_name(char (&temp)[16], Make make) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    constexpr std::size_t kTries = 100;
    constexpr std::size_t kRandom = 6;
    std::uint64_t seed = static_cast<std::uint64_t>(getpid()) << 32 ^
                         static_cast<std::uint64_t>(std::time(nullptr)) ^
                         reinterpret_cast<std::uintptr_t>(&seed);
    std::memcpy(temp, ".glimtor-", sizeof temp - kRandom);
    int result = -1;
    for (std::size_t t = 0; t < kTries; ++t) {
        for (std::size_t i = sizeof temp - 1 - kRandom; i + 1 < sizeof temp; ++i) {
            seed = seed * 6364136223846793005u + 1442695040888963407u; // Knuth's MMIX step
            temp[i] = kLetters[(seed >> 33) % (sizeof kLetters - 1)];
        }
        temp[sizeof temp - 1] = '\0';
        result = make();
        if (result != -1 || errno != EEXIST) break;
    }
    return result;
}
