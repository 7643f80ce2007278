// program.hpp - what glimtor, glimtor-prep and glimtor-view share at their edges: the exit
// statuses, the start-up that makes every write failure a message, telling whether two paths
// name one file, where an output path leads (through links, or to an open descriptor),
// opening glimtor's header without creating it early, and the one way every program fails;
// and for the companions standard output's last flush and writing an output file whole.
//
//     int main(int argc, char **argv) {
//         guard_console();
//         ...
//         if (const int error = write_output(path, bytes, size))
//             fail(kExitFail, stderr, path, "cannot write: %s", std::strerror(error));
//
// Only what a program calls is compiled into it: glimtor uses the start-up, same_file,
// same_output, the pending output and fail, which need the C library alone.
#pragma once

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Each program says once, beside its main(), what its messages need to know of it:
//
//     const Program kProgram = {.name = "glimtor-view", .usage = print_usage};
struct Program {
    const char *name;           // the companions' messages start with it
    void (*usage)(std::FILE *); // what a wrong command line is shown after its message
    bool names_itself = true;   // false for glimtor, whose messages are its own plain sentences
};
extern const Program kProgram;

// A wrong command line with nothing more to say: the usage, then kExitUsage.
[[noreturn]] inline void fail_usage(std::FILE *stream) {
    kProgram.usage(stream);
    std::exit(kExitUsage);
}

// The one way a run fails, in every program: one message on stream, the usage after it when
// the status is kExitUsage, then the exit with status. The message is "<program>: <file>: <what>",
// without the file when it is about the command line (file nullptr) and without the program
// in glimtor's messages.
[[noreturn]] __attribute__((format(printf, 4, 5))) inline void
fail(int status, std::FILE *stream, const char *file, const char *fmt, ...) {
    if (kProgram.names_itself) std::fprintf(stream, "%s: ", kProgram.name);
    if (file) std::fprintf(stream, "%s: ", file);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stream, fmt, ap);
    va_end(ap);
    std::fputc('\n', stream);
    if (status == kExitUsage) fail_usage(stream);
    std::exit(status);
}

// Standard output written out: a companion's last step, so that a full disk or a closed pipe
// is a failure like any other.
inline void flush_console() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        fail(kExitFail, stderr, "standard output", "cannot write: %s", std::strerror(errno));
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

// The most symbolic links a path may pass through: the kernel's own limit, so that every path
// the kernel opens is one the programs follow too.
constexpr int kMaxLinks = 40;

// Where an output path leads: its symbolic links followed one by one, as the kernel follows
// them, so that a dangling link leads to the file that writing would create; or the open
// descriptor the path names (/dev/stdout, /dev/fd/N, /proc/self/fd/N), which the output is then
// written through, so that what it leads to is written as the caller opened it.
struct OutputPath {
    char path[PATH_MAX]; // the file written, which need not exist
    int fd = -1;         // the descriptor named, or -1
};

// The folder of a path into folder ("." for none, the slash kept so that "/" stays the root);
// returns the name after it.
inline const char *split_path(const char *path, char (&folder)[PATH_MAX]) {
    const char *slash = std::strrchr(path, '/');
    if (!slash) {
        std::strcpy(folder, ".");
        return path;
    }
    const auto length = static_cast<std::size_t>(slash - path) + 1;
    std::memcpy(folder, path, length);
    folder[length] = '\0';
    return slash + 1;
}

// The descriptor a path names as an entry of this process's own /proc/self/fd, however the
// folder is spelled (/dev/fd is a link to it); -1 for any other path.
inline int named_descriptor(const char *path) {
    constexpr std::size_t kMaxDigits = 9;
    char folder[PATH_MAX];
    const char *name = split_path(path, folder);
    const std::size_t digits = std::strspn(name, "0123456789");
    if (digits == 0 || digits > kMaxDigits || name[digits] != '\0') return -1;
    struct stat own, here;
    if (stat("/proc/self/fd", &own) != 0 || stat(folder, &here) != 0 || own.st_dev != here.st_dev ||
        own.st_ino != here.st_ino)
        return -1;
    return std::atoi(name);
}

// Fills out for path; 0, or the errno of what failed (ELOOP past kMaxLinks links).
inline int resolve_output(const char *path, OutputPath &out) {
    const std::size_t length = std::strlen(path);
    if (length >= sizeof out.path) return ENAMETOOLONG;
    std::memcpy(out.path, path, length + 1);
    for (int links = 0;; ++links) {
        out.fd = named_descriptor(out.path);
        if (out.fd >= 0) return 0;
        struct stat st;
        if (lstat(out.path, &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
        if (links == kMaxLinks) return ELOOP;
        char link[PATH_MAX];
        const ssize_t n = readlink(out.path, link, sizeof link);
        if (n <= 0) return 0;
        const auto size = static_cast<std::size_t>(n);
        if (size == sizeof link) return ENAMETOOLONG;
        link[size] = '\0';
        // A relative link names a path from the folder that holds it.
        const char *slash = std::strrchr(out.path, '/');
        const std::size_t keep =
            link[0] == '/' || !slash ? 0 : static_cast<std::size_t>(slash - out.path) + 1;
        if (keep + size >= sizeof out.path) return ENAMETOOLONG;
        std::memcpy(out.path + keep, link, size + 1);
    }
}

// Whether two output paths lead to one file, whether or not it exists yet: the same file or
// the same descriptor's file, or else the same name in the same folder once their links are
// followed (./x.c and x.c; a dangling link and the name it holds).
inline bool same_output(const char *a, const char *b) {
    if (std::strcmp(a, b) == 0) return true;
    OutputPath pa, pb;
    if (resolve_output(a, pa) != 0 || resolve_output(b, pb) != 0) return false;
    struct stat sa, sb;
    const bool has_a = pa.fd >= 0 ? fstat(pa.fd, &sa) == 0 : stat(pa.path, &sa) == 0;
    const bool has_b = pb.fd >= 0 ? fstat(pb.fd, &sb) == 0 : stat(pb.path, &sb) == 0;
    if (has_a || has_b) return has_a && has_b && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    char fa[PATH_MAX], fb[PATH_MAX];
    return std::strcmp(split_path(pa.path, fa), split_path(pb.path, fb)) == 0 &&
           stat(fa, &sa) == 0 && stat(fb, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Writes through a descriptor the caller opened, where it stands: at the end of the file when
// it was opened for appending. 0, or the errno of what failed.
inline int write_through(int fd, const void *data, std::size_t size) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return errno;
    if ((flags & O_ACCMODE) == O_RDONLY) return EBADF;
    return write_all(fd, data, size) ? 0 : errno;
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

// glimtor's --header: an output opened before the other is, without creating or emptying
// anything, so that either failing to open leaves both as they were. An existing file (or the
// descriptor a path names) is opened as it is and emptied by start_pending; a path with nothing
// there gets an unnamed file in its folder, named by finish_pending once written. Where the file
// system has no unnamed files, the folder is checked for room and the file created by
// start_pending.
struct PendingOutput {
    OutputPath where;
    int fd = -1;
    int dir = -1;         // the folder of an output that does not exist yet
    bool through = false; // fd is the caller's descriptor: written where it stands
    bool unnamed = false; // fd is an unnamed file
};

// 0, or the errno of what would stop the output being written.
inline int open_pending(const char *path, PendingOutput &out) {
    if (const int error = resolve_output(path, out.where)) return error;
    if (out.where.fd >= 0) {
        out.fd = fcntl(out.where.fd, F_DUPFD_CLOEXEC, 0);
        out.through = true;
        return out.fd < 0 ? errno : 0;
    }
    out.fd = open(out.where.path, O_WRONLY | O_CLOEXEC);
    if (out.fd >= 0 || errno != ENOENT) return out.fd < 0 ? errno : 0;
    char folder[PATH_MAX];
    split_path(out.where.path, folder);
    out.dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (out.dir < 0) return errno;
    out.fd = open_unnamed(out.dir);
    out.unnamed = out.fd >= 0;
    if (out.unnamed || !unnamed_refused(errno)) return out.unnamed ? 0 : errno;
    return faccessat(out.dir, ".", W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

// The descriptor to write the output through, an existing regular file emptied first; -1 with
// errno set when it cannot be had.
inline int start_pending(PendingOutput &out) {
    char folder[PATH_MAX];
    const char *name = split_path(out.where.path, folder);
    if (out.fd < 0)
        return out.fd = openat(out.dir, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    struct stat st;
    if (!out.through && !out.unnamed && fstat(out.fd, &st) == 0 && S_ISREG(st.st_mode) &&
        ftruncate(out.fd, 0) != 0)
        return -1;
    return out.fd;
}

// Names an unnamed output once it is written; 0, or the errno of what failed.
inline int finish_pending(const PendingOutput &out) {
    if (!out.unnamed) return 0;
    char folder[PATH_MAX];
    return link_unnamed(out.fd, out.dir, split_path(out.where.path, folder));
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

// Writes an output file whole; 0, or the errno of what failed. A regular file, or a path with
// nothing there yet, gets a new file in the same folder: an unnamed one (O_TMPFILE), given a
// name only once complete, so that even a killed run leaves nothing; where the file system has
// no unnamed files, one under a short name of its own (.glimtor-XXXXXX, so any name the output
// may have still fits), removed on any failure. An existing file is replaced by a rename: a
// failure leaves what was there. A symbolic link, dangling or not, stays: the file it leads to
// is the one written. An output reached through a descriptor (/dev/stdout, /dev/fd/N) is
// written through it, appending where it was opened for appending; anything else that is not
// a regular file (a device, a FIFO, a terminal) is opened and written in place: replacing it
// would replace the device.
inline int write_output(const char *path, const void *data, std::size_t size) {
    OutputPath where;
    if (const int error = resolve_output(path, where)) return error;
    if (where.fd >= 0) return write_through(where.fd, data, size);
    struct stat st;
    const bool exists = stat(path, &st) == 0;
    if (!exists && errno != ENOENT) return errno;
    // A file reached through a link that names no path of it (in /proc) is written in place too.
    struct stat linked;
    if (exists && (!S_ISREG(st.st_mode) || stat(where.path, &linked) != 0 ||
                   linked.st_dev != st.st_dev || linked.st_ino != st.st_ino)) {
        const int fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) return errno;
        const bool ok = write_all(fd, data, size);
        const int error = errno;
        if (close(fd) != 0 && ok) return errno;
        return ok ? 0 : error;
    }

    // The folder is opened once and the files named within it, so that a path as long as the
    // system allows still has room for the temporary name.
    char folder[PATH_MAX];
    const char *name = split_path(where.path, folder);
    const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno;
    char temp[16] = "";
    bool temp_ours = false; // a file of ours holds the name in temp
    int fd = open_unnamed(dir);
    const bool unnamed = fd >= 0;
    if (!unnamed && unnamed_refused(errno))
        fd = under_fresh_name(
            temp, [&] { return openat(dir, temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
    if (fd < 0) {
        const int error = errno;
        close(dir);
        return error;
    }
    temp_ours = !unnamed;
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
    bool renamed = false; // the output's name given, with nothing left to rename
    if (ok && unnamed) {
        // Nothing under the name: the file takes it at once. Otherwise it is linked under a
        // name of its own and renamed over the old file, the one moment a kill could strand it.
        error = exists ? EEXIST : link_unnamed(fd, dir, name);
        renamed = error == 0;
        if (error == EEXIST) {
            const auto link = [&] {
                const int failed = link_unnamed(fd, dir, temp);
                return failed ? errno = failed, -1 : 0;
            };
            error = under_fresh_name(temp, link) == 0 ? 0 : errno;
            temp_ours = error == 0;
        }
        ok = error == 0;
    }
    if (close(fd) != 0 && ok) ok = false, error = errno;
    if (ok && !renamed && renameat(dir, temp, dir, name) != 0) ok = false, error = errno;
    if (!ok && temp_ours) unlinkat(dir, temp, 0);
    close(dir);
    return error;
}
