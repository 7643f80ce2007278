// pending_output.hpp - glimtor's --header: a second output opened before the first is written,
// creating and emptying nothing until both could be opened.
//
//     PendingOutput header;
//     if (const int error = open_pending(path, header)) ...  // nothing touched yet
//     const int fd = start_pending(header);                  // emptied or created now
//     ... write ...; finish_pending(header);                 // an unnamed file given its name
//
// It needs the C library alone, as glimtor does.
#pragma once

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "new_file.hpp"
#include "output_path.hpp"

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
