/* sim_ssd1306.c - runs an ATmega328P firmware in simavr at 16 MHz (or the clock --mhz gives,
 * 1-32) with simavr's own SSD1306 model on the TWI bus (address 0x3C), and prints the model's
 * display RAM.
 *
 *     sim-ssd1306 [--mhz <MHz>] <firmware.elf>
 *
 * The run ends when the firmware reaches its final loop (a jump to itself, or sleep with
 * interrupts off), or fails after one simulated second. Standard output gets the RAM as a
 * 128 x 64 screen, 64 lines of 128 characters, '#' for a set bit and '.' for a clear one, bit n
 * of page p's byte at column x being row 8p + n of column x; standard error whether the display
 * is on and inverted, and when the firmware reached its final loop. Status 0 when the display
 * is on at the end, 1 otherwise, 2 for a wrong command line. */
#include <stdio.h>
#include <unistd.h>

#include <ssd1306_virt.h>

#include "sim_run.h"

enum { WIDTH = SSD1306_VIRT_COLUMNS, PAGES = SSD1306_VIRT_PAGES, ROWS = PAGES * 8 };

int main(int argc, char **argv) {
    int arg = 1;
    if (sim_mhz_option(argc, argv, &arg) < 0 || arg != argc - 1) {
        fprintf(stderr, "usage: sim-ssd1306 [--mhz <MHz>] <firmware.elf>\n");
        return 2;
    }
    avr_t *avr = sim_load("sim-ssd1306", argv[arg]);
    if (!avr) return 1;
    static ssd1306_t oled;
    /* The model prints its timing notes on standard output, which is the screen's. */
    fflush(stdout);
    const int screen = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    ssd1306_init(avr, &oled, WIDTH, ROWS);
    fflush(stdout);
    dup2(screen, STDOUT_FILENO);
    close(screen);
    /* Only the TWI lines matter; these pins are the model's SPI wiring, which stays unused. */
    ssd1306_wiring_t wiring = {
        .chip_select = {'B', 2}, .data_instruction = {'B', 1}, .reset = {'B', 0}};
    ssd1306_connect_twi(&oled, &wiring);

    const enum sim_end end = sim_run(avr, NULL);
    for (int y = 0; y < ROWS; ++y) {
        for (int x = 0; x < WIDTH; ++x)
            putchar(oled.vram[y / 8][x] >> (y % 8) & 1 ? '#' : '.');
        putchar('\n');
    }
    /* The screen whole before the summary, when both go to one log. */
    fflush(stdout);
    const int on = ssd1306_get_flag(&oled, SSD1306_FLAG_DISPLAY_ON);
    fprintf(stderr, "display %s%s\n", on ? "on" : "off",
            ssd1306_get_flag(&oled, SSD1306_FLAG_DISPLAY_INVERTED) ? ", inverted" : "");
    if (end == SIM_FINAL_LOOP)
        fprintf(stderr, "final loop at %.1f us\n", sim_ns(avr->cycle) / 1000);
    else
        fprintf(stderr, "sim-ssd1306: %s\n",
                end == SIM_CRASHED ? "the firmware crashed" : "no final loop reached in 1 s");
    return end == SIM_FINAL_LOOP && on ? 0 : 1;
}
