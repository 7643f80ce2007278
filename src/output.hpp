// output.hpp - an output file written whole or not at all, for the companions: a new file named
// only once complete and renamed over what was there, a device or a descriptor written in place.
//
//     if (const int error = write_output(path, bytes.data(), bytes.size()))
//         fail(kExitFail, stderr, path, "cannot write: %s", std::strerror(error));
#pragma once

#include <cerrno>
#include <cstddef>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "new_file.hpp"
#include "output_path.hpp"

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
