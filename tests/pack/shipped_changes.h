/* shipped_changes.h - the changes of a set's step (kind 2) through the shipped decoder, built as
 * C99, for the C++ tests. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What applying a step's changes gave. */
struct shipped_changes_result {
    int failed;         /* the decoder reported damage */
    int past_the_frame; /* it gave a change that reaches past frame_bytes (never allowed) */
    size_t changes;     /* the changes it gave */
    size_t bytes;       /* their bytes, all counted */
};

/* Applies the changes of stream[0 .. length - 1] to frame, frame_bytes bytes, as a driver does:
 * each change's bytes pulled and stored at its offset. A change past frame_bytes is not
 * written. */
struct shipped_changes_result shipped_changes(const uint8_t *stream, size_t length, uint8_t *frame,
                                              size_t frame_bytes);

#ifdef __cplusplus
}
#endif
