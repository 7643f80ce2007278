/* shipped_window.c - the shipped decoder with its window (GLIMTOR_UNPACK_WINDOW), compiled as
 * C99 for the tests, as a firmware that takes window streams builds it. */
#define GLIMTOR_UNPACK_WINDOW 1
#include "shipped_unpack.h"

#include "glimtor_unpack.h"

int shipped_window_unpack(const uint8_t *stream, size_t length, uint8_t *out, size_t want) {
    struct glimtor_unpack u;
    size_t i;
    glimtor_unpack_begin(&u, stream, length);
    for (i = 0; i < want; ++i)
        out[i] = glimtor_unpack_next(&u);
    return glimtor_unpack_failed(&u);
}

size_t shipped_window_state_bytes(void) {
    return sizeof(struct glimtor_unpack);
}

void shipped_window_trace(const uint8_t *stream, size_t length, uint8_t *out, uint8_t *failed,
                          size_t want) {
    struct glimtor_unpack u;
    size_t i;
    glimtor_unpack_begin(&u, stream, length);
    for (i = 0; i < want; ++i) {
        out[i] = glimtor_unpack_next(&u);
        failed[i] = (uint8_t)(glimtor_unpack_failed(&u) != 0);
    }
}
