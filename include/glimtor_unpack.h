/* glimtor_unpack.h - decodes the compressed pictures glimtor writes (--compress), one byte at a
 * time, in the layout's order: a display driver sends each byte as it comes, with no frame
 * buffer. C99, no allocation; on an ATmega328P (avr-gcc -Os) 14 bytes of state, about 590
 * bytes of flash and 26 cycles a byte. The stream format (version 1) is described byte for
 * byte in glimtor's docs/compression.md.
 *
 *     struct glimtor_unpack u;
 *     glimtor_unpack_begin(&u, logo, logo_packed_bytes);
 *     for (i = 0; i < sizeof_the_layout; ++i) send(glimtor_unpack_next(&u));
 *     if (glimtor_unpack_failed(&u)) ...          the stream was damaged
 *
 * The decoder never reads outside stream[0 .. length - 1]. A damaged stream (cut short, a run
 * past the picture's end, a replay that points outside it, an unknown version) sets the failed
 * state: from then on every byte is 0 and glimtor_unpack_failed() is 1. Asking for more bytes
 * than the picture has counts as damage too, and so does a stream that goes on after its
 * last item: glimtor_unpack_failed() says so once the picture's last byte has been given.
 *
 * Reading the stream: GLIMTOR_UNPACK_READ(p) yields the byte at p. On AVR it is pgm_read_byte,
 * for arrays in flash (--progmem); elsewhere a plain read. Define it before including this
 * file for another memory (RAM arrays on AVR: #define GLIMTOR_UNPACK_READ(p) (*(p))); the
 * header glimtor writes for a compressed picture defines it so when the arrays are not in
 * flash. GLIMTOR_UNPACK_READS_FLASH says which one is in force.
 *
 * A set's changes (format kind 2, glimtor-set --compress) turn one frame into the next as runs
 * of bytes at positions: a driver that keeps the display's own RAM moves its address and sends
 * only what changed.
 *
 *     glimtor_unpack_begin(&u, boot_changes + boot_step_at[i],
 *                          boot_step_at[i + 1] - boot_step_at[i]);
 *     while (glimtor_unpack_change(&u, &offset, &count)) {
 *         move_to(offset);                        counted from the frame's first byte
 *         while (count--) send(glimtor_unpack_next(&u));
 *     }
 *     if (glimtor_unpack_failed(&u)) ...
 *
 * A change never reaches past the frame's size, which the stream carries; a damaged one sets
 * the failed state, and glimtor_unpack_change() returns 0 from then on.
 *
 * The window (format kind 3, glimtor --compress window) is smaller, about 0.9 of a stream in
 * pages and 0.8 in rows, for 256 bytes of RAM: copies of the last 256 bytes given, which the
 * decoder keeps (on an ATmega328P 275 bytes of state, about 950 bytes of flash for either kind
 * and 50 cycles a byte). A firmware that wants it defines GLIMTOR_UNPACK_WINDOW (to 1, say) before
 * including this file, in every file that includes it; the header glimtor writes for a window
 * stream does. struct glimtor_unpack then holds the window, and the same calls decode either
 * kind. Without GLIMTOR_UNPACK_WINDOW a window stream is damage. */
#ifndef GLIMTOR_UNPACK_H
#define GLIMTOR_UNPACK_H

#include <stddef.h>
#include <stdint.h>

#ifndef GLIMTOR_UNPACK_READ
#if defined(__AVR__)
#include <avr/pgmspace.h>
#define GLIMTOR_UNPACK_READ(p) pgm_read_byte(p)
#define GLIMTOR_UNPACK_READS_FLASH 1
#else
#define GLIMTOR_UNPACK_READ(p) (*(p))
#endif
#endif
#ifndef GLIMTOR_UNPACK_READS_FLASH
#define GLIMTOR_UNPACK_READS_FLASH 0
#endif

#ifdef GLIMTOR_UNPACK_WINDOW
#define GLIMTOR_UNPACK_HAS_WINDOW 1
#else
#define GLIMTOR_UNPACK_HAS_WINDOW 0
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The format this decoder reads: the high nibble of a stream's first byte. */
#define GLIMTOR_UNPACK_VERSION 1
#define GLIMTOR_UNPACK_HEADER_BYTES 4

/* What mode holds. */
#define GLIMTOR_UNPACK_ITEMS 1   /* kind 1, items; kind 0, stored, has the bit clear */
#define GLIMTOR_UNPACK_CHANGES 2 /* kind 2: n bytes of the current change, none after them */
#define GLIMTOR_UNPACK_REPLAY 4  /* inside a replay: ret is where the stream goes on */
#define GLIMTOR_UNPACK_FAILED 8
#define GLIMTOR_UNPACK_LITERAL 16  /* the item's bytes are read from the stream */
#define GLIMTOR_UNPACK_WINDOWED 32 /* kind 3: n bytes of the current copy */
#define GLIMTOR_UNPACK_WINDOW_BYTES 256

/* The first four fields are what a byte of an item needs. The others only the start of an
 * item reads, and they are volatile so that avr-gcc, which inlines the decoder into the
 * caller's loop, leaves them in memory: holding all the state in registers across the loop,
 * it spent its time moving registers around (a byte of a run took 22 cycles instead of 15). */
struct glimtor_unpack {
    const uint8_t *p;             /* the next stream byte */
    uint8_t n;                    /* bytes left in the current item */
    uint8_t value;                /* the byte of a run */
    uint8_t mode;                 /* GLIMTOR_UNPACK_* bits */
    volatile uint8_t rep;         /* bytes of the replay that no item has claimed yet */
    const uint8_t *volatile end;  /* one past the stream's last byte */
    const uint8_t *volatile body; /* the stream's first item */
    const uint8_t *volatile ret;  /* where the stream goes on after a replay */
    volatile size_t left;         /* picture bytes that no item has claimed yet */
#ifdef GLIMTOR_UNPACK_WINDOW
    /* A copy's d is in value: it reads the byte given d + 1 bytes before. The fields that only
     * an item's start reads are volatile, as above (3 cycles a byte less on AVR). */
    volatile size_t size;   /* the picture's bytes, N */
    uint8_t at;             /* where the next byte goes in the window */
    volatile uint8_t flags; /* the flag byte's bits not used yet, the next one lowest */
    volatile uint8_t bits;  /* how many of them there are */
    uint8_t window[GLIMTOR_UNPACK_WINDOW_BYTES]; /* the last 256 bytes given, by at */
#endif
};

static inline void glimtor_unpack_fail_(struct glimtor_unpack *u) {
    u->mode = GLIMTOR_UNPACK_FAILED;
    u->value = 0;
    u->n = 255;
}

/* length: the stream's bytes. A picture of more bytes than size_t holds (above 65,535 bytes
 * on AVR) is damage, and so is a stored stream of other than its N + 4 bytes. */
static inline void glimtor_unpack_begin(struct glimtor_unpack *u, const uint8_t *stream,
                                        size_t length) {
    uint8_t head = 0, top = 1;
    size_t left = 0;
    u->p = stream + GLIMTOR_UNPACK_HEADER_BYTES;
    u->body = u->p;
    u->end = stream + length;
    u->n = 0;
    u->rep = 0;
    if (length >= GLIMTOR_UNPACK_HEADER_BYTES) {
        head = GLIMTOR_UNPACK_READ(stream);
        left = (size_t)(GLIMTOR_UNPACK_READ(stream + 1) | (size_t)GLIMTOR_UNPACK_READ(stream + 2)
                                                              << 8);
        top = GLIMTOR_UNPACK_READ(stream + 3);
        if (sizeof(size_t) > 2) left |= (size_t)((uint32_t)top << 16), top = 0;
    }
    u->left = left;
    /* The kind is the mode: 0 stored, ITEMS, CHANGES (left: the frame's bytes after the last
     * change). */
    head = (uint8_t)(head ^ GLIMTOR_UNPACK_VERSION << 4);
#ifdef GLIMTOR_UNPACK_WINDOW
    if (head == 3) {
        u->mode = GLIMTOR_UNPACK_WINDOWED;
        u->size = left;
        u->at = 0;
        u->flags = 0;
        u->bits = 0;
        if (top) glimtor_unpack_fail_(u);
        return;
    }
#endif
    u->mode = head;
    if (head > GLIMTOR_UNPACK_CHANGES || top ||
        (!head && length - GLIMTOR_UNPACK_HEADER_BYTES != left))
        glimtor_unpack_fail_(u);
}

/* Starts the next item, when the current one has no bytes left, and gives its first byte.
 * The state is worked on in locals and stored once. Bytes after the last item are not looked
 * for here but in glimtor_unpack_failed(): here they cost avr-gcc a hundred bytes of flash and
 * three cycles a byte. */
static inline uint8_t glimtor_unpack_item_(struct glimtor_unpack *u) {
    const uint8_t *p = u->p;
    const uint8_t *const end = u->end;
    size_t left = u->left;
    uint8_t mode = u->mode;
    uint8_t rep = u->rep;
    uint8_t c, n;
    /* A change's bytes are all in n: asking past them is damage. */
    if (mode & (GLIMTOR_UNPACK_FAILED | GLIMTOR_UNPACK_CHANGES)) goto fail;
    if (!(mode & GLIMTOR_UNPACK_ITEMS)) { /* stored, its length checked: 255 bytes at a time */
        n = (uint8_t)(left > 255 ? 255 : left);
        if (!n) goto fail;
        mode = GLIMTOR_UNPACK_LITERAL;
        left -= n;
        goto store;
    }
    if ((mode & GLIMTOR_UNPACK_REPLAY) && !rep) {
        p = u->ret;
        mode = GLIMTOR_UNPACK_ITEMS;
    }
    for (;;) {
        if (p == end) goto fail;
        c = GLIMTOR_UNPACK_READ(p);
        ++p;
        n = (uint8_t)((c & 0x3F) + 1);
        if (c < 0x80) {
            mode &= (uint8_t)~GLIMTOR_UNPACK_LITERAL;
            u->value = 0;
            if (c & 0x40) {
                if (p == end) goto fail;
                u->value = GLIMTOR_UNPACK_READ(p);
                ++p;
            }
            break;
        }
        if (c < 0xC0) {
            if ((size_t)(end - p) < n) goto fail;
            mode |= GLIMTOR_UNPACK_LITERAL;
            break;
        }
        if (p == end) goto fail;
        {
            /* A replay: the items from the one back + 1 bytes before it on. */
            const uint8_t back = GLIMTOR_UNPACK_READ(p);
            const uint8_t *const item = p - 1;
            ++p;
            if ((size_t)(item - u->body) <= back) goto fail;
            if (!(mode & GLIMTOR_UNPACK_REPLAY)) {
                ++n;
                if (n > left) goto fail;
                left -= n;
                rep = n;
                u->ret = p;
                mode |= GLIMTOR_UNPACK_REPLAY;
            }
            p = item - back - 1;
        }
    }
    if (mode & GLIMTOR_UNPACK_REPLAY) {
        if (n > rep) n = rep;
        rep = (uint8_t)(rep - n);
    } else {
        if (n > left) goto fail;
        left -= n;
    }
store:
    u->left = left;
    u->rep = rep;
    u->mode = mode;
    u->n = (uint8_t)(n - 1);
    if (mode & GLIMTOR_UNPACK_LITERAL) {
        u->p = p + 1;
        return GLIMTOR_UNPACK_READ(p);
    }
    u->p = p;
    return u->value;
fail:
    glimtor_unpack_fail_(u);
    return 0;
}

#ifdef GLIMTOR_UNPACK_WINDOW
/* Starts the window's next item, a literal byte or a copy, and gives its first byte. */
static inline uint8_t glimtor_unpack_window_item_(struct glimtor_unpack *u) {
    const uint8_t *p = u->p;
    const uint8_t *const end = u->end;
    size_t left = u->left;
    uint8_t flags = u->flags, bits = u->bits, b;
    if (!left) goto fail; /* more bytes asked for than the picture has */
    if (!bits) {
        if (p == end) goto fail;
        flags = GLIMTOR_UNPACK_READ(p);
        ++p;
        bits = 8;
    }
    --bits;
    if (flags & 1) { /* a copy: d, then c, for c + 1 bytes from d + 1 bytes back */
        uint8_t d, c;
        if (end - p < 2) goto fail;
        d = GLIMTOR_UNPACK_READ(p);
        c = GLIMTOR_UNPACK_READ(p + 1);
        p += 2;
        /* Past the picture's end, or before its first byte. */
        if (c >= left || u->size - left <= d) goto fail;
        left -= (size_t)c + 1;
        u->n = c;
        u->value = d;
        b = u->window[(uint8_t)(u->at - d - 1)];
    } else {
        if (p == end) goto fail;
        b = GLIMTOR_UNPACK_READ(p);
        ++p;
        --left;
    }
    u->flags = (uint8_t)(flags >> 1);
    u->bits = bits;
    u->p = p;
    u->left = left;
    return b;
fail:
    glimtor_unpack_fail_(u);
    return 0;
}

/* The window's next byte, which it keeps: copies read it back. */
static inline uint8_t glimtor_unpack_window_(struct glimtor_unpack *u) {
    uint8_t b;
    if (u->n) {
        --u->n;
        b = u->window[(uint8_t)(u->at - u->value - 1)];
    } else {
        b = glimtor_unpack_window_item_(u);
    }
    u->window[u->at++] = b;
    return b;
}
#endif

/* The layout's next byte. */
static inline uint8_t glimtor_unpack_next(struct glimtor_unpack *u) {
#ifdef GLIMTOR_UNPACK_WINDOW
    if (u->mode & GLIMTOR_UNPACK_WINDOWED) return glimtor_unpack_window_(u);
#endif
    if (u->n) {
        --u->n;
        if (u->mode & GLIMTOR_UNPACK_LITERAL) return GLIMTOR_UNPACK_READ(u->p++);
        return u->value;
    }
    return glimtor_unpack_item_(u);
}

/* 1 once the stream has shown damage. Bytes after the last item show once the picture's
 * last byte has been given: the stream must end where that item ends. */
static inline int glimtor_unpack_failed(const struct glimtor_unpack *u) {
    if (u->mode & GLIMTOR_UNPACK_FAILED) return 1;
    /* A set's changes end with a byte of their own, which glimtor_unpack_change() checks. */
    if (u->left || u->n || u->rep || (u->mode & GLIMTOR_UNPACK_CHANGES)) return 0;
#ifdef GLIMTOR_UNPACK_WINDOW
    /* The last flag byte's bits after the last item are 0. */
    if (u->mode & GLIMTOR_UNPACK_WINDOWED) return u->p != u->end || u->flags;
#endif
    return ((u->mode & GLIMTOR_UNPACK_REPLAY) ? u->ret : u->p) != u->end;
}

/* The next change of a set's step (kind 2): its count bytes, from glimtor_unpack_next(), go at
 * offset, counted from the frame's first byte. 0 at the step's end, on a picture's stream and
 * once the stream is damaged (glimtor_unpack_failed() tells which). Bytes of the change before
 * that were not asked for are passed over. */
static inline int glimtor_unpack_change(struct glimtor_unpack *u, uint32_t *offset,
                                        uint32_t *count) {
    const uint8_t *p = u->p;
    const uint8_t *const end = u->end;
    uint32_t room, skip = 0, frame;
    uint8_t c, b, n, shift = 0;
    *offset = 0;
    *count = 0;
    if (!(u->mode & GLIMTOR_UNPACK_CHANGES)) return 0;
    room = (uint32_t)u->left; /* the frame's bytes after the last change */
    if (u->mode & GLIMTOR_UNPACK_LITERAL) p += u->n;
    if (p == end) goto fail; /* cut short: no end of the step */
    c = GLIMTOR_UNPACK_READ(p);
    ++p;
    n = c & 0x7F;
    if (!n) { /* the step's end, the stream's last byte; from now on a stream with no bytes */
        if (c || p != end) goto fail;
        u->mode = 0;
        u->left = 0;
        u->n = 0;
        u->p = p;
        return 0;
    }
    do { /* the skip: 7 bits a byte, the lowest first, bit 7 set while more follow */
        if (p == end || shift > 21) goto fail;
        b = GLIMTOR_UNPACK_READ(p);
        ++p;
        skip |= (uint32_t)(b & 0x7F) << shift;
        shift = (uint8_t)(shift + 7);
    } while (b & 0x80);
    if (skip > room || n > room - skip || p == end) goto fail;
    if (c & 0x80) { /* a fill: n bytes v */
        u->value = GLIMTOR_UNPACK_READ(p);
        ++p;
        u->mode = GLIMTOR_UNPACK_CHANGES;
    } else {
        if ((size_t)(end - p) < n) goto fail;
        u->value = 0;
        u->mode = GLIMTOR_UNPACK_CHANGES | GLIMTOR_UNPACK_LITERAL;
    }
    /* The frame's size, read again from the header rather than kept in the state. */
    frame = (uint32_t)GLIMTOR_UNPACK_READ(u->body - 3) |
            (uint32_t)GLIMTOR_UNPACK_READ(u->body - 2) << 8 |
            (uint32_t)GLIMTOR_UNPACK_READ(u->body - 1) << 16;
    *offset = frame - room + skip;
    *count = n;
    u->left = (size_t)(room - skip - n);
    u->n = n;
    u->p = p;
    return 1;
fail:
    glimtor_unpack_fail_(u);
    return 0;
}

#ifdef __cplusplus
}
#endif

#endif
