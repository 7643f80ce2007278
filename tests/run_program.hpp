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

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <spawn.h>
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
    long file_size_limit = -1; // bytes, RLIMIT_FSIZE in the child; -1 for none
    // Run as root, the program loses the power to write where the permission bits forbid it
    // (CAP_DAC_OVERRIDE), so that a read-only folder stops it as it stops anyone else.
    bool obey_permissions = false;
};

// The status of a run whose child could not give up CAP_DAC_OVERRIDE (see Console).
constexpr int kCannotObeyPermissions = 125;

// argv[0] is the program to start; cwd, when given, is the folder it runs in. A run that takes
// longer than timeout seconds is killed (status 128 + SIGKILL), so a hang fails instead of
// stalling the suite. posix_spawn, not fork: forking a sanitizer-built test process copies its
// huge shadow mappings and costs milliseconds a run; only a file-size limit or the permission
// bits need a fork.
inline RunResult run_program(const std::vector<std::string> &argv, const std::string &cwd = "",
                             int timeout = 60, const Console &console = {}) {
    char out_name[] = "/tmp/glimtor-out-XXXXXX";
    char err_name[] = "/tmp/glimtor-err-XXXXXX";
    const int out_fd = mkstemp(out_name);
    const int err_fd = mkstemp(err_name);
    if (out_fd < 0 || err_fd < 0) throw std::runtime_error("mkstemp failed");
    unlink(out_name);
    unlink(err_name);

    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipe_fds[2] = {-1, -1};
    if (console.out == Console::Out::dead_pipe) {
        if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
        close(pipe_fds[0]); // the reader is gone before the program starts
    }
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    switch (console.out) {
    case Console::Out::captured:
        posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
        break;
    case Console::Out::closed:
        posix_spawn_file_actions_addclose(&actions, 1);
        break;
    case Console::Out::dead_pipe:
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
        break;
    case Console::Out::file:
        posix_spawn_file_actions_addopen(&actions, 1, console.out_file.c_str(), O_WRONLY, 0);
        break;
    }
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    int spawned = 0;
    if (console.file_size_limit < 0 && !console.obey_permissions) {
        spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    } else {
        pid = fork();
        if (pid == 0) {
            dup2(open("/dev/null", O_RDONLY), 0);
            switch (console.out) {
            case Console::Out::captured:
                dup2(out_fd, 1);
                break;
            case Console::Out::closed:
                close(1);
                break;
            case Console::Out::dead_pipe:
                dup2(pipe_fds[1], 1);
                break;
            case Console::Out::file:
                dup2(open(console.out_file.c_str(), O_WRONLY), 1);
                break;
            }
            dup2(err_fd, 2);
            if (console.file_size_limit >= 0) {
                const rlimit limit = {static_cast<rlim_t>(console.file_size_limit),
                                      static_cast<rlim_t>(console.file_size_limit)};
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
            }
            // Dropped from the bounding set, the capability is not regained at exec.
            if (console.obey_permissions && geteuid() == 0 &&
                prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0)
                _exit(kCannotObeyPermissions);
            if (!cwd.empty() && chdir(cwd.c_str())) _exit(127);
            execv(args[0], args.data());
            _exit(127);
        }
        spawned = pid < 0 ? errno : 0;
    }
    posix_spawn_file_actions_destroy(&actions);
    if (pipe_fds[1] >= 0) close(pipe_fds[1]);
    if (spawned != 0) throw std::runtime_error("cannot start " + argv[0]);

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
