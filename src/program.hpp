// program.hpp - what glimtor, glimtor-prep, glimtor-set and glimtor-view share at their start and
// their end: the exit statuses, the start-up that makes every write failure a message, the one
// way every program fails, with its name set once beside its main(), and the companions' last
// flush of standard output.
//
//     int main(int argc, char **argv) {
//         guard_console();
//         ...
//         fail(kExitFail, stderr, path, "cannot write: %s", std::strerror(error));
//
// It needs the C library alone, as glimtor does.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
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
