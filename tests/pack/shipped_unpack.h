/* shipped_unpack.h - the C99 build of the shipped decoder, for the C++ tests. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Decodes the stream's first want bytes into out; 1 if the decoder reported damage. */
int shipped_unpack(const uint8_t *stream, size_t length, uint8_t *out, size_t want);
size_t shipped_unpack_state_bytes(void);
/* The same, with glimtor_unpack_failed() after each byte in failed[i] (0 or 1). */
void shipped_unpack_trace(const uint8_t *stream, size_t length, uint8_t *out, uint8_t *failed,
                          size_t want);

/* The same, built with GLIMTOR_UNPACK_WINDOW (shipped_window.c): window streams too. */
int shipped_window_unpack(const uint8_t *stream, size_t length, uint8_t *out, size_t want);
size_t shipped_window_state_bytes(void);
void shipped_window_trace(const uint8_t *stream, size_t length, uint8_t *out, uint8_t *failed,
                          size_t want);

#ifdef __cplusplus
}
#endif
