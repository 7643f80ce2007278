/* avr_main.c - the same two-controller load as main.c, on an ATmega328P: the arrays stay in
 * flash (glimtor_add_image ... PROGMEM) and are read with pgm_read_byte().
 *
 * Bus timing follows the module's datasheet at any F_CPU: every wait below is a number of
 * nanoseconds turned into whole CPU cycles, rounded up, so a faster clock waits more cycles and
 * a slower one never less than the minimum. R/W is wired: before every write the driver reads
 * the selected controller's status and waits while its busy (or reset) bit is set, so it never
 * writes while a controller is busy, however slow the module's clock.
 *
 * The wiring and the chip-select polarity are the block of LCD_ names below: change them
 * there. */
#include <avr/io.h>
#include <avr/pgmspace.h>

#include "splash.h"

#ifndef F_CPU
#define F_CPU 16000000UL
#endif

/* Data bus D0-D7 on one whole port. */
#define LCD_DATA_PORT PORTD
#define LCD_DATA_DDR DDRD
#define LCD_DATA_PIN PIND
/* The control lines on another. */
#define LCD_CTRL_PORT PORTB
#define LCD_CTRL_DDR DDRB
#define LCD_CS1 PB0 /* controller 1: columns 0-63 */
#define LCD_CS2 PB1 /* controller 2: columns 64-127 */
#define LCD_DI PB2  /* D/I (RS): high for display data, low for an instruction or the status */
#define LCD_E PB3   /* enable: a write is latched as it falls */
#define LCD_RW PB4  /* R/W: high to read */
/* Modules differ: 1 when a high CS pin selects its controller, 0 when a low one does. */
#ifndef LCD_CS_ACTIVE
#define LCD_CS_ACTIVE 1
#endif

/* The module's minimum times, in nanoseconds. */
#define LCD_E_HIGH_NS 450     /* E high */
#define LCD_E_LOW_NS 450      /* E low */
#define LCD_E_CYCLE_NS 1000   /* from one rising E to the next */
#define LCD_ADDR_SETUP_NS 140 /* CS, D/I and R/W settled before E rises */
#define LCD_READ_DELAY_NS 320 /* the module drives the status at most this long after E rises */
/* The port's input synchronizer shows a pin's level up to 1.5 cycles late. */
#define LCD_SYNC_CYCLES 2

#define LCD_STATUS_BUSY 0x80
#define LCD_STATUS_RESET 0x10
#define LCD_DISPLAY_ON 0x3F
#define LCD_START_LINE 0xC0 /* | line */
#define LCD_SET_PAGE 0xB8   /* | page */
#define LCD_SET_COLUMN 0x40 /* | column */

enum { PAGES = 8, COLUMNS = 64 };

#define NS_TO_CYCLES(ns) (((unsigned long long)F_CPU * (ns) + 999999999ULL) / 1000000000ULL)
#define LCD_WAIT_NS(ns) __builtin_avr_delay_cycles(NS_TO_CYCLES(ns))
/* E high covers the data setup time (200 ns) and, on a read, the module's data delay. */
#define LCD_E_PULSE_NS (LCD_E_HIGH_NS > LCD_READ_DELAY_NS ? LCD_E_HIGH_NS : LCD_READ_DELAY_NS)
/* After E falls, wait so that the next rise keeps both the low time and the cycle time. */
#define LCD_E_REST_NS                                                                              \
    (LCD_E_CYCLE_NS - LCD_E_PULSE_NS > LCD_E_LOW_NS ? LCD_E_CYCLE_NS - LCD_E_PULSE_NS              \
                                                    : LCD_E_LOW_NS)

#define LCD_CS_MASK (1 << LCD_CS1 | 1 << LCD_CS2)
#define LCD_CONTROL_MASK (LCD_CS_MASK | 1 << LCD_DI | 1 << LCD_E | 1 << LCD_RW)

/* Sets CS, D/I and R/W for one bus cycle with E low. chip is LCD_CS1 or LCD_CS2. */
static void lcd_address(unsigned char chip, unsigned char di, unsigned char rw) {
    unsigned char lines = LCD_CTRL_PORT & ~LCD_CONTROL_MASK;
    lines |= LCD_CS_ACTIVE ? 1 << chip : LCD_CS_MASK & ~(1 << chip);
    if (di) lines |= 1 << LCD_DI;
    if (rw) lines |= 1 << LCD_RW;
    LCD_CTRL_PORT = lines;
    LCD_WAIT_NS(LCD_ADDR_SETUP_NS);
}

static void lcd_e_pulse(void) {
    LCD_CTRL_PORT |= 1 << LCD_E;
    LCD_WAIT_NS(LCD_E_PULSE_NS);
}

static void lcd_e_end(void) {
    LCD_CTRL_PORT &= ~(1 << LCD_E);
    LCD_WAIT_NS(LCD_E_REST_NS);
}

/* Reads the status until the controller is neither busy nor resetting. The data port is an
 * input only while R/W says the module may drive the bus. */
static void lcd_wait_ready(unsigned char chip) {
    LCD_DATA_DDR = 0x00;
    LCD_DATA_PORT = 0x00;
    lcd_address(chip, 0, 1);
    unsigned char status;
    do {
        lcd_e_pulse();
        __builtin_avr_delay_cycles(LCD_SYNC_CYCLES);
        status = LCD_DATA_PIN;
        lcd_e_end();
    } while (status & (LCD_STATUS_BUSY | LCD_STATUS_RESET));
    lcd_address(chip, 0, 0);
    LCD_DATA_DDR = 0xFF;
}

static void lcd_write(unsigned char chip, unsigned char di, unsigned char value) {
    lcd_wait_ready(chip);
    lcd_address(chip, di, 0);
    LCD_DATA_PORT = value;
    lcd_e_pulse();
    lcd_e_end();
}

static void lcd_show(const unsigned char *left, const unsigned char *right) {
    for (unsigned char n = 0; n < 2; ++n) {
        const unsigned char chip = n == 0 ? LCD_CS1 : LCD_CS2;
        const unsigned char *half = n == 0 ? left : right;
        lcd_write(chip, 0, LCD_START_LINE | 0);
        for (unsigned char page = 0; page < PAGES; ++page) {
            lcd_write(chip, 0, LCD_SET_PAGE | page);
            lcd_write(chip, 0, LCD_SET_COLUMN | 0);
            for (unsigned char x = 0; x < COLUMNS; ++x)
                lcd_write(chip, 1, pgm_read_byte(&half[page * COLUMNS + x]));
        }
        lcd_write(chip, 0, LCD_DISPLAY_ON);
    }
}

int main(void) {
    LCD_CTRL_PORT = (LCD_CTRL_PORT & ~LCD_CONTROL_MASK) | (LCD_CS_ACTIVE ? 0 : LCD_CS_MASK);
    LCD_CTRL_DDR |= LCD_CONTROL_MASK;
    lcd_show(splash_left, splash_right);
    for (;;) {
    }
}
