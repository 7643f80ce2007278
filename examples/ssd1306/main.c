/* main.c - an ATmega328P shows a 128 x 64 picture on an SSD1306 OLED over I2C (TWI, address
 * 0x3C, 400 kHz): the usual initialisation, then the picture's 1024 bytes from flash, in the
 * order glimtor's pages layout writes them (byte p * 128 + x is column x of page p, bit 0 the
 * page's top row), so they go to the display RAM as they are.
 *
 * TWI status: a transfer stops at the first status that says it failed (no acknowledge for the
 * address, 0x20, or for a byte, 0x30; arbitration lost, 0x38; a start that did not happen)
 * and any other status counts as acknowledged. A real SSD1306 answers SLA+W with 0x18; some
 * simulators report 0x28 there, and the same firmware works on both. A failed load is tried
 * again, a few times.
 *
 * Every data transfer carries one page, 128 bytes after the 0x40 control byte, and command
 * transfers use the control byte 0x00 alone: no continuation (Co) bit is needed.
 *
 * Built with SPLASH_COMPRESS=stream (glimtor_add_image's COMPRESS), the picture is a stream
 * that glimtor_unpack.h decodes as the bytes go out, page by page: no frame buffer, 14 bytes
 * of state. A damaged stream leaves the display off. With SPLASH_COMPRESS=window the stream is
 * smaller and the decoder keeps a window of the last 256 bytes (275 bytes of state): the header
 * glimtor writes asks for it, and this file stays as it is. */
#ifndef F_CPU
#define F_CPU 16000000UL
#endif

#include <avr/io.h>
#include <avr/pgmspace.h>
#include <util/delay.h>
#include <util/twi.h>

#include "splash.h"

#if splash_width != 128 || splash_height != 64
#error "the picture is not 128 x 64"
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
#define OLED_LOAD_TRIES 3
#define OLED_POWER_UP_MS 50 /* until the module's reset circuit has let the controller go */

enum { WIDTH = 128, PAGES = 8 };

/* The power-up sequence of the common 128 x 64 modules (internal charge pump), with the
 * display left off until its RAM holds the picture. */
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
    0x21, 0x00, 0x7F, /* columns 0-127 */
    0x22, 0x00, 0x07, /* pages 0-7 */
};
static const unsigned char oled_on[] PROGMEM = {0xAF};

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

#ifdef splash_packed_bytes
static struct glimtor_unpack unpack;
#define PICTURE_START() glimtor_unpack_begin(&unpack, splash, splash_packed_bytes)
#define PICTURE_BYTE(at) glimtor_unpack_next(&unpack) /* the bytes come in order */
#define PICTURE_DAMAGED() glimtor_unpack_failed(&unpack)
#else
#define PICTURE_START() ((void)0)
#define PICTURE_BYTE(at) pgm_read_byte(&splash[at])
#define PICTURE_DAMAGED() 0
#endif

static int oled_show(void) {
    if (!oled_send(OLED_CONTROL_COMMANDS, oled_init, sizeof oled_init)) return 0;
    PICTURE_START();
    for (unsigned char page = 0; page < PAGES; ++page) {
        int ok = oled_start(OLED_CONTROL_DATA);
        for (unsigned char x = 0; ok && x < WIDTH; ++x)
            ok = twi_write(PICTURE_BYTE(page * WIDTH + x));
        twi_stop();
        if (!ok) return 0;
    }
    if (PICTURE_DAMAGED()) return 0;
    return oled_send(OLED_CONTROL_COMMANDS, oled_on, sizeof oled_on);
}

int main(void) {
    _delay_ms(OLED_POWER_UP_MS);
    TWSR = 0; /* prescaler 1 */
    TWBR = OLED_TWBR;
    for (int tries = 0; tries < OLED_LOAD_TRIES && !oled_show(); ++tries) {
    }
    for (;;) {
    }
}
