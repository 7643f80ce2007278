// companion.hpp - what glimtor-view and glimtor-prep share at their edges: the one error line
// they end with, and telling whether two paths name the same file.
//
//     fail(kExitFail, "glimtor-view", path, "cannot read: %s", std::strerror(errno));
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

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

// The same file under any spelling: ./x.c, a symbolic or a hard link.
inline bool same_file(const char *a, const char *b) {
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}
