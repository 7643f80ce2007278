/* glimtor_unpack.h - decodes the compressed pictures glimtor writes (--compress), one byte at a
 * time, in the layout's order: a display driver sends each byte as it comes, with no frame
 * buffer. C99, no allocation. On AVR, reading flash, it is in assembly (GLIMTOR_UNPACK_PORTABLE
 * defined before including this file keeps the C that every other target compiles): on an
 * ATmega328P (avr-gcc -Os) 14 bytes of state, 4 of stack, about 490 bytes of flash and 24
 * cycles a byte (the C: 590 bytes and 26 cycles). The stream format (version 1) is described
 * byte for byte in glimtor's docs/compression.md.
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
 * flash. GLIMTOR_UNPACK_READS_FLASH says which one is in force. A pointer on AVR reaches the
 * low 64 KB of flash, as pgm_read_byte does: on a part with more (ATmega2560) the streams must
 * lie there, where avr-gcc's linker scripts put PROGMEM data, before the code.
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
 * decoder keeps (on an ATmega328P 275 bytes of state, about 930 bytes of flash for either kind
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

/* On AVR, reading flash, the decoder is in assembly unless GLIMTOR_UNPACK_PORTABLE is defined:
 * the same calls, state, checks and failures as the C below, which every other target uses, and
 * the cores without movw and lpm Rd, Z+ or with 16 registers only (the smallest ATtinys). */
#if defined(__AVR__) && GLIMTOR_UNPACK_READS_FLASH && !defined(GLIMTOR_UNPACK_PORTABLE) &&         \
    defined(__AVR_HAVE_MOVW__) && defined(__AVR_HAVE_LPMX__) && !defined(__AVR_TINY__)
#define GLIMTOR_UNPACK_AVR 1
#else
#define GLIMTOR_UNPACK_AVR 0
#endif
/* The assembly's start of an item reads and writes the volatile fields without telling the
 * compiler, which then keeps n, mode, value and p in registers through the caller's loop: the C
 * begin and failed, which the window's build keeps, stay on their side of this (the call is a
 * volatile asm, which keeps its place among the volatile accesses too). A change's bytes given,
 * the assembly only fails: what it writes there is never read again. */
#if GLIMTOR_UNPACK_AVR
#define GLIMTOR_UNPACK_ORDER_() __asm__ __volatile__("" : : : "memory")
#else
#define GLIMTOR_UNPACK_ORDER_() ((void)0)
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

#if GLIMTOR_UNPACK_AVR
/* The decoder in AVR assembly. glimtor_unpack_next() is inline: its asm keeps n, mode, value and
 * p as operands, in registers the compiler may hold through the caller's loop, and calls
 * glimtor_unpack_item_avr_ when an item ends. That one starts the next item exactly as
 * glimtor_unpack_item_() does (the same checks, the same failures): it takes the state in X
 * (kept) and mode, value and p in r19, r20 and Z, and gives the byte in r24 and the new n, mode,
 * value and p in r18, r19, r20 and Z. Inside, Y is the state (saved), r21 rep, r22:r23 end,
 * r24:r25 left and r0 the control byte. begin and failed take the usual calling convention.
 * Each function is in a COMDAT group of its own, so that a firmware whose files all include this
 * header links one copy of each, and is skipped where it is already defined: link-time
 * optimization (Arduino's) puts the files' top-level asm in one file. */
#define GLIMTOR_UNPACK_AVR_FUNCTION_(name)                                                         \
    ".ifndef " #name "\n"                                                                          \
    ".pushsection .text." #name ",\"axG\",@progbits," #name ",comdat\n"                            \
    ".weak " #name "\n"                                                                            \
    ".type " #name ", @function\n" #name ":\n"
#define GLIMTOR_UNPACK_AVR_END_(name) ".size " #name ", .-" #name "\n.popsection\n.endif\n"
/* The assembly's offsets of the fields: a build stops here if they move. */
typedef char glimtor_unpack_avr_layout_[offsetof(struct glimtor_unpack, n) == 2 &&
                                                offsetof(struct glimtor_unpack, rep) == 5 &&
                                                offsetof(struct glimtor_unpack, end) == 6 &&
                                                offsetof(struct glimtor_unpack, body) == 8 &&
                                                offsetof(struct glimtor_unpack, ret) == 10 &&
                                                offsetof(struct glimtor_unpack, left) == 12
                                            ? 1
                                            : -1];
/* clang-format off */
__asm__(GLIMTOR_UNPACK_AVR_FUNCTION_(glimtor_unpack_item_avr_)
        "push r28\n push r29\n movw r28, r26\n"
        "ldd r21, Y+5\n ldd r24, Y+12\n ldd r25, Y+13\n ldd r22, Y+6\n ldd r23, Y+7\n"
        /* failed, or a change's bytes all given */
        "sbrc r19, 3\n rjmp 9f\n sbrc r19, 1\n rjmp 9f\n"
        "sbrs r19, 0\n rjmp 10f\n"
        /* a replay's bytes all given: the stream goes on after it */
        "sbrs r19, 2\n rjmp 3f\n cpse r21, r1\n rjmp 3f\n"
        "ldd r30, Y+10\n ldd r31, Y+11\n ldi r19, 1\n"
        /* an item: its control byte in r0, its count in r18 */
        "3: cp r30, r22\n cpc r31, r23\n breq 9f\n lpm r0, Z+\n"
        "mov r18, r0\n andi r18, 0x3F\n inc r18\n sbrc r0, 7\n rjmp 4f\n"
        /* a run */
        "andi r19, 0xEF\n clr r20\n sbrs r0, 6\n rjmp 6f\n"
        "cp r30, r22\n cpc r31, r23\n breq 9f\n lpm r20, Z+\n"
        /* its bytes claimed, from the replay's or from the picture's */
        "6: sbrc r19, 2\n rjmp 61f\n"
        "7: cp r24, r18\n cpc r25, r1\n brcs 9f\n sub r24, r18\n sbc r25, r1\n"
        "sbrc r19, 2\n rjmp 51f\n" /* claimed for a replay that starts */
        "8: std Y+12, r24\n std Y+13, r25\n std Y+5, r21\n dec r18\n"
        "mov r24, r20\n sbrc r19, 4\n lpm r24, Z+\n pop r29\n pop r28\n ret\n"
        "61: cp r21, r18\n brcc 62f\n mov r18, r21\n 62: sub r21, r18\n rjmp 8b\n"
        /* failed: mode FAILED, value 0, n 255 */
        "9: ldi r19, 8\n clr r20\n clr r18\n rjmp 8b\n"
        /* stored: 255 bytes at a time */
        "10: mov r18, r24\n cpse r25, r1\n ldi r18, 0xFF\n tst r18\n breq 9b\n"
        "ldi r19, 0x10\n rjmp 7b\n"
        /* a literal, whole in the stream */
        "4: sbrc r0, 6\n rjmp 5f\n"
        "sub r22, r30\n sbc r23, r31\n cp r22, r18\n cpc r23, r1\n brcs 9b\n"
        "ori r19, 0x10\n rjmp 6b\n"
        /* a replay: d in r0; the first one keeps where the stream goes on, and claims its
         * bytes; the target, the item d + 1 bytes before this one, must be in the body */
        "5: cp r30, r22\n cpc r31, r23\n breq 9b\n lpm r0, Z+\n sbrc r19, 2\n rjmp 51f\n"
        "inc r18\n mov r21, r18\n std Y+10, r30\n std Y+11, r31\n ori r19, 4\n rjmp 7b\n"
        "51: sub r30, r0\n sbc r31, r1\n brcs 9b\n sbiw r30, 3\n brcs 9b\n"
        "ldd r0, Y+8\n cp r30, r0\n ldd r0, Y+9\n cpc r31, r0\n brcs 9b\n rjmp 3b\n"
        GLIMTOR_UNPACK_AVR_END_(glimtor_unpack_item_avr_));
/* clang-format on */
#endif
#if GLIMTOR_UNPACK_AVR && !GLIMTOR_UNPACK_HAS_WINDOW
void glimtor_unpack_begin_avr_(struct glimtor_unpack *u, const uint8_t *stream, size_t length);
int glimtor_unpack_failed_avr_(const struct glimtor_unpack *u);
/* begin: X the state, Z the stream, r22:r23 end, r24:r25 left, r19 the kind and then the
 * mode; failed: Z the state, r18 mode. */
/* clang-format off */
__asm__(GLIMTOR_UNPACK_AVR_FUNCTION_(glimtor_unpack_begin_avr_)
        "movw r26, r24\n movw r30, r22\n add r22, r20\n adc r23, r21\n clr r24\n clr r25\n"
        "ldi r19, 8\n cpi r20, 4\n cpc r21, r1\n brcs 2f\n"
        "lpm r19, Z+\n lpm r24, Z+\n lpm r25, Z+\n lpm r0, Z+\n subi r19, 0x10\n"
        "cpse r0, r1\n ldi r19, 8\n"
        /* stored: the stream is the picture's bytes and the header */
        "cpse r19, r1\n rjmp 2f\n movw r20, r22\n sub r20, r30\n sbc r21, r31\n"
        "cp r20, r24\n cpc r21, r25\n breq 2f\n ldi r19, 8\n"
        "2: ldi r18, 0\n cpi r19, 3\n brcs 3f\n ldi r19, 8\n ldi r18, 0xFF\n"
        "3: st X+, r30\n st X+, r31\n st X+, r18\n st X+, r1\n st X+, r19\n st X+, r1\n"
        "st X+, r22\n st X+, r23\n st X+, r30\n st X+, r31\n adiw r26, 2\n st X+, r24\n"
        "st X, r25\n ret\n"
        GLIMTOR_UNPACK_AVR_END_(glimtor_unpack_begin_avr_)
        GLIMTOR_UNPACK_AVR_FUNCTION_(glimtor_unpack_failed_avr_)
        "movw r30, r24\n ldd r18, Z+4\n ldi r24, 1\n clr r25\n sbrc r18, 3\n ret\n clr r24\n"
        "ldd r19, Z+12\n ldd r20, Z+13\n or r19, r20\n ldd r20, Z+2\n or r19, r20\n"
        "ldd r20, Z+5\n or r19, r20\n sbrc r18, 1\n ret\n brne 1f\n"
        /* where the stream goes on: p, or after the replay */
        "ldd r22, Z+6\n ldd r23, Z+7\n sbrc r18, 2\n adiw r30, 10\n ld r20, Z\n ldd r21, Z+1\n"
        "cp r20, r22\n cpc r21, r23\n breq 1f\n ldi r24, 1\n 1: ret\n"
        GLIMTOR_UNPACK_AVR_END_(glimtor_unpack_failed_avr_));
/* clang-format on */
#define GLIMTOR_UNPACK_AVR_CALLS 1
#else
#define GLIMTOR_UNPACK_AVR_CALLS 0
#endif

/* length: the stream's bytes. A picture of more bytes than size_t holds (above 65,535 bytes
 * on AVR) is damage, and so is a stored stream of other than its N + 4 bytes. */
static inline void glimtor_unpack_begin(struct glimtor_unpack *u, const uint8_t *stream,
                                        size_t length) {
#if GLIMTOR_UNPACK_AVR_CALLS
    glimtor_unpack_begin_avr_(u, stream, length);
#else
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
    GLIMTOR_UNPACK_ORDER_();
#endif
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
#if GLIMTOR_UNPACK_AVR
    {
        uint8_t n = u->n, mode = u->mode, value = u->value, b;
        const uint8_t *p = u->p;
        if (n) {
            --n;
            if (mode & GLIMTOR_UNPACK_LITERAL)
                __asm__("lpm %0, Z+" : "=r"(b), "+z"(p));
            else
                b = value;
        } else {
            __asm__ __volatile__(
                "mov r19, %[mode]\n mov r20, %[value]\n %~call glimtor_unpack_item_avr_\n"
                "mov %[n], r18\n mov %[mode], r19\n mov %[value], r20\n mov %[b], r24"
                : [b] "=r"(b), [n] "=r"(n), [mode] "+r"(mode), [value] "+r"(value), "+z"(p)
                : "x"(u)
                : "r0", "r18", "r19", "r20", "r21", "r22", "r23", "r24", "r25");
        }
        u->n = n;
        u->mode = mode;
        u->value = value;
        u->p = p;
        return b;
    }
#else
    if (u->n) {
        --u->n;
        if (u->mode & GLIMTOR_UNPACK_LITERAL) return GLIMTOR_UNPACK_READ(u->p++);
        return u->value;
    }
    return glimtor_unpack_item_(u);
#endif
}

/* 1 once the stream has shown damage. Bytes after the last item show once the picture's
 * last byte has been given: the stream must end where that item ends. */
static inline int glimtor_unpack_failed(const struct glimtor_unpack *u) {
#if GLIMTOR_UNPACK_AVR_CALLS
    return glimtor_unpack_failed_avr_(u);
#else
    GLIMTOR_UNPACK_ORDER_();
    if (u->mode & GLIMTOR_UNPACK_FAILED) return 1;
    /* A set's changes end with a byte of their own, which glimtor_unpack_change() checks. */
    if (u->left || u->n || u->rep || (u->mode & GLIMTOR_UNPACK_CHANGES)) return 0;
#ifdef GLIMTOR_UNPACK_WINDOW
    /* The last flag byte's bits after the last item are 0. */
    if (u->mode & GLIMTOR_UNPACK_WINDOWED) return u->p != u->end || u->flags;
#endif
    return ((u->mode & GLIMTOR_UNPACK_REPLAY) ? u->ret : u->p) != u->end;
#endif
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
