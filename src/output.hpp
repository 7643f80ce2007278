// output.hpp - an output file written whole or not at all, for the companions: a new file named
// only once complete and renamed over what was there, a device or a descriptor written in place.
// Two outputs (glimtor-set's C file and its header) are both opened and written before either
// is named, so that one that fails leaves both as they were.
//
//     if (const int error = write_output(path, bytes.data(), bytes.size()))
//         fail(kExitFail, stderr, path, "cannot write: %s", std::strerror(error));
//
//     const OutputFile files[] = {{c_path, c.data(), c.size()}, {h_path, h.data(), h.size()}};
//     std::size_t failed = 0;
//     if (const int error = write_outputs(files, 2, failed)) ... files[failed].path
#pragma once

#include <cerrno>
#include <cstddef>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "new_file.hpp"
#include "output_path.hpp"

// An output on its way: opened, and for a new file written, but not named yet. A regular file,
// or a path with nothing there yet, gets a new file in the same folder: an unnamed one
// (O_TMPFILE), given a name only once complete, so that even a killed run leaves nothing; where
// the file system has no unnamed files, one under a short name of its own (.glimtor-XXXXXX, so
// any name the output may have still fits), removed on any failure. An existing file is
// replaced by a rename: a failure leaves what was there. A symbolic link, dangling or not,
// stays: the file it leads to is the one written. An output reached through a descriptor
// (/dev/stdout, /dev/fd/N) is written through it, appending where it was opened for appending;
// anything else that is not a regular file (a device, a FIFO, a terminal) is opened and written
// in place: replacing it would replace the device. Those two are written by finish_output.
struct StagedOutput {
    OutputPath where;
    const void *data = nullptr;
    std::size_t size = 0;
    int fd = -1;            // the new file, or what is written in place
    int dir = -1;           // the new file's folder
    bool in_place = false;  // fd is written by finish_output, not replaced
    bool through = false;   // fd is the caller's descriptor, not ours to close
    bool unnamed = false;   // fd is an unnamed file
    bool exists = false;    // a file is there to be replaced
    bool temp_ours = false; // a file of ours holds the name in temp
    char temp[16] = "";
};

// Lets go of an output that will not be finished: a named temporary file is removed.
inline void discard_output(StagedOutput &out) {
    if (out.fd >= 0 && !out.through) close(out.fd);
    if (out.temp_ours) unlinkat(out.dir, out.temp, 0);
    if (out.dir >= 0) close(out.dir);
    out.fd = out.dir = -1;
    out.temp_ours = false;
}

// Opens an output and writes a new file, naming nothing; 0, or the errno of what failed, with
// nothing left behind.
inline int stage_output(const char *path, const void *data, std::size_t size, StagedOutput &out) {
    out.data = data;
    out.size = size;
    if (const int error = resolve_output(path, out.where)) return error;
    if (out.where.fd >= 0) {
        const int flags = fcntl(out.where.fd, F_GETFL);
        if (flags < 0) return errno;
        if ((flags & O_ACCMODE) == O_RDONLY) return EBADF;
        out.fd = out.where.fd;
        out.in_place = out.through = true;
        return 0;
    }
    struct stat st;
    out.exists = stat(path, &st) == 0;
    if (!out.exists && errno != ENOENT) return errno;
    // A file reached through a link that names no path of it (in /proc) is written in place too.
    struct stat linked;
    if (out.exists && (!S_ISREG(st.st_mode) || stat(out.where.path, &linked) != 0 ||
                       linked.st_dev != st.st_dev || linked.st_ino != st.st_ino)) {
        out.fd = open(path, O_WRONLY | O_CLOEXEC);
        out.in_place = true;
        return out.fd < 0 ? errno : 0;
    }

    // The folder is opened once and the files named within it, so that a path as long as the
    // system allows still has room for the temporary name.
    char folder[PATH_MAX];
    split_path(out.where.path, folder);
    out.dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (out.dir < 0) return errno;
    out.fd = open_unnamed(out.dir);
    out.unnamed = out.fd >= 0;
    if (!out.unnamed && unnamed_refused(errno))
        out.fd = under_fresh_name(out.temp, [&] {
            return openat(out.dir, out.temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        });
    out.temp_ours = out.fd >= 0 && !out.unnamed;
    // An existing file keeps its permissions and, where allowed, its owner.
    // The owner first: a change of owner clears the set-user-ID bits.
    bool ok = out.fd >= 0;
    if (ok && out.exists) {
        if (fchown(out.fd, st.st_uid, st.st_gid) != 0) {
            // not allowed to give it away: the new file stays ours
        }
        ok = fchmod(out.fd, st.st_mode & 07777) == 0;
    }
    ok = ok && write_all(out.fd, data, size) && fsync(out.fd) == 0;
    const int error = ok ? 0 : errno;
    if (!ok) discard_output(out);
    return error;
}

// Writes an output in place, or gives a new one its name; 0, or the errno of what failed. The
// output is let go of either way.
inline int finish_output(StagedOutput &out) {
    int error = 0;
    if (out.in_place) {
        struct stat st;
        if (!out.through && fstat(out.fd, &st) == 0 && S_ISREG(st.st_mode) &&
            ftruncate(out.fd, 0) != 0)
            error = errno;
        if (!error && !write_all(out.fd, out.data, out.size)) error = errno;
        if (!out.through) {
            const int closed = close(out.fd);
            if (closed != 0 && !error) error = errno;
            out.fd = -1;
        }
        return error;
    }
    char folder[PATH_MAX];
    const char *name = split_path(out.where.path, folder);
    bool renamed = false; // the output's name given, with nothing left to rename
    if (out.unnamed) {
        // Nothing under the name: the file takes it at once. Otherwise it is linked under a
        // name of its own and renamed over the old file, the one moment a kill could strand it.
        error = out.exists ? EEXIST : link_unnamed(out.fd, out.dir, name);
        renamed = error == 0;
        if (error == EEXIST) {
            const auto link = [&] {
                const int failed = link_unnamed(out.fd, out.dir, out.temp);
                return failed ? errno = failed, -1 : 0;
            };
            error = under_fresh_name(out.temp, link) == 0 ? 0 : errno;
            out.temp_ours = error == 0;
        }
    }
    const int closed = close(out.fd);
    out.fd = -1;
    if (closed != 0 && !error) error = errno;
    if (!error && !renamed && renameat(out.dir, out.temp, out.dir, name) != 0) error = errno;
    if (!error) out.temp_ours = false;
    discard_output(out);
    return error;
}

// Writes an output file whole; 0, or the errno of what failed.
inline int write_output(const char *path, const void *data, std::size_t size) {
    StagedOutput out;
    if (const int error = stage_output(path, data, size, out)) return error;
    return finish_output(out);
}

struct OutputFile {
    const char *path;
    const void *data;
    std::size_t size;
};

// Writes several outputs, each whole: every one opened and every new file written before any
// is finished, so that any of them failing to open or to be written leaves all as they were
// (a run killed meanwhile too). What is written in place goes first, as it can fail where a new
// file's naming hardly can; only a failure while they are finished leaves some of them done.
// 0, or the errno of what failed and in failed its index.
inline int write_outputs(const OutputFile *files, std::size_t count, std::size_t &failed) {
    std::vector<StagedOutput> staged(count);
    int error = 0;
    for (failed = 0; failed < count && !error; ++failed)
        error = stage_output(files[failed].path, files[failed].data, files[failed].size,
                             staged[failed]);
    if (error) {
        --failed;
        for (auto &out : staged)
            discard_output(out);
        return error;
    }
    for (const bool in_place : {true, false})
        for (failed = 0; failed < count; ++failed)
            if (staged[failed].in_place == in_place &&
                (error = finish_output(staged[failed])) != 0) {
                for (auto &out : staged)
                    discard_output(out);
                return error;
            }
    return 0;
}
