/* avr_main.c - the same two-controller load as main.c, on an ATmega328P: the arrays stay in
 * flash (glimtor_add_image ... PROGMEM) and are read with pgm_read_byte(). Wiring: data bus on
 * PORTD; on PORTB, CS1 (PB0), CS2 (PB1), D/I (PB2, high for data), E (PB3). Timing is left to
 * the busy flag on real hardware; here a fixed pulse keeps the example short. */
#include <avr/io.h>
#include <avr/pgmspace.h>

#include "splash.h"

enum { PAGES = 8, COLUMNS = 64 };
enum { CS1 = 1 << PB0, CS2 = 1 << PB1, DI = 1 << PB2, E = 1 << PB3 };

static void lcd_write(unsigned char control, unsigned char value) {
    PORTB = control;
    PORTD = value;
    PORTB = control | E;
    __asm__ __volatile__("nop\n\tnop\n\tnop\n\tnop");
    PORTB = control;
}

static void lcd_show(const unsigned char *left, const unsigned char *right) {
    for (int n = 0; n < 2; ++n) {
        const unsigned char chip = n == 0 ? CS1 : CS2;
        const unsigned char *half = n == 0 ? left : right;
        for (int page = 0; page < PAGES; ++page) {
            lcd_write(chip, 0xB8 | page); /* set page */
            lcd_write(chip, 0x40);        /* column 0 */
            for (int x = 0; x < COLUMNS; ++x)
                lcd_write(chip | DI, pgm_read_byte(&half[page * COLUMNS + x]));
        }
    }
}

int main(void) {
    DDRB = CS1 | CS2 | DI | E;
    DDRD = 0xFF;
    lcd_write(CS1, 0x3F); /* display on */
    lcd_write(CS2, 0x3F);
    lcd_show(splash_left, splash_right);
    for (;;) {
    }
}
