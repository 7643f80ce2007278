// run_program.hpp - runs a program as a child process with no standard input and captures its
// exit status, standard output and standard error; and a scratch folder that cleans up after
// itself.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

struct RunResult {
    int status = -1; // exit status, or 128 + signal number
    std::string out;
    std::string err;
};

class ScratchDir {
  public:
    ScratchDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "glimtor-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::filesystem::path &path() const { return path_; }
    std::string operator/(const std::string &name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

inline std::string slurp_fd(int fd) {
    std::string s;
    char buf[4096];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        s.append(buf, static_cast<std::size_t>(n));
    close(fd);
    return s;
}

// The console a program may meet: standard output captured, closed, or a pipe whose reader has
// gone; a limit on the size of the files it writes; and, for root, the permission bits.
struct Console {
    enum class Out { captured, closed, dead_pipe, file } out = Out::captured;
    std::string out_file;      // standard output's path with Out::file, such as /dev/full
    bool append = false;       // Out::file opened for appending, as a shell's >> opens it
    long file_size_limit = -1; // bytes, RLIMIT_FSIZE in the child; -1 for none
    // Run as root, the program loses the power to write where the permission bits forbid it
    // (CAP_DAC_OVERRIDE), so that a read-only folder stops it as it stops anyone else.
    bool obey_permissions = false;
};

// The status of a run whose child could not give up CAP_DAC_OVERRIDE (see Console).
constexpr int kCannotObeyPermissions = 125;

// What the child does between its start and exec: the console's descriptors, its limits and
// its folder, each set up here once. It runs in the parent's memory on a stack of its own while
// the parent waits (CLONE_VM | CLONE_VFORK, as posix_spawn starts a program): no copy of a
// sanitizer-built test's huge shadow mappings, which a fork costs milliseconds a run to make.
// So it only makes system calls, is not instrumented, and leaves a failure's errno in `error`.
struct ChildStart {
    char *const *argv;
    const Console *console;
    const char *cwd; // nullptr to stay where the parent is
    int out_fd, err_fd, pipe_fd;
    sigset_t mask; // the parent's signal mask, blocked around the start, for the program
    int error = 0;
};

__attribute__((no_sanitize("address", "undefined"))) inline int child_failed(ChildStart &c) {
    c.error = errno;
    return 127;
}

__attribute__((no_sanitize("address", "undefined"))) inline int start_child(void *arg) {
    auto &c = *static_cast<ChildStart *>(arg);
    const Console &console = *c.console;
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in < 0 || dup2(in, 0) < 0) return child_failed(c);
    switch (console.out) {
    case Console::Out::captured:
        if (dup2(c.out_fd, 1) < 0) return child_failed(c);
        break;
    case Console::Out::closed:
        close(1);
        break;
    case Console::Out::dead_pipe:
        if (dup2(c.pipe_fd, 1) < 0) return child_failed(c);
        break;
    case Console::Out::file: {
        const int out =
            open(console.out_file.c_str(), O_WRONLY | O_CLOEXEC | (console.append ? O_APPEND : 0));
        if (out < 0 || dup2(out, 1) < 0) return child_failed(c);
        break;
    }
    }
    if (dup2(c.err_fd, 2) < 0) return child_failed(c);
    if (console.file_size_limit >= 0) {
        const rlimit limit = {static_cast<rlim_t>(console.file_size_limit),
                              static_cast<rlim_t>(console.file_size_limit)};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return child_failed(c);
    }
    // Dropped from the bounding set, the capability is not regained at exec.
    if (console.obey_permissions && geteuid() == 0 &&
        prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0)
        _exit(kCannotObeyPermissions);
    if (c.cwd && chdir(c.cwd) != 0) return child_failed(c);
    sigprocmask(SIG_SETMASK, &c.mask, nullptr);
    execv(c.argv[0], c.argv);
    return child_failed(c);
}

// argv[0] is the program to start; cwd, when given, is the folder it runs in. A run that takes
// longer than timeout seconds is killed (status 128 + SIGKILL), so a hang fails instead of
// stalling the suite.
inline RunResult run_program(const std::vector<std::string> &argv, const std::string &cwd = "",
                             int timeout = 60, const Console &console = {}) {
    char out_name[] = "/tmp/glimtor-out-XXXXXX";
    char err_name[] = "/tmp/glimtor-err-XXXXXX";
    const int out_fd = mkostemp(out_name, O_CLOEXEC);
    const int err_fd = mkostemp(err_name, O_CLOEXEC);
    if (out_fd < 0 || err_fd < 0) throw std::runtime_error("mkstemp failed");
    unlink(out_name);
    unlink(err_name);

    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    int pipe_fds[2] = {-1, -1};
    if (console.out == Console::Out::dead_pipe) {
        if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        close(pipe_fds[0]); // the reader is gone before the program starts
    }
    constexpr std::size_t kChildStack = 64 * 1024;
    void *stack = mmap(nullptr, kChildStack, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) throw std::runtime_error("no stack for the child");
    ChildStart start = {args.data(), &console, cwd.empty() ? nullptr : cwd.c_str(),
                        out_fd,      err_fd,   pipe_fds[1]};
    // No signal handler may run in the child, which shares the parent's memory.
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &start.mask);
    const pid_t pid = clone(start_child, static_cast<char *>(stack) + kChildStack,
                            CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    const int clone_error = errno;
    sigprocmask(SIG_SETMASK, &start.mask, nullptr);
    munmap(stack, kChildStack);
    if (pipe_fds[1] >= 0) close(pipe_fds[1]);
    if (pid < 0 || start.error != 0) {
        if (pid > 0) waitpid(pid, nullptr, 0);
        close(out_fd);
        close(err_fd);
        throw std::runtime_error("cannot start " + argv[0] + ": " +
                                 std::strerror(pid < 0 ? clone_error : start.error));
    }

    // A pidfd turns readable when the child ends.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd p = {pidfd, POLLIN, 0};
        if (poll(&p, 1, timeout * 1000) == 0) kill(pid, SIGKILL);
        close(pidfd);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);

    RunResult r;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = slurp_fd(out_fd);
    r.err = slurp_fd(err_fd);
    return r;
}
