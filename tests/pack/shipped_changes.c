/* shipped_changes.c - a step's changes applied through the shipped decoder's pull interface,
 * include/glimtor_unpack.h, compiled as C99 as firmware compiles it. */
#include "shipped_changes.h"

#include "glimtor_unpack.h"

struct shipped_changes_result shipped_changes(const uint8_t *stream, size_t length, uint8_t *frame,
                                              size_t frame_bytes) {
    struct shipped_changes_result r = {0, 0, 0, 0};
    struct glimtor_unpack u;
    uint32_t offset, count, i;
    glimtor_unpack_begin(&u, stream, length);
    while (glimtor_unpack_change(&u, &offset, &count)) {
        ++r.changes;
        r.bytes += count;
        if (count == 0 || offset > frame_bytes || count > frame_bytes - offset) {
            r.past_the_frame = 1;
            break;
        }
        for (i = 0; i < count; ++i)
            frame[offset + i] = glimtor_unpack_next(&u);
    }
    r.failed = glimtor_unpack_failed(&u);
    return r;
}
