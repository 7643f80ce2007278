/* main.c - an ATmega328P plays an animation on an SSD1306 128 x 64 OLED over I2C (TWI, address
 * 0x3C, 400 kHz): the set glimtor-set made of a GIF, in glimtor's pages layout with every array
 * in flash (animation.h: animation_frames, each distinct frame once; animation_step_frame and
 * animation_step_ms, the steps in play order; animation_step_count; animation_loops).
 *
 * Timer 1 ticks every millisecond. Each step starts on a tick: its time goes to the timer, its
 * frame is sent whole (the address window set back to column 0 of page 0, then one page per
 * transfer, about 24 ms at 400 kHz), and the CPU sleeps until the timer ends the step. So a
 * step lasts its time from the tick it started on, whatever the transfer took, as long as the
 * transfer is shorter than the step; nothing waits by counting cycles. The display is switched
 * on once the first frame is in its RAM. The steps are played animation_loops times (0:
 * forever), and then the last frame stays.
 *
 * Built with ANIMATION_COMPRESS=stream (glimtor_add_set's COMPRESS), the set is streams that
 * glimtor_unpack.h decodes as the bytes go out, with no frame buffer (14 bytes of state): step
 * 0's frame drawn whole once from animation_packed, then each step's changes
 * (animation_changes, from the step before, step 0's from the last step, for the loop) sent
 * where they go, the display's address moved to each change that does not follow the one
 * before on its page. If a transfer fails or a stream is damaged, the display no longer holds
 * what the next changes start from: the steps are skipped until step 0, drawn whole again.
 *
 * The TWI transfers are those of examples/ssd1306: a transfer stops at the first status that
 * says it failed (no acknowledge for the address, 0x20, or for a byte, 0x30; arbitration lost,
 * 0x38; a start that did not happen) and any other status counts as acknowledged. A frame that
 * could not be sent is left: the next step sends its own. */
#ifndef F_CPU
#define F_CPU 16000000UL
#endif

#include <stddef.h>
#include <stdint.h>

#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/pgmspace.h>
#include <avr/sleep.h>
#include <util/atomic.h>
#include <util/twi.h>

#include "animation.h"

#if animation_width != 128 || animation_height != 64
#error "the animation is not 128 x 64"
#endif
#ifndef animation_step_count
#error "the set has no steps: make it of an animated GIF, or give glimtor_add_set a DELAY"
#endif

#define OLED_ADDRESS 0x3C
#define OLED_SCL_HZ 400000UL
#if F_CPU >= 16 * OLED_SCL_HZ
#define OLED_TWBR ((F_CPU / OLED_SCL_HZ - 16) / 2)
#else
#define OLED_TWBR 0 /* as fast as this clock allows: F_CPU / 16 */
#endif
#define OLED_CONTROL_COMMANDS 0x00
#define OLED_CONTROL_DATA 0x40
#define OLED_INIT_TRIES 3
#define OLED_POWER_UP_MS 50 /* until the module's reset circuit has let the controller go */
#define TICK_CYCLES ((F_CPU + 500) / 1000) /* timer 1 runs at F_CPU: one tick a millisecond */

enum { WIDTH = 128, PAGES = 8 };

/* The power-up sequence of the common 128 x 64 modules (internal charge pump), with the
 * display left off until its RAM holds the first frame. */
static const unsigned char oled_init[] PROGMEM = {
    0xAE,       /* display off */
    0xD5, 0x80, /* clock divide ratio and oscillator frequency: the reset value */
    0xA8, 0x3F, /* multiplex ratio: 64 rows */
    0xD3, 0x00, /* no display offset */
    0x40,       /* start line 0 */
    0xE3,       /* no operation: some simulated SSD1306s take the byte after 0x40 as its own */
    0x8D, 0x14, /* charge pump on */
    0x20, 0x00, /* horizontal addressing: the column wraps into the next page */
    0xA1,       /* column 127 on SEG0, with the next line: the picture upright on most modules */
    0xC8,       /* COM scan from COM63 */
    0xDA, 0x12, /* COM pins: alternative configuration, as 64-row panels are wired */
    0x81, 0xCF, /* contrast */
    0xD9, 0xF1, /* pre-charge period */
    0xDB, 0x40, /* VCOMH deselect level */
    0xA4,       /* show the RAM */
    0xA6,       /* normal, not inverted */
};
/* Sent before every frame: the next data byte goes to column 0 of page 0. */
static const unsigned char oled_window[] PROGMEM = {
    0x21, 0x00, 0x7F, /* columns 0-127 */
    0x22, 0x00, 0x07, /* pages 0-7 */
};
static const unsigned char oled_on[] PROGMEM = {0xAF};

/* The steps' arrays have the smallest type that holds their values; each is read as its type. */
#define FLASH_READ(array, i)                                                                       \
    (sizeof(array)[0] == 1   ? pgm_read_byte(&(array)[i])                                          \
     : sizeof(array)[0] == 2 ? pgm_read_word(&(array)[i])                                          \
                             : pgm_read_dword(&(array)[i]))

/* Waits for the TWI to finish its step and gives the status. */
static unsigned char twi_step(unsigned char control) {
    TWCR = control | 1 << TWINT | 1 << TWEN;
    while (!(TWCR & 1 << TWINT)) {
    }
    return TW_STATUS;
}

static int twi_failed(unsigned char status) {
    return status == TW_MT_SLA_NACK || status == TW_MT_DATA_NACK || status == TW_MT_ARB_LOST;
}

static void twi_stop(void) {
    TWCR = 1 << TWINT | 1 << TWEN | 1 << TWSTO;
    while (TWCR & 1 << TWSTO) {
    }
}

/* One byte of a transfer; 1 if it was acknowledged. */
static int twi_write(unsigned char byte) {
    TWDR = byte;
    return !twi_failed(twi_step(0));
}

/* The start of a transfer: the address, then the control byte. 1 if acknowledged. */
static int oled_start(unsigned char control) {
    unsigned char status = twi_step(1 << TWSTA);
    return (status == TW_START || status == TW_REP_START) &&
           twi_write(OLED_ADDRESS << 1 | TW_WRITE) && twi_write(control);
}

/* One transfer of count bytes from flash. 1 if it was acknowledged to the end. */
static int oled_send(unsigned char control, const unsigned char *bytes, unsigned char count) {
    int ok = oled_start(control);
    for (unsigned char i = 0; ok && i < count; ++i)
        ok = twi_write(pgm_read_byte(&bytes[i]));
    twi_stop();
    return ok;
}

#ifdef animation_changes_bytes
static struct glimtor_unpack unpack;
#define FRAME_BYTE(frame, at) glimtor_unpack_next(&unpack) /* the bytes come in order */
#else
#define FRAME_BYTE(frame, at) pgm_read_byte(&(frame)[at])
#endif

/* One frame, whole: from animation_frames, or from the stream begun. 1 if it was acknowledged
 * to the end. */
static int oled_frame(const unsigned char *frame) {
    (void)frame;
    if (!oled_send(OLED_CONTROL_COMMANDS, oled_window, sizeof oled_window)) return 0;
    for (unsigned char page = 0; page < PAGES; ++page) {
        int ok = oled_start(OLED_CONTROL_DATA);
        for (unsigned char x = 0; ok && x < WIDTH; ++x)
            ok = twi_write(FRAME_BYTE(frame, page * WIDTH + x));
        twi_stop();
        if (!ok) return 0;
    }
    return 1;
}

#ifdef animation_changes_bytes
/* The display's address at column x of page p, the columns and pages from there to the last
 * (the column wraps to x on the next page: each page's change moves it again). */
static int oled_move(unsigned char x, unsigned char page) {
    int ok = oled_start(OLED_CONTROL_COMMANDS) && twi_write(0x21) && twi_write(x) &&
             twi_write(WIDTH - 1) && twi_write(0x22) && twi_write(page) && twi_write(PAGES - 1);
    twi_stop();
    return ok;
}

/* Step i's changes, each where it goes. 1 if they were all acknowledged and whole. */
static int oled_changes(unsigned long step) {
    const uint32_t from = FLASH_READ(animation_step_at, step);
    uint32_t offset, count, at = UINT32_MAX; /* where the display's address is */
    int ok = 1, open = 0;
    glimtor_unpack_begin(&unpack, animation_changes + from,
                         FLASH_READ(animation_step_at, step + 1) - from);
    while (ok && glimtor_unpack_change(&unpack, &offset, &count)) {
        if (offset != at || offset % WIDTH == 0) { /* a new place, or a new page */
            if (open) twi_stop();
            ok = oled_move(offset % WIDTH, offset / WIDTH) && oled_start(OLED_CONTROL_DATA);
            open = 1;
        }
        for (at = offset + count; ok && count--;)
            ok = twi_write(glimtor_unpack_next(&unpack));
    }
    if (open) twi_stop();
    return ok && !glimtor_unpack_failed(&unpack);
}

static uint8_t in_step; /* the display holds the frame of the step before */

/* Step 0's frame whole from its stream when the display holds nothing to change, otherwise
 * the step's changes. 1 if the display then holds the step's frame. */
static int oled_step(unsigned long step) {
    if (in_step) return in_step = oled_changes(step);
    if (step != 0) return 0;
    const uint16_t frame = FLASH_READ(animation_step_frame, 0);
    const uint32_t from = FLASH_READ(animation_frame_at, frame);
    glimtor_unpack_begin(&unpack, animation_packed + from,
                         FLASH_READ(animation_frame_at, frame + 1) - from);
    return in_step = oled_frame(NULL) && !glimtor_unpack_failed(&unpack); /* from the stream */
}
#else
/* The step's frame, whole. 1 if it was acknowledged to the end. */
static int oled_step(unsigned long step) {
    const uint16_t frame = FLASH_READ(animation_step_frame, step);
    return oled_frame(animation_frames[frame]);
}
#endif

static volatile uint32_t step_left; /* milliseconds of the step still to come */
static volatile uint8_t step_over;

ISR(TIMER1_COMPA_vect) {
    if (step_left && --step_left == 0) step_over = 1;
}

static void timer_start(void) {
    TCCR1A = 0;
    TCCR1B = 1 << WGM12 | 1 << CS10; /* cleared on OCR1A, counting at F_CPU */
    OCR1A = TICK_CYCLES - 1;
    TCNT1 = 0; /* the first tick a whole millisecond from now */
    TIMSK1 = 1 << OCIE1A;
}

/* A step of ms milliseconds, counted from the last tick. */
static void step_begin(uint32_t ms) {
    ATOMIC_BLOCK(ATOMIC_RESTORESTATE) {
        step_left = ms;
        step_over = 0;
    }
}

/* Sleeps until the step is over. The sleep instruction runs before any interrupt that sei
 * lets in, so the tick that ends the step cannot come between the test and the sleep. */
static void step_wait(void) {
    set_sleep_mode(SLEEP_MODE_IDLE);
    cli();
    while (!step_over) {
        sleep_enable();
        sei();
        sleep_cpu();
        sleep_disable();
        cli();
    }
    sei();
}

static void play(void) {
    const unsigned long loops = animation_loops;
    int on = 0;
    for (unsigned long loop = 0; loops == 0 || loop < loops; ++loop)
        for (unsigned long step = 0; step < animation_step_count; ++step) {
            step_begin(FLASH_READ(animation_step_ms, step));
            if (oled_step(step) && !on)
                on = oled_send(OLED_CONTROL_COMMANDS, oled_on, sizeof oled_on);
            step_wait();
        }
}

int main(void) {
    TWSR = 0; /* prescaler 1 */
    TWBR = OLED_TWBR;
    timer_start();
    sei();
    step_begin(OLED_POWER_UP_MS);
    step_wait();
    for (int tries = 0; tries < OLED_INIT_TRIES; ++tries)
        if (oled_send(OLED_CONTROL_COMMANDS, oled_init, sizeof oled_init)) {
            play();
            break;
        }
    TIMSK1 = 0; /* nothing left to time */
    for (;;) {
    }
}
