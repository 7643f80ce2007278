/* sim_ssd1306.c - runs an ATmega328P firmware in simavr at 16 MHz (or the clock --mhz gives,
 * 1-32) with simavr's own SSD1306 model on the TWI bus (address 0x3C), and prints the model's
 * display RAM.
 *
 *     sim-ssd1306 [--mhz <MHz>] [--record <ms>] <firmware.elf>
 *
 * The run ends when the firmware reaches its final loop (a jump to itself, or sleep with
 * interrupts off), or fails after one simulated second. Standard output gets the RAM as a
 * 128 x 64 screen, 64 lines of 128 characters, '#' for a set bit and '.' for a clear one, bit n
 * of page p's byte at column x being row 8p + n of column x; standard error whether the display
 * is on and inverted, and when the firmware reached its final loop. Status 0 when the display
 * is on at the end, 1 otherwise, 2 for a wrong command line.
 *
 * With --record (1 to 60000 ms of simulated time), for an animation: the run may also end at
 * that time, and standard output gets, instead of the screen, what happened as it happened, a
 * line each, times in nanoseconds from the start:
 *
 *     ram <ns> <page> <column> <byte>        a byte of the display RAM changed (hex byte)
 *     bus <start ns> <stop ns> <bytes>       a transfer on the bus, its address byte counted
 *     display <ns> on|off                    the display switched on or off
 *
 * The RAM is looked at after every instruction the firmware runs, so a change is seen when
 * the model has taken the byte. */
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <avr_twi.h>
#include <sim_irq.h>
#include <ssd1306_virt.h>

#include "sim_run.h"

enum { WIDTH = SSD1306_VIRT_COLUMNS, PAGES = SSD1306_VIRT_PAGES, ROWS = PAGES * 8 };
#define RECORD_MAX_MS 60000u

static ssd1306_t oled;

/* What --record has seen so far. */
static struct {
    uint8_t ram[PAGES][WIDTH];
    int on;
    uint64_t start; /* the transfer's start condition, in cycles */
    unsigned bytes; /* its bytes so far */
    int open;
} seen;

static void record_bus(struct avr_irq_t *irq, uint32_t value, void *param) {
    (void)irq, (void)param;
    avr_twi_msg_irq_t v = {.u.v = value};
    if (v.u.twi.msg & TWI_COND_START) {
        if (seen.open) /* a repeated start ends the transfer before it */
            printf("bus %.1f %.1f %u\n", sim_ns(seen.start), sim_ns(sim_avr->cycle), seen.bytes);
        seen.start = sim_avr->cycle;
        seen.bytes = 1; /* simavr's start carries the address */
        seen.open = 1;
    } else if (v.u.twi.msg & TWI_COND_WRITE) {
        ++seen.bytes;
    }
    if (v.u.twi.msg & TWI_COND_STOP && seen.open) {
        printf("bus %.1f %.1f %u\n", sim_ns(seen.start), sim_ns(sim_avr->cycle), seen.bytes);
        seen.open = 0;
    }
}

static void record_ram(avr_t *avr) {
    const int on = ssd1306_get_flag(&oled, SSD1306_FLAG_DISPLAY_ON);
    if (on != seen.on) printf("display %.1f %s\n", sim_ns(avr->cycle), on ? "on" : "off");
    seen.on = on;
    /* The model marks its RAM dirty as it takes a byte; only then is it compared. */
    if (!ssd1306_set_flag(&oled, SSD1306_FLAG_DIRTY, 0)) return;
    for (int page = 0; page < PAGES; ++page)
        for (int x = 0; x < WIDTH; ++x)
            if (oled.vram[page][x] != seen.ram[page][x]) {
                seen.ram[page][x] = oled.vram[page][x];
                printf("ram %.1f %d %d %02x\n", sim_ns(avr->cycle), page, x, seen.ram[page][x]);
            }
}

/* "--record <ms>" at argv[*arg] into sim_limit_ms: 0 if it is not there, -1 if its value is
 * wrong. */
static int record_option(int argc, char **argv, int *arg) {
    if (*arg >= argc || strcmp(argv[*arg], "--record") != 0) return 0;
    if (*arg + 1 >= argc) return -1;
    char *end;
    const unsigned long ms = strtoul(argv[*arg + 1], &end, 10);
    if (*end || argv[*arg + 1][0] < '1' || argv[*arg + 1][0] > '9' || ms > RECORD_MAX_MS) return -1;
    sim_limit_ms = (uint32_t)ms;
    *arg += 2;
    return 1;
}

int main(int argc, char **argv) {
    int arg = 1, record = 0, found;
    do {
        found = sim_mhz_option(argc, argv, &arg);
        if (!found && (found = record_option(argc, argv, &arg)) > 0) record = 1;
    } while (found > 0);
    if (found < 0 || arg != argc - 1) {
        fprintf(stderr, "usage: sim-ssd1306 [--mhz <MHz>] [--record <ms>] <firmware.elf>\n");
        return 2;
    }
    avr_t *avr = sim_load("sim-ssd1306", argv[arg]);
    if (!avr) return 1;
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
    if (record) {
        memcpy(seen.ram, oled.vram, sizeof seen.ram);
        ssd1306_set_flag(&oled, SSD1306_FLAG_DIRTY, 0);
        avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_TWI_GETIRQ(0), TWI_IRQ_OUTPUT),
                                record_bus, NULL);
    }

    const enum sim_end end = sim_run(avr, record ? record_ram : NULL);
    if (!record)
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
    else if (end == SIM_TIMED_OUT && record)
        fprintf(stderr, "recorded for %lu ms\n", (unsigned long)sim_limit_ms);
    else
        fprintf(stderr, "sim-ssd1306: %s\n",
                end == SIM_CRASHED ? "the firmware crashed" : "no final loop reached in 1 s");
    return (end == SIM_FINAL_LOOP || (end == SIM_TIMED_OUT && record)) && on ? 0 : 1;
}
