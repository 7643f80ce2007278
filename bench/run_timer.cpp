// run_timer - times whole processes the way a build runs them: each command started with
// posix_spawn, standard output and error to /dev/null, the runs of the commands interleaved so
// that a busy machine slows them alike. Prints the median wall time of each and their ratio.
//
//     run_timer RUNS -- command one ... -- command two ...
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

static double run_once(char **argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ) != 0) {
        std::fprintf(stderr, "run_timer: cannot start %s\n", argv[0]);
        std::exit(1);
    }
    int status;
    waitpid(pid, &status, 0);
    clock_gettime(CLOCK_MONOTONIC, &t1);
    posix_spawn_file_actions_destroy(&actions);
    return static_cast<double>(t1.tv_sec - t0.tv_sec) * 1e6 +
           static_cast<double>(t1.tv_nsec - t0.tv_nsec) / 1e3;
}

static const char *base_name(const char *path) {
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 0;
    std::vector<char **> commands;
    for (int i = 2; i < argc; ++i)
        if (std::strcmp(argv[i], "--") == 0) {
            argv[i] = nullptr; // ends the previous command
            if (i + 1 < argc) commands.push_back(&argv[i + 1]);
        }
    if (runs < 1 || commands.size() != 2) {
        std::fprintf(stderr, "usage: run_timer RUNS -- command one ... -- command two ...\n");
        return 2;
    }
    std::vector<double> times[2];
    for (int r = 0; r < runs; ++r)
        for (int c = 0; c < 2; ++c)
            times[c].push_back(run_once(commands[c]));
    const double a = median(times[0]);
    const double b = median(times[1]);
    std::printf("wall time, median of %d runs: %s %.0f us, %s %.0f us, ratio %.2f\n", runs,
                base_name(commands[0][0]), a, base_name(commands[1][0]), b, a / b);
    return 0;
}
