// program.hpp - what glimtor, glimtor-prep and glimtor-view share at their edges: the exit
// statuses, the start-up that makes every write failure a message, telling whether two paths
// name one file; and for the companions the one error line they end with, bytes of a file made
// fit for a message, and writing an output file whole.
//
//     int main(int argc, char **argv) {
//         guard_console();
//         ...
//         if (const int error = write_output(path, bytes, size))
//             fail(kExitFail, "glimtor-view", path, "cannot write: %s", std::strerror(error));
//
// Only what a program calls is compiled into it: glimtor uses the first three and stays
// linked against the C library alone.
#pragma once

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

constexpr int kExitOk = 0;
constexpr int kExitFail = 1;  // any failure, after one message
constexpr int kExitUsage = 2; // a wrong command line, after the usage

// Standard streams that the caller closed are opened on /dev/null, so that an output file can
// never take one of their descriptors and receive the console text. A console that went away,
// or a file-size limit, must end in a status and a message, not a signal: the failed write is
// seen and reported like any other.
inline void guard_console() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF &&
            open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd)
            std::exit(kExitFail);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

// The same file under any spelling: ./x.c, a symbolic or a hard link.
inline bool same_file(const char *a, const char *b) {
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// "<program>: <file>: <what>" on standard error, then exit with status.
[[noreturn]] __attribute__((format(printf, 4, 5))) inline void
fail(int status, const char *program, const char *file, const char *fmt, ...) {
    std::fprintf(stderr, "%s: %s: ", program, file);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
    std::exit(status);
}

// How many bytes of a file a message shows before it cuts them short.
constexpr std::size_t kShownBytes = 40;

// Bytes of a file as a message may show them: printable ASCII as it is, a backslash and every
// other byte as \xNN (so no escape sequence reaches a terminal), and after kShownBytes of them
// "…" instead of the rest.
inline std::string shown(const std::string &bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < bytes.size() && i < kShownBytes; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= ' ' && c <= '~' && c != '\\') {
            text += static_cast<char>(c);
        } else {
            text += "\\x";
            text += kHex[c >> 4];
            text += kHex[c & 0xF];
        }
    }
    if (bytes.size() > kShownBytes) text += "\u2026";
    return text;
}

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

// The file a path leads to through its symbolic links, followed one by one so that a dangling
// link leads to the file it names, which need not exist; "" with errno set after too many.
inline std::string link_target(const char *path) {
    constexpr int kMaxLinks = 40; // as the kernel allows
    std::string target = path;
    for (int hops = 0; hops < kMaxLinks; ++hops) {
        struct stat st;
        if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
        // Some links report no size (those in /proc): room for any path then.
        std::string link(std::max<std::size_t>(static_cast<std::size_t>(st.st_size), PATH_MAX) + 1,
                         '\0');
        const ssize_t n = readlink(target.c_str(), link.data(), link.size());
        if (n <= 0) return target;
        link.resize(static_cast<std::size_t>(n));
        const std::size_t slash = target.rfind('/');
        target = link.front() == '/' || slash == std::string::npos
                     ? link
                     : target.substr(0, slash + 1) + link;
    }
    errno = ELOOP;
    return "";
}

// Writes an output file whole; 0, or the errno of what failed. A regular file, or a path with
// nothing there yet, gets a new file in the same folder under a short name of its own
// (.glimtor-XXXXXX, so any name the output may have still fits), renamed over it once it is
// complete and removed on any failure: a failure leaves what was there. A symbolic link,
// dangling or not, stays: the file it leads to is the one written. Anything else (a device, a
// FIFO, a terminal) is opened and written in place: replacing it would replace the device. So
// is a file reached through a link that names no path of it (/dev/stdout, /proc/self/fd/1).
inline int write_output(const char *path, const void *data, std::size_t size) {
    struct stat st;
    const bool exists = stat(path, &st) == 0;
    if (!exists && errno != ENOENT) return errno;
    bool in_place = exists && !S_ISREG(st.st_mode);
    std::string target = path;
    if (!in_place) {
        target = link_target(path);
        if (target.empty()) return errno;
        struct stat linked;
        in_place = exists && (stat(target.c_str(), &linked) != 0 || linked.st_dev != st.st_dev ||
                              linked.st_ino != st.st_ino);
    }
    if (in_place) {
        const int fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) return errno;
        const bool ok = write_all(fd, data, size);
        const int error = errno;
        if (close(fd) != 0 && ok) return errno;
        return ok ? 0 : error;
    }

    // The folder is opened once and the files named within it, so that a path as long as the
    // system allows still has room for the temporary name.
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno;
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    constexpr std::size_t kTries = 100;
    std::uint64_t seed = static_cast<std::uint64_t>(getpid()) << 32 ^
                         static_cast<std::uint64_t>(std::time(nullptr)) ^
                         reinterpret_cast<std::uintptr_t>(&seed);
    char temp[] = ".glimtor-XXXXXX";
    const std::size_t random_from = sizeof temp - 7;
    int fd = -1;
    for (std::size_t t = 0; t < kTries && fd < 0; ++t) {
        for (std::size_t i = random_from; i + 1 < sizeof temp; ++i) {
            seed = seed * 6364136223846793005u + 1442695040888963407u; // Knuth's MMIX step
            temp[i] = kLetters[(seed >> 33) % (sizeof kLetters - 1)];
        }
        fd = openat(dir, temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const int error = errno;
        close(dir);
        return error;
    }
    // An existing file keeps its permissions and, where allowed, its owner.
    // The owner first: a change of owner clears the set-user-ID bits.
    bool ok = true;
    if (exists) {
        if (fchown(fd, st.st_uid, st.st_gid) != 0) {
            // not allowed to give it away: the new file stays ours
        }
        ok = fchmod(fd, st.st_mode & 07777) == 0;
    }
    ok = ok && write_all(fd, data, size) && fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (close(fd) != 0 && ok) ok = false, error = errno;
    if (ok && renameat(dir, temp, dir, name.c_str()) != 0) ok = false, error = errno;
    if (!ok) unlinkat(dir, temp, 0);
    close(dir);
    return error;
}
