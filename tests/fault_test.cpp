// One table of faults for glimtor, glimtor-prep, glimtor-view and glimtor-set: a console that is
// closed, gone or full, a file-size limit, a full device, a read-only folder, links, the longest
// name and an endless input; and the longest path. Each row states what each program must end in:
// its status, its one message, what the output path then holds, and that no temporary file is left
// behind. Beside it, glimtor-set's two files, which are written together or not at all, and every
// program running out of memory under limits on its address space.
#include <algorithm>
#include <array>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "bmp_fixture.hpp"
#include "file_io.hpp"
#include "layout_oracle.hpp"
#include "run_program.hpp"
#include "suite.hpp"

namespace {

namespace fs = std::filesystem;

enum class Fault {
    stdout_closed,
    dead_pipe,
    stdout_full,
    file_size_limit,
    output_dev_full,
    read_only_folder,
    output_links_to_input,
    output_dangling_link,
    longest_name,
    input_dev_zero,
};

// What the output path holds after the run.
enum class After {
    written,  // the program's whole result, worked out here from the picture
    intact,   // what was there before, or nothing if nothing was
    anything, // glimtor's own rule: a failed write may leave its output cut
};

struct Expect {
    int status;
    std::string err; // all of standard error; "%o" stands for the output path as given
    After after;
};

enum Program { kGlimtorProgram, kPrepProgram, kViewProgram, kSetProgram, kPrograms };
const char *const kProgramNames[kPrograms] = {"glimtor", "prep", "view", "set"};

// The name a program's messages start with.
std::string message_name(Program p) {
    return p == kGlimtorProgram ? "glimtor" : std::string("glimtor-") + kProgramNames[p];
}

#ifdef GLIMTOR_SET_EXE
const std::string kSet = GLIMTOR_SET_EXE;
#endif

struct Row {
    const char *name;
    Fault fault;
    Expect expect[kPrograms];
};

const std::string kOld = "old output\n";
constexpr long kSmallLimit = 512; // bytes: less than each program's output, more than its console

std::string cannot_write(const std::string &program, const std::string &path,
                         const std::string &why) {
    return program + ": " + path + ": cannot write: " + why + "\n";
}
const std::string kGlimtorWriteError = "Error writing OUTPUT file %o.\n";

const Row kRows[] = {
    // A closed standard output is /dev/null for the run: the output file never takes its place.
    {"stdout_closed",
     Fault::stdout_closed,
     {{0, "", After::written},
      {0, "", After::written},
      {0, "", After::intact},
      {0, "", After::written}}},
    // glimtor only loses its console text; the companions say the drawing (glimtor-set its
    // summary, after its files) could not be written.
    {"dead_pipe",
     Fault::dead_pipe,
     {{0, "", After::written},
      {1, cannot_write("glimtor-prep", "standard output", "Broken pipe"), After::written},
      {1, cannot_write("glimtor-view", "standard output", "Broken pipe"), After::intact},
      {1, cannot_write("glimtor-set", "standard output", "Broken pipe"), After::written}}},
    {"stdout_full",
     Fault::stdout_full,
     {{0, "", After::written},
      {1, cannot_write("glimtor-prep", "standard output", "No space left on device"),
       After::written},
      {1, cannot_write("glimtor-view", "standard output", "No space left on device"),
       After::intact},
      {1, cannot_write("glimtor-set", "standard output", "No space left on device"),
       After::written}}},
    {"file_size_limit",
     Fault::file_size_limit,
     {{1, kGlimtorWriteError, After::anything},
      {1, cannot_write("glimtor-prep", "%o", "File too large"), After::intact},
      {1, cannot_write("glimtor-view", "%o", "File too large"), After::intact},
      {1, cannot_write("glimtor-set", "%o", "File too large"), After::intact}}},
    {"output_dev_full",
     Fault::output_dev_full,
     {{1, kGlimtorWriteError, After::intact},
      {1, cannot_write("glimtor-prep", "%o", "No space left on device"), After::intact},
      {1, cannot_write("glimtor-view", "%o", "No space left on device"), After::intact},
      {1, cannot_write("glimtor-set", "%o", "No space left on device"), After::intact}}},
    // glimtor writes its file in place, which a read-only folder allows; the companions need a
    // new file beside it.
    {"read_only_folder",
     Fault::read_only_folder,
     {{0, "", After::written},
      {1, cannot_write("glimtor-prep", "%o", "Permission denied"), After::intact},
      {1, cannot_write("glimtor-view", "%o", "Permission denied"), After::intact},
      {1, cannot_write("glimtor-set", "%o", "Permission denied"), After::intact}}},
    {"output_links_to_input",
     Fault::output_links_to_input,
     {{1, "INPUT and OUTPUT are the same file %o.\n", After::intact},
      {1, "glimtor-prep: %o: is the input picture; the result would replace it\n", After::intact},
      {1, "glimtor-view: %o: is the input file; the picture would overwrite it\n", After::intact},
      {1, "glimtor-set: %o: is the input picture in.bmp; the set would replace it\n",
       After::intact}}},
    {"output_dangling_link",
     Fault::output_dangling_link,
     {{0, "", After::written},
      {0, "", After::written},
      {0, "", After::written},
      {0, "", After::written}}},
    {"longest_name",
     Fault::longest_name,
     {{0, "", After::written},
      {0, "", After::written},
      {0, "", After::written},
      {0, "", After::written}}},
    {"input_dev_zero",
     Fault::input_dev_zero,
     {{1, "", After::intact},
      {1, "glimtor-prep: /dev/zero: too large a file, more than 256 MiB\n", After::intact},
      {1, "glimtor-view: /dev/zero: larger than 16777216 bytes, not a generated file\n",
       After::intact},
      {1, "glimtor-set: /dev/zero: too large a file, more than 256 MiB\n", After::intact}}},
};

std::string with_output(std::string text, const std::string &output) {
    for (std::size_t at; (at = text.find("%o")) != std::string::npos;)
        text.replace(at, 2, output);
    return text;
}

// Every name below the folder, links included, whatever they point at.
std::set<std::string> names_below(const fs::path &dir) {
    std::set<std::string> names;
    for (const auto &e : fs::recursive_directory_iterator(dir))
        names.insert(e.path().lexically_relative(dir).string());
    return names;
}

// The shipped picture, and each program's result for it worked out apart from the programs:
// the committed generated file, the classic-layout BMP of its pixels, the PBM of its pixels, and
// for glimtor-set the bytes of its one frame: the pages layout of the pixels (see held()).
struct Inputs {
    std::vector<std::uint8_t> bmp = read_file(kSourceDir + "/examples/splash.bmp");
    std::vector<std::uint8_t> c_file = read_file(kSourceDir + "/tests/golden/splash.c");

    std::vector<std::uint8_t> result(Program p) const {
        const auto dark = stored_dark_pixels(bmp);
        if (p == kGlimtorProgram) return c_file;
        if (p == kPrepProgram) return make_bmp({.dark = dark});
        if (p == kSetProgram) return layout_bytes_of("pages", dark, kWidth, kHeight);
        // A binary PBM's raster is the rows layout: bit 7 the leftmost pixel, 1 dark.
        const std::string header = "P4\n128 64\n";
        std::vector<std::uint8_t> pbm(header.begin(), header.end());
        const auto rows = layout_bytes_of("rows", dark, kWidth, kHeight);
        pbm.insert(pbm.end(), rows.begin(), rows.end());
        return pbm;
    }
};

// The bytes of a set file's frames[][] initialiser, as numbers read from its text.
std::vector<std::uint8_t> set_frame_bytes(const std::string &text) {
    std::vector<std::uint8_t> bytes;
    const std::size_t frames = text.find("_frames[");
    if (frames == std::string::npos) return bytes;
    const std::size_t end = text.find("};", frames);
    for (std::size_t at = text.find('=', frames); at < end; ++at) {
        if (text.compare(at, 2, "0x") != 0) continue;
        char *after = nullptr;
        bytes.push_back(static_cast<std::uint8_t>(std::strtoul(text.c_str() + at, &after, 16)));
        at = static_cast<std::size_t>(after - text.c_str());
    }
    return bytes;
}

// What a program's output holds, as Inputs::result gives it: the file itself, but for
// glimtor-set's C file the bytes of its frames read from its text, and nothing for a text that
// does not end as the file does.
std::vector<std::uint8_t> held(Program p, const std::vector<std::uint8_t> &file) {
    if (p != kSetProgram) return file;
    const std::string text(file.begin(), file.end());
    if (!text.ends_with("\n};\n")) return {};
    return set_frame_bytes(text);
}

using Param = std::tuple<Row, Program>;

void PrintTo(const Row &row, std::ostream *os) {
    *os << row.name;
}

class Faults : public testing::TestWithParam<Param> {};

TEST_P(Faults, EndAsTheTableSays) {
    const auto &[row, program] = GetParam();
#ifndef GLIMTOR_PREP_EXE
    if (program == kPrepProgram) GTEST_SKIP() << "glimtor-prep is not built";
#endif
#ifndef GLIMTOR_SET_EXE
    if (program == kSetProgram) GTEST_SKIP() << "glimtor-set is not built";
#endif
    const Expect &expect = row.expect[program];
    const Inputs inputs;
    ScratchDir dir;
    const std::string input = program == kViewProgram ? "in.c" : "in.bmp";
    write_file(dir / input, program == kViewProgram ? inputs.c_file : inputs.bmp);

    std::string output = "old.out"; // as given to the program
    std::string written = output;   // where the result goes, below dir
    std::string in_arg = input;
    Console console;
    bool draws = false; // the companions draw on standard output in the console rows
    bool old_there = true;
    switch (row.fault) {
    case Fault::stdout_closed:
        console.out = Console::Out::closed;
        draws = true;
        break;
    case Fault::dead_pipe:
        console.out = Console::Out::dead_pipe;
        draws = true;
        break;
    case Fault::stdout_full:
        console = {.out = Console::Out::file, .out_file = "/dev/full"};
        draws = true;
        break;
    case Fault::file_size_limit:
        console.file_size_limit = kSmallLimit;
        break;
    case Fault::output_dev_full:
        output = "/dev/full";
        break;
    case Fault::read_only_folder:
        fs::create_directory(dir / "ro");
        output = written = "ro/old.out";
        console.obey_permissions = true;
        break;
    case Fault::output_links_to_input:
        fs::create_symlink(input, dir / "link.out");
        output = written = "link.out";
        old_there = false;
        break;
    case Fault::output_dangling_link:
        fs::create_symlink("made.out", dir / "link.out");
        output = "link.out";
        written = "made.out";
        old_there = false;
        break;
    case Fault::longest_name:
        output = written = std::string(255, 'n');
        old_there = false;
        break;
    case Fault::input_dev_zero:
        in_arg = "/dev/zero";
        break;
    }
    if (old_there) write_file(dir / written, {kOld.begin(), kOld.end()});
    if (row.fault == Fault::read_only_folder)
        fs::permissions(dir / "ro",
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    const auto before = names_below(dir.path());
    const auto input_before = read_file(dir / input);

    std::vector<std::string> args;
    switch (program) {
    case kGlimtorProgram:
        args = {kGlimtor, in_arg, output};
        break;
    case kPrepProgram:
#ifdef GLIMTOR_PREP_EXE
        args = {kPrep, in_arg, output};
        if (draws) args.insert(args.begin() + 1, "--preview");
#endif
        break;
    case kSetProgram:
#ifdef GLIMTOR_SET_EXE
        args = {kSet, in_arg, "-o", output};
#endif
        break;
    default:
        args = {kView, in_arg};
        if (!draws) args.push_back(output);
        break;
    }
    const auto r = run_program(args, dir.path().string(), 60, console);
    if (row.fault == Fault::read_only_folder) // so that the scratch folder can go
        fs::permissions(dir / "ro", fs::perms::owner_write, fs::perm_options::add);
    if (r.status == kCannotObeyPermissions)
        GTEST_SKIP() << "root cannot give up CAP_DAC_OVERRIDE here, so no folder is read-only";

    EXPECT_EQ(r.status, expect.status) << r.err;
    EXPECT_EQ(r.err, with_output(expect.err, output));
    if (row.fault == Fault::input_dev_zero && program == kGlimtorProgram) {
        EXPECT_TRUE(r.out.ends_with("Signature is not BM, exiting\n")) << r.out;
    }

    // Apart from the output itself, the folder holds what it held: no temporary file.
    auto after = names_below(dir.path());
    auto expected_names = before;
    if (expect.after == After::written) expected_names.insert(written);
    EXPECT_EQ(after, expected_names) << "a file was left behind or removed";

    switch (expect.after) {
    case After::written:
        EXPECT_EQ(held(program, read_file(dir / written)), inputs.result(program));
        break;
    case After::intact:
        if (old_there) {
            EXPECT_EQ(read_text(dir / written), kOld);
        }
        break;
    case After::anything:
        EXPECT_TRUE(fs::is_regular_file(dir / written));
        break;
    }
    EXPECT_EQ(read_file(dir / input), input_before) << "the input was changed";
    if (row.fault == Fault::output_links_to_input || row.fault == Fault::output_dangling_link) {
        EXPECT_TRUE(fs::is_symlink(dir / "link.out")) << "the link was replaced";
    }
    struct stat st;
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/full is no longer a device";
}

// The bytes of the file at a relative path too long to join to the scratch folder's own,
// opened folder by folder, and how many entries its folder holds; empty when it is not there.
std::vector<std::uint8_t> read_below(int dir, const std::vector<std::string> &folders,
                                     const std::string &name, std::size_t &entries) {
    int fd = dup(dir);
    for (const auto &f : folders) {
        const int next = openat(fd, f.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
    }
    std::vector<std::uint8_t> bytes;
    entries = 0;
    if (fd < 0) return bytes;
    if (DIR *d = fdopendir(dup(fd))) {
        while (const dirent *e = readdir(d))
            entries += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
        closedir(d);
    }
    const int file = openat(fd, name.c_str(), O_RDONLY);
    close(fd);
    if (file < 0) return bytes;
    std::uint8_t buf[4096];
    for (ssize_t n; (n = read(file, buf, sizeof buf)) > 0;)
        bytes.insert(bytes.end(), buf, buf + n);
    close(file);
    return bytes;
}

// An output path of the most bytes a path may have (PATH_MAX less its terminating zero):
// sixteen 254-byte folders and a 15-byte name, no room for a longer name beside it.
TEST(Faults, LongestPathIsWrittenByEveryProgram) {
    constexpr std::size_t kFolders = 16, kFolderName = 254, kName = 15;
    static_assert(kFolders * (kFolderName + 1) + kName == PATH_MAX - 1);
    const Inputs inputs;
    ScratchDir dir;
    write_file(dir / "in.bmp", inputs.bmp);
    write_file(dir / "in.c", inputs.c_file);
    const int top = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(top, 0);
    std::vector<std::string> folders;
    std::string output;
    std::vector<int> fds = {top};
    for (std::size_t i = 0; i < kFolders; ++i) {
        folders.push_back(std::string(kFolderName - 1, 'd') + static_cast<char>('a' + i));
        output += folders.back() + "/";
        ASSERT_EQ(mkdirat(fds.back(), folders.back().c_str(), 0755), 0);
        fds.push_back(openat(fds.back(), folders.back().c_str(), O_RDONLY | O_DIRECTORY));
        ASSERT_GE(fds.back(), 0);
    }
    const std::string name(kName, 'n');
    output += name;
    ASSERT_EQ(output.size(), std::size_t{PATH_MAX - 1});

    std::vector<std::vector<std::string>> runs = {{kGlimtor, "in.bmp", output},
                                                  {kView, "in.c", output}};
    std::vector<Program> programs = {kGlimtorProgram, kViewProgram};
#ifdef GLIMTOR_PREP_EXE
    runs.push_back({kPrep, "in.bmp", output});
    programs.push_back(kPrepProgram);
#endif
#ifdef GLIMTOR_SET_EXE
    runs.push_back({kSet, "in.bmp", "-o", output});
    programs.push_back(kSetProgram);
#endif
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const auto r = run_program(runs[i], dir.path().string());
        EXPECT_EQ(r.status, 0) << runs[i][0] << ": " << r.err;
        std::size_t entries = 0;
        EXPECT_EQ(held(programs[i], read_below(top, folders, name, entries)),
                  inputs.result(programs[i]))
            << runs[i][0];
        EXPECT_EQ(entries, 1u) << runs[i][0] << " left a file beside its output";
    }

    // The scratch folder's own clean-up cannot reach this deep: undone folder by folder.
    unlinkat(fds.back(), name.c_str(), 0);
    for (std::size_t i = folders.size(); i > 0; --i) {
        close(fds[i]);
        unlinkat(fds[i - 1], folders[i - 1].c_str(), AT_REMOVEDIR);
    }
    close(top);
}

// The companions' runs of Inputs: the program and its arguments before the output path
// (glimtor-set's named, as a descriptor's path gives no C name).
std::vector<std::pair<std::vector<std::string>, Program>> companion_runs() {
    std::vector<std::pair<std::vector<std::string>, Program>> runs = {
        {{kView, "in.c"}, kViewProgram}};
#ifdef GLIMTOR_PREP_EXE
    runs.push_back({{kPrep, "in.bmp"}, kPrepProgram});
#endif
#ifdef GLIMTOR_SET_EXE
    runs.push_back({{kSet, "--name", "set", "in.bmp", "-o"}, kSetProgram});
#endif
    return runs;
}

// What is not a regular file the companions write in place and leave as it is: standard output
// named as /dev/stdout (here a deleted file, reached through /proc) and a FIFO.
TEST(Faults, CompanionsWriteInPlaceWhatIsNoRegularFile) {
    const Inputs inputs;
    ScratchDir dir;
    write_file(dir / "in.bmp", inputs.bmp);
    write_file(dir / "in.c", inputs.c_file);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // A reader that is there already, so that opening the FIFO to write does not wait.
    const int reader = open((dir / "fifo").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    for (auto &[args, program] : companion_runs()) {
        const auto before = names_below(dir.path());
        auto to_stdout = args;
        to_stdout.push_back("/dev/stdout");
        const auto r = run_program(to_stdout, dir.path().string());
        EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
        const auto expected = inputs.result(program);
        // All of standard output: glimtor-set leaves out its summary, which would end the file.
        EXPECT_EQ(held(program, std::vector<std::uint8_t>(r.out.begin(), r.out.end())), expected)
            << args[0];

        auto to_fifo = args;
        to_fifo.push_back("fifo");
        const auto f = run_program(to_fifo, dir.path().string());
        EXPECT_EQ(f.status, 0) << args[0] << ": " << f.err;
        std::vector<std::uint8_t> got(1 << 16); // all a pipe holds
        const ssize_t n = read(reader, got.data(), got.size());
        got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        EXPECT_EQ(held(program, got), expected) << args[0];
        EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
        EXPECT_EQ(names_below(dir.path()), before) << args[0] << " left a file behind";
    }
    close(reader);
}

// An output named by the descriptor it is open on is written through that descriptor, as the
// caller opened it: a regular file keeps its inode and its other names, and what it held when
// opened for appending (>>); opened to write from its start, its first bytes are the result's.
TEST(Faults, AnOutputNamedByItsDescriptorIsWrittenThroughIt) {
    const Inputs inputs;
    ScratchDir dir;
    write_file(dir / "in.bmp", inputs.bmp);
    write_file(dir / "in.c", inputs.c_file);
    const std::vector<std::uint8_t> log = {'L', 'O', 'G', '\n'};
    for (const char *spelling : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"})
        for (const bool append : {true, false})
            for (auto &[args, program] : companion_runs()) {
                SCOPED_TRACE(args[0] + " " + spelling + (append ? " >> log" : " 1<> log"));
                fs::remove(dir / "log");
                fs::remove(dir / "twin");
                write_file(dir / "log", log);
                fs::create_hard_link(dir / "log", dir / "twin");
                struct stat before, after;
                ASSERT_EQ(stat((dir / "log").c_str(), &before), 0);
                const auto names = names_below(dir.path());
                auto to_log = args;
                to_log.push_back(spelling);

                const auto r = run_program(
                    to_log, dir.path().string(), 60,
                    {.out = Console::Out::file, .out_file = dir / "log", .append = append});

                EXPECT_EQ(r.status, 0) << r.err;
                ASSERT_GT(inputs.result(program).size(), log.size());
                auto got = read_file(dir / "log");
                if (append) {
                    ASSERT_TRUE(std::equal(log.begin(), log.end(), got.begin())) << "not appended";
                    got.erase(got.begin(), got.begin() + static_cast<long>(log.size()));
                }
                EXPECT_EQ(held(program, got), inputs.result(program));
                EXPECT_EQ(read_file(dir / "twin"), read_file(dir / "log"))
                    << "the file was replaced";
                ASSERT_EQ(stat((dir / "log").c_str(), &after), 0);
                EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
                EXPECT_EQ(names_below(dir.path()), names);
            }
}

// A descriptor that is not open, or open only for reading, is no output.
TEST(Faults, ADescriptorThatCannotBeWrittenIsRefused) {
    const Inputs inputs;
    ScratchDir dir;
    write_file(dir / "in.bmp", inputs.bmp);
    write_file(dir / "in.c", inputs.c_file);
    for (auto &[args, program] : companion_runs()) {
        const std::string name = message_name(program);
        for (const auto &[path, why] :
             {std::pair<std::string, std::string>{"/dev/fd/9", "Bad file descriptor"},
              {"/dev/stdin", "Bad file descriptor"}}) {
            auto to = args;
            to.push_back(path);
            const auto r = run_program(to, dir.path().string());
            EXPECT_EQ(r.status, 1) << args[0] << " " << path;
            EXPECT_EQ(r.err, cannot_write(name, path, why));
        }
    }
}

// Runs a program in cwd with its standard input and output on /dev/null, after prepare() has
// run in the child before exec (false from it ends the child with 126): its status (128 + the
// signal when a signal ended it) and standard error.
template <class Prepare>
RunResult run_prepared(const std::vector<std::string> &argv, const std::string &cwd,
                       Prepare prepare) {
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    char err_name[] = "/tmp/glimtor-err-XXXXXX";
    const int err_fd = mkostemp(err_name, O_CLOEXEC);
    if (err_fd < 0) throw std::runtime_error("mkstemp failed");
    unlink(err_name);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        if (dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(err_fd, 2) < 0 || chdir(cwd.c_str()) ||
            !prepare())
            _exit(126);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    RunResult r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.err = slurp_fd(err_fd);
    close(err_fd);
    return r;
}

#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t kAuditArch = 0; // no filter written for this machine
#endif

// A seccomp filter that ends the process (SIGSYS) at the system call numbered call when its
// third argument's low word is at least from, and allows everything else.
struct KillAt {
    std::array<sock_filter, 6> filter;
    KillAt(std::uint32_t call, std::uint32_t from)
        : filter{{
              BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
              BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, 0, 3),
              BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
              BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, from, 0, 1),
              BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
              BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
          }} {}
    bool install() {
        const sock_fprog program = {static_cast<unsigned short>(filter.size()), filter.data()};
        return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
               prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
    }
};

// A run killed while it writes its 512 KiB result, as kill -9 during a large write would, and
// one killed as it gives the complete file a name; the kill comes from a seccomp filter, so at
// the same point on every run. The folder then holds what it held and nothing else, because the
// new file has no name until it is complete and the old one is replaced in one step. glimtor-set
// writes a header beside its C file: killed as it names the first, with both written, it leaves
// both as they were.
TEST(Faults, AKilledRunLeavesNothingBehind) {
    if (kAuditArch == 0) GTEST_SKIP() << "no seccomp filter for this machine";
    ScratchDir dir;
    fs::create_directory(dir / "out");
    {
        const int probe = open((dir / "out").c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (probe < 0) GTEST_SKIP() << "this file system has no unnamed files (O_TMPFILE)";
        close(probe);
    }
    const auto dark = [](std::size_t x, std::size_t y) { return (x ^ y) % 3 == 0; };
    constexpr std::size_t kSide = kMaxSide / 2;
    constexpr std::uint32_t kLarge = 64 * 1024; // a write of the result, not of a message
    write_file(dir / "big.bmp", make_sized_bmp(kSide, kSide, dark));
    ASSERT_EQ(
        run_program({kGlimtor, "--layout", "xbm", "big.bmp", "big.c", "big"}, dir.path().string())
            .status,
        0);
    const std::string side = std::to_string(kSide);
    std::vector<std::vector<std::string>> runs = {{kView, "big.c"}};
#ifdef GLIMTOR_PREP_EXE
    runs.push_back({kPrep, "--size", side + "x" + side, "big.bmp"});
#endif
    const std::string header = "out/picture.h";
#ifdef GLIMTOR_SET_EXE
    runs.push_back({kSet, "--size", side + "x" + side, "--header", header, "big.bmp", "-o"});
#endif
    const std::vector<std::uint8_t> old = {kOld.begin(), kOld.end()};
    const std::vector<std::pair<std::string, KillAt>> kills = {
        {"inside its write", KillAt(SYS_write, kLarge)},
        {"as it names the file", KillAt(SYS_linkat, 0)},
    };
    for (const auto &run : runs) {
        // Left alone, the run writes its result in large writes.
        auto whole = run;
        whole.push_back("whole");
        ASSERT_EQ(run_program(whole, dir.path().string(), 300).status, 0) << run[0];
        ASSERT_GT(fs::file_size(dir / "whole"), 4 * kLarge) << run[0];
        for (const auto &[when, kill] : kills)
            for (const bool existing : {false, true}) {
                SCOPED_TRACE(run[0] + ", killed " + when +
                             (existing ? ", over an old output" : ", no output yet"));
                fs::remove_all(dir / "out");
                fs::create_directory(dir / "out");
                const bool pair = std::find(run.begin(), run.end(), header) != run.end();
                std::set<std::string> old_names;
                if (existing)
                    old_names = pair ? std::set<std::string>{"picture", "picture.h"}
                                     : std::set<std::string>{"picture"};
                for (const auto &name : old_names)
                    write_file(dir / ("out/" + name), old);
                auto args = run;
                args.push_back("out/picture");

                const auto r = run_prepared(args, dir.path().string(),
                                            [k = kill]() mutable { return k.install(); });

                EXPECT_EQ(r.status, 128 + SIGSYS) << "the run was not killed there";
                const auto names = names_below(dir / "out");
                std::string listed;
                for (const auto &name : names)
                    listed += " " + name;
                EXPECT_EQ(names, old_names)
                    << "a file was left behind, or the old output removed; the folder holds"
                    << listed;
                for (const auto &name : old_names) {
                    EXPECT_EQ(read_file(dir / ("out/" + name)), old) << name;
                }
            }
    }
}

// Runs a program for which every unnamed file (O_TMPFILE) is refused with EOPNOTSUPP, as a file
// system without them refuses it: a seccomp filter on openat, set in the child before exec.
// Its status and standard error.
RunResult run_without_unnamed_files(const std::vector<std::string> &argv, const std::string &cwd) {
    constexpr std::uint32_t kUnnamedFlag = O_TMPFILE & ~O_DIRECTORY;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 4),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])), // the flags
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, kUnnamedFlag),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kUnnamedFlag, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
    return run_prepared(argv, cwd, [&] {
        return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
               prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
    });
}

// Where the file system has no unnamed files, the companions write under a named temporary
// file as they always did: the output whole, nothing left beside it, an old file replaced.
TEST(Faults, WithoutUnnamedFilesANamedTemporaryFileServes) {
    if (kAuditArch == 0) GTEST_SKIP() << "no seccomp filter for this machine";
    const Inputs inputs;
    ScratchDir dir;
    write_file(dir / "in.bmp", inputs.bmp);
    write_file(dir / "in.c", inputs.c_file);
    for (auto &[args, program] : companion_runs())
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(args[0] + (existing ? ", over an old output" : ", no output yet"));
            fs::remove_all(dir / "out");
            fs::create_directory(dir / "out");
            if (existing) write_file(dir / "out/picture", {kOld.begin(), kOld.end()});
            const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
            ASSERT_GE(watch, 0);
            ASSERT_GE(inotify_add_watch(watch, (dir / "out").c_str(), IN_CREATE), 0);
            auto to = args;
            to.push_back("out/picture");

            const auto r = run_without_unnamed_files(to, dir.path().string());

            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(held(program, read_file(dir / "out/picture")), inputs.result(program));
            EXPECT_EQ(names_below(dir / "out"), std::set<std::string>{"picture"});
            // The file was made under a name of its own, and given the output's by a rename
            // (with unnamed files, a missing output's name would be the only one made).
            alignas(inotify_event) char events[4096];
            const ssize_t n = read(watch, events, sizeof events);
            close(watch);
            bool temporary = false;
            for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(events + at);
                temporary =
                    temporary || (e->len > 0 && std::string(e->name).starts_with(".glimtor-"));
                at += static_cast<ssize_t>(sizeof *e + e->len);
            }
            EXPECT_TRUE(temporary) << "no named temporary file was made";
        }
}

#ifdef GLIMTOR_SET_EXE
// glimtor-set's C file and its header are one result. A header that is the output under any
// spelling is refused; when either file cannot be opened or written, neither is created or
// changed. What is written in place (a device) goes first, so that a full one stops the run
// before a file is replaced. Where the file system has no unnamed files, the named temporary
// file of the one written already is removed.
TEST(Faults, GlimtorSetWritesItsTwoFilesTogether) {
    const Inputs inputs;
    ScratchDir dir;
    write_file(dir / "in.bmp", inputs.bmp);
    fs::create_directory(dir / "ro");
    fs::create_symlink("out.c", dir / "alias.h");
    fs::create_symlink(".", dir / "here");
    const std::string same = "is the output too: give the header a name of its own";
    const auto cannot = [](const std::string &why) { return "cannot write: " + why; };
    struct Case {
        std::string output, header, failing, why;
        bool read_only = false; // ro/ is made read-only for the run
    };
    const Case cases[] = {
        {"out.c", "out.c", "out.c", same},
        {"out.c", "./out.c", "./out.c", same},
        {"out.c", "alias.h", "alias.h", same},
        {"out.c", "here/out.c", "here/out.c", same},
        {"out.c", "ro/out.h", "ro/out.h", cannot("Permission denied"), true},
        {"ro/out.c", "out.h", "ro/out.c", cannot("Permission denied"), true},
        {"out.c", "missing/out.h", "missing/out.h", cannot("No such file or directory")},
        {"out.c", "/dev/fd/9", "/dev/fd/9", cannot("Bad file descriptor")},
        {"/dev/fd/9", "out.h", "/dev/fd/9", cannot("Bad file descriptor")},
        {"out.c", "/dev/full", "/dev/full", cannot("No space left on device")},
        {"/dev/full", "out.h", "/dev/full", cannot("No space left on device")},
    };
    const std::vector<std::string> files = {"out.c", "out.h", "ro/out.c", "ro/out.h"};
    for (const bool unnamed : {true, false})
        for (const Case &c : cases)
            for (const bool existing : {false, true}) {
                if (!unnamed && (c.read_only || kAuditArch == 0)) continue;
                SCOPED_TRACE("-o " + c.output + " --header " + c.header +
                             (existing ? ", over old files" : ", no files yet") +
                             (unnamed ? "" : ", without unnamed files"));
                for (const auto &file : files) {
                    fs::remove(dir / file);
                    if (existing) write_file(dir / file, {kOld.begin(), kOld.end()});
                }
                if (c.read_only)
                    fs::permissions(dir / "ro",
                                    fs::perms::owner_write | fs::perms::group_write |
                                        fs::perms::others_write,
                                    fs::perm_options::remove);
                const auto before = names_below(dir.path());

                const std::vector<std::string> args = {kSet,     "--name", "set",    "--header",
                                                       c.header, "-o",     c.output, "in.bmp"};
                const auto r = unnamed ? run_program(args, dir.path().string(), 60,
                                                     {.obey_permissions = c.read_only})
                                       : run_without_unnamed_files(args, dir.path().string());

                fs::permissions(dir / "ro", fs::perms::owner_write, fs::perm_options::add);
                if (r.status == kCannotObeyPermissions) {
                    std::printf("root cannot give up CAP_DAC_OVERRIDE here: %s left out\n",
                                c.failing.c_str());
                    continue;
                }
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.err, "glimtor-set: " + c.failing + ": " + c.why + "\n");
                EXPECT_EQ(names_below(dir.path()), before) << "a file was created or left behind";
                for (const auto &file : files) {
                    if (existing) {
                        EXPECT_EQ(read_text(dir / file), kOld) << file << " was changed";
                    }
                }
            }
}
#endif

// The kernel follows 40 symbolic links in a row and refuses a 41st; the outputs do the same,
// here through a chain that ends in a name with nothing there yet.
TEST(Faults, OutputsFollowAsManyLinksAsTheKernel) {
    constexpr int kKernelLinks = 40;
    const Inputs inputs;
    ScratchDir dir;
    write_file(dir / "in.bmp", inputs.bmp);
    write_file(dir / "in.c", inputs.c_file);
    // A chain of links in its own folder, link<n> -> ... -> link1 -> target; its last link.
    const auto chain = [&](const std::string &folder, int links) {
        fs::create_directories(dir / folder);
        std::string previous = "target";
        for (int i = 1; i <= links; ++i) {
            const std::string link = "link" + std::to_string(i);
            fs::create_symlink(previous, dir / (folder + "/" + link));
            previous = link;
        }
        return folder + "/" + previous;
    };
    // The kernel's own answer, through chains to a file that is there.
    {
        fs::create_directory(dir / "k40");
        fs::create_directory(dir / "k41");
        write_file(dir / "k40/target", inputs.bmp);
        write_file(dir / "k41/target", inputs.bmp);
        const int through = open((dir / chain("k40", kKernelLinks)).c_str(), O_RDONLY);
        EXPECT_GE(through, 0) << "the kernel refused " << kKernelLinks << " links";
        if (through >= 0) close(through);
        const int past = open((dir / chain("k41", kKernelLinks + 1)).c_str(), O_RDONLY);
        EXPECT_EQ(past, -1);
        EXPECT_EQ(errno, ELOOP);
        if (past >= 0) close(past);
    }
    const std::string kLoop = "Too many levels of symbolic links";
    for (const int links : {kKernelLinks, kKernelLinks + 1}) {
        const bool within = links == kKernelLinks;
        int run = 0;
        for (auto &[args, program] : companion_runs()) {
            const std::string folder = "c" + std::to_string(links) + "-" + std::to_string(run++);
            const std::string output = chain(folder, links);
            SCOPED_TRACE(args[0] + " through " + std::to_string(links) + " links");
            auto to = args;
            to.push_back(output);
            const auto r = run_program(to, dir.path().string());
            const std::string name = message_name(program);
            EXPECT_EQ(r.status, within ? 0 : 1);
            EXPECT_EQ(r.err, within ? "" : cannot_write(name, output, kLoop));
            EXPECT_EQ(fs::exists(dir / (folder + "/target")), within);
            if (within) {
                EXPECT_EQ(held(program, read_file(dir / (folder + "/target"))),
                          inputs.result(program));
            }
            EXPECT_TRUE(fs::is_symlink(dir / output));
        }
        // glimtor's header, beside its C file: the same header as under a plain name.
        const std::string folder = "h" + std::to_string(links);
        const std::string header = chain(folder, links);
        fs::create_directory(dir / "plain");
        ASSERT_EQ(run_program({kGlimtor, "--layout", "pages", "--header",
                               "plain/link" + std::to_string(links), "in.bmp", "plain/out.c"},
                              dir.path().string())
                      .status,
                  0);
        const auto r = run_program(
            {kGlimtor, "--layout", "pages", "--header", header, "in.bmp", folder + "/out.c"},
            dir.path().string());
        SCOPED_TRACE("glimtor's header through " + std::to_string(links) + " links");
        EXPECT_EQ(r.status, within ? 0 : 1);
        EXPECT_EQ(r.err, within ? "" : "Error opening OUTPUT file " + header + ".\n");
        EXPECT_EQ(fs::exists(dir / (folder + "/out.c")), within) << "the C file";
        EXPECT_EQ(fs::exists(dir / (folder + "/target")), within) << "the header";
        if (within) {
            EXPECT_EQ(read_file(dir / (folder + "/target")),
                      read_file(dir / ("plain/link" + std::to_string(links))));
        }
    }
}

// Runs a program under a limit on its address space (RLIMIT_AS) of kib KiB.
RunResult run_limited(const std::vector<std::string> &argv, const std::string &cwd, long kib) {
    return run_prepared(argv, cwd, [kib] {
        const rlimit limit = {static_cast<rlim_t>(kib) << 10, static_cast<rlim_t>(kib) << 10};
        return setrlimit(RLIMIT_AS, &limit) == 0;
    });
}

constexpr long kFineStep = 16; // KiB: the limits tried near where a program starts

// The smallest limit, to kFineStep KiB, under which `program --version` runs to its end: what
// the program and its libraries take on this machine before it does anything.
long version_floor(const std::string &program, const std::string &cwd) {
    long lo = 1 << 10, hi = 1 << 20; // KiB: too little for any program, enough for all
    if (run_limited({program, "--version"}, cwd, hi).status != 0) return 0;
    while (hi - lo > kFineStep) {
        const long mid = (lo + hi) / 2;
        (run_limited({program, "--version"}, cwd, mid).status == 0 ? hi : lo) = mid;
    }
    return hi;
}

// A run under limits on its address space: from floor + from to floor + to KiB, every step,
// where floor is the program's version_floor.
struct MemoryRow {
    const char *name;
    const std::string *program;
    std::vector<std::string> args;     // after the program; the output is "out"
    long from, to, step;               // KiB
    std::vector<std::string> refusals; // the messages running out of memory may end in
};

// A picture larger than the screen, which glimtor-prep fits in a second thread beside its
// decoder: the left half dark, so that the screen's columns 32 to 63 are (64 x 64 in the middle).
constexpr std::size_t kLargeSide = 2048;

// Where memory runs out, at any point of a run, each program ends in one line saying so with
// status 1 and leaves no file, or, given enough, writes its whole output; under too little it
// is not started at all (the loader's status 127). Nothing else: an abort ("terminate called
// without an active exception", where the C++ runtime has no memory left to throw with) or
// an exception that escapes. The limits are measured here, each program's from the smallest
// that runs its --version, as the libraries' sizes differ between machines; a run near that
// floor runs out at start-up, a larger picture later, when glimtor-prep's thread has no room.
TEST(OutOfMemory, EveryRunEndsInOneLineOrItsWholeOutput) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a limit on address space stops AddressSanitizer itself";
#endif
    const Inputs inputs;
    ScratchDir dir;
    write_file(dir / "in.bmp", inputs.bmp);
    write_file(dir / "in.c", inputs.c_file);
    write_file(dir / "large.bmp",
               make_sized_bmp(kLargeSide, kLargeSide,
                              [](std::size_t x, std::size_t) { return x < kLargeSide / 2; }));
    const auto large_fitted = make_bmp(
        {.dark = [](std::size_t x, std::size_t) { return x >= kWidth / 4 && x < kWidth / 2; }});
    const auto splash_dark = stored_dark_pixels(inputs.bmp);

    std::vector<MemoryRow> rows = {
        {"glimtor",
         &kGlimtor,
         {"in.bmp", "out"},
         -512,
         1024,
         kFineStep,
         {"Error opening INPUT file in.bmp.\n", "Error opening OUTPUT file out.\n"}},
        {"glimtor-view",
         &kView,
         {"in.c", "out"},
         -512,
         1024,
         kFineStep,
         {"glimtor-view: in.c: out of memory\n"}},
    };
#ifdef GLIMTOR_PREP_EXE
    rows.push_back({"glimtor-prep",
                    &kPrep,
                    {"in.bmp", "out"},
                    -512,
                    1024,
                    kFineStep,
                    {"glimtor-prep: in.bmp: out of memory\n"}});
    rows.push_back({"glimtor-prep, a large picture",
                    &kPrep,
                    {"large.bmp", "out"},
                    0,
                    64 << 10,
                    1 << 10,
                    {"glimtor-prep: large.bmp: out of memory\n"}});
#endif
#ifdef GLIMTOR_SET_EXE
    rows.push_back({"glimtor-set",
                    &kSet,
                    {"-o", "out", "in.bmp"},
                    -512,
                    1024,
                    kFineStep,
                    {"glimtor-set: out of memory\n"}});
#endif
    const auto whole = [&](const MemoryRow &row) {
        const auto out = read_file(dir / "out");
        if (row.program == &kGlimtor) return out == inputs.result(kGlimtorProgram);
        if (row.program == &kView) return out == inputs.result(kViewProgram);
        if (row.args[0] == "large.bmp") return out == large_fitted;
        if (row.args[0] == "in.bmp") return out == inputs.result(kPrepProgram);
        return set_frame_bytes(std::string(out.begin(), out.end())) ==
               layout_bytes_of("pages", splash_dark, kWidth, kHeight);
    };
    const auto names = names_below(dir.path());

    for (const MemoryRow &row : rows) {
        SCOPED_TRACE(row.name);
        const long floor = version_floor(*row.program, dir.path().string());
        ASSERT_GT(floor, 0) << "--version does not run under 1 GiB";
        std::vector<std::string> argv = {*row.program};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        int started = 0, refused = 0, written = 0;
        for (long kib = floor + row.from; kib <= floor + row.to; kib += row.step) {
            const auto r = run_limited(argv, dir.path().string(), kib);
            if (r.status == 127) continue; // the loader could not map the program
            ++started;
            const auto left = names_below(dir.path());
            if (r.status == 0 && r.err.empty()) {
                ++written;
                EXPECT_TRUE(whole(row)) << "at " << kib << " KiB the output is not the picture's";
                fs::remove(dir / "out");
            } else if (r.status == 1 && std::ranges::count(row.refusals, r.err) == 1) {
                ++refused;
            } else {
                ADD_FAILURE() << "at " << kib << " KiB (" << kib - floor
                              << " from --version's floor): status " << r.status << ", " << r.err;
            }
            auto expected = names;
            if (r.status == 0) expected.insert("out");
            EXPECT_EQ(left, expected) << "at " << kib << " KiB a file was left behind";
        }
        // The range holds both ends, or the limits say nothing of where memory ran out.
        EXPECT_GT(refused, 0) << "no limit ran out of memory, of " << started << " started";
        EXPECT_GT(written, 0) << "no limit was enough, of " << started << " started";
    }
}

INSTANTIATE_TEST_SUITE_P(AllPrograms, Faults,
                         testing::Combine(testing::ValuesIn(kRows),
                                          testing::Values(kGlimtorProgram, kPrepProgram,
                                                          kViewProgram, kSetProgram)),
                         [](const testing::TestParamInfo<Param> &info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    kProgramNames[std::get<1>(info.param)];
                         });

} // namespace
