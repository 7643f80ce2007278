// output_path.hpp - where an output path leads, and whether two paths name one file: through
// symbolic links followed as the kernel follows them, or to the open descriptor a path names
// (/dev/stdout, /dev/fd/N), whether or not the file exists yet.
//
//     if (same_file(input, output)) fail(kExitFail, stderr, output, "is the input file; ...");
//     if (same_output(output, header)) ...  // even before either exists
//
// It needs the C library alone: glimtor compares its outputs with it.
#pragma once

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

// The same file under any spelling: ./x.c, a symbolic or a hard link.
inline bool same_file(const char *a, const char *b) {
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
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
