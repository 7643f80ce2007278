// read_input.hpp - reads a picture file whole, as glimtor-prep and glimtor-set take their
// inputs: up to kMaxFileBytes, a larger one refused as soon as it shows (from its size when it
// has one, as it is read otherwise: a pipe or a device).
//
//     std::vector<std::uint8_t> bytes;
//     std::string why;
//     if (!read_input(path, bytes, why)) fail(..., path, "%s", why.c_str());
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "prep.hpp"

// False with the reason: "cannot open: <error>", "cannot read: <error>" or kTooLargeFile.
inline bool read_input(const char *path, std::vector<std::uint8_t> &bytes, std::string &why) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return why = std::string("cannot open: ") + std::strerror(errno), false;
    const auto failed = [&](std::string reason) {
        close(fd);
        why = std::move(reason);
        return false;
    };
    bytes.clear();
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) return failed(kTooLargeFile);
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    }
    std::uint8_t buf[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return failed(std::string("cannot read: ") + std::strerror(errno));
        }
        if (bytes.size() + static_cast<std::size_t>(n) > kMaxFileBytes)
            return failed(kTooLargeFile);
        bytes.insert(bytes.end(), buf, buf + n);
    }
    close(fd);
    return true;
}
