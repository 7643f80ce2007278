/* main.c - what a driver for a 128 x 64 module with two 64-column controllers does with the
 * arrays glimtor makes, run against a model of the module instead of the hardware: select a
 * controller, set a page (display line) 0-7, then write 64 data bytes, for both halves. The
 * model's screen is then printed, '#' for a dark pixel and '.' for a light one. */
#include <stdio.h>

#include "splash.h"

enum { PAGES = 8, COLUMNS = 64 };

/* One controller: its display RAM and the address counters a real one keeps. */
struct controller {
    unsigned char ram[PAGES][COLUMNS];
    int page;
    int column;
};

static struct controller chip[2];
static struct controller *selected = &chip[0];

static void lcd_select(int n) {
    selected = &chip[n - 1];
} /* chip select 1 or 2 */

static void lcd_set_page(int page) {
    selected->page = page & (PAGES - 1);
    selected->column = 0;
}

static void lcd_write_data(unsigned char byte) {
    selected->ram[selected->page][selected->column] = byte;
    selected->column = (selected->column + 1) % COLUMNS; /* the column counter wraps */
}

static void lcd_show(const unsigned char *left, const unsigned char *right) {
    for (int n = 1; n <= 2; ++n) {
        const unsigned char *half = n == 1 ? left : right;
        lcd_select(n);
        for (int page = 0; page < PAGES; ++page) {
            lcd_set_page(page);
            for (int x = 0; x < COLUMNS; ++x)
                lcd_write_data(half[page * COLUMNS + x]);
        }
    }
}

int main(void) {
    lcd_show(splash_left, splash_right);
    for (int y = 0; y < PAGES * 8; ++y) {
        for (int x = 0; x < 2 * COLUMNS; ++x) {
            const unsigned char byte = chip[x / COLUMNS].ram[y / 8][x % COLUMNS];
            putchar(byte >> (y % 8) & 1 ? '#' : '.');
        }
        putchar('\n');
    }
    return 0;
}
