// whole_file.hpp - reads an input file whole, up to a bound, as the companions take theirs: a
// regular file larger than the bound is refused before it is read, anything else (a pipe, a
// device) as soon as the bound is passed. Or only opens it, with the same message.
//
//     std::string text, why;
//     if (!read_whole_file(path, 16u << 20, "larger than 16 MiB", text, why))
//         fail(kExitFail, stderr, path, "%s", why.c_str());
//
// bytes is a std::string or a std::vector of bytes.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The file open for reading, or -1 with the reason, "cannot open: <error>" (for a reader
// that takes the file as it goes, as glimtor-prep's decoders do).
inline int open_input(const char *path, std::string &why) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) why = std::string("cannot open: ") + std::strerror(errno);
    return fd;
}

// False with the reason: "cannot open: <error>", "cannot read: <error>" or too_large.
template <class Bytes>
bool read_whole_file(const char *path, std::size_t max_bytes, const char *too_large, Bytes &bytes,
                     std::string &why) {
    const int fd = open_input(path, why);
    if (fd < 0) return false;
    const auto failed = [&](std::string reason) {
        close(fd);
        why = std::move(reason);
        return false;
    };
    bytes.clear();
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return failed(too_large);
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    }
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return failed(std::string("cannot read: ") + std::strerror(errno));
        }
        if (bytes.size() + static_cast<std::size_t>(n) > max_bytes) return failed(too_large);
        bytes.insert(bytes.end(), buf, buf + n);
    }
    close(fd);
    return true;
}
