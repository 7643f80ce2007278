/* shipped_unpack.c - the shipped decoder, include/glimtor_unpack.h, compiled as C99 for the
 * tests: decodes want bytes of a stream through its pull interface. */
#include "shipped_unpack.h"

#include "glimtor_unpack.h"

int shipped_unpack(const uint8_t *stream, size_t length, uint8_t *out, size_t want) {
    struct glimtor_unpack u;
    size_t i;
    glimtor_unpack_begin(&u, stream, length);
    for (i = 0; i < want; ++i)
        out[i] = glimtor_unpack_next(&u);
    return glimtor_unpack_failed(&u);
}

size_t shipped_unpack_state_bytes(void) {
    return sizeof(struct glimtor_unpack);
}

void shipped_unpack_trace(const uint8_t *stream, size_t length, uint8_t *out, uint8_t *failed,
                          size_t want) {
    struct glimtor_unpack u;
    size_t i;
    glimtor_unpack_begin(&u, stream, length);
    for (i = 0; i < want; ++i) {
        out[i] = glimtor_unpack_next(&u);
        failed[i] = (uint8_t)(glimtor_unpack_failed(&u) != 0);
    }
}
