/* sim_two_controller.c - runs an ATmega328P firmware in simavr at 16 MHz (or the clock --mhz
 * gives, 1-32) against a model of a 128 x 64 module with two 64-column controllers, and prints
 * what the module shows.
 *
 *     sim-two-controller [--cs-active-low] [--mhz <MHz>] <firmware.elf>
 *
 * The module is wired as examples/firmware/avr_main.c wires it: data D0-D7 on PORTD; CS1 PB0,
 * CS2 PB1, D/I PB2, E PB3, R/W PB4 on PORTB. A controller is selected by a high CS pin, or by
 * a low one with --cs-active-low.
 *
 * Each controller has 8 pages x 64 columns of display RAM, a page and a column register (the
 * column counts up after each data byte and wraps), a start line and a display on/off flag. A
 * write is latched as E falls; the controller is then busy for 12 us and drops any write that
 * arrives meanwhile. A status read (D/I low, R/W high) gives the busy flag in bit 7 and
 * display off in bit 5, on the bus from 320 ns after E rises; the firmware may read it two
 * cycles later (the port's input synchronizer).
 *
 * Every bus cycle is checked against the module's minimum times: E high and E low 450 ns, E
 * cycle 1000 ns, CS, D/I and R/W settled 140 ns before E rises and unchanged while it is high,
 * data settled 200 ns before E falls. Times are taken after each instruction, so they are
 * whole clock cycles (62.5 ns at 16 MHz).
 *
 * The run ends when the firmware reaches its final loop (a jump to itself, or sleep with
 * interrupts off), or fails after one simulated second. Standard output gets the screen, 64
 * lines of 128 characters, '#' for a dark pixel and '.' for a light one; standard error the
 * measured bus timing and every fault, with what it was and when. Status 0 when there was no
 * fault, 1 otherwise, 2 for a wrong command line. */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <avr_ioport.h>
#include <sim_io.h>

#include "sim_run.h"

enum { PAGES = 8, COLUMNS = 64, ROWS = PAGES * 8, CHIPS = 2 };

/* The ATmega328P's port registers in data space. */
enum { PIND = 0x29, DDRD = 0x2A, PORTD = 0x2B, PORTB = 0x25, DDRB = 0x24 };
enum { PIND_IO = PIND - 0x20 };
enum { CS1 = 1 << 0, CS2 = 1 << 1, DI = 1 << 2, E = 1 << 3, RW = 1 << 4 };
enum { ADDRESS_LINES = CS1 | CS2 | DI | RW };

/* The module's minimum times, in nanoseconds, and its controllers' behaviour. */
enum { E_HIGH_NS = 450, E_LOW_NS = 450, E_CYCLE_NS = 1000, ADDR_SETUP_NS = 140 };
enum { DATA_SETUP_NS = 200, READ_DELAY_NS = 320, BUSY_NS = 12000 };
enum { STATUS_BUSY = 0x80, STATUS_OFF = 0x20 };
/* A port's input synchronizer shows a pin's level up to 1.5 cycles late, so a read counts from
 * two cycles after the level changed. */
enum { SYNC_CYCLES = 2 };
enum { FAULTS_SHOWN = 20 };

struct controller {
    uint8_t ram[PAGES][COLUMNS];
    uint8_t page, column, start_line, on;
    uint64_t busy_until, last_write;
    unsigned long writes;
};

static struct controller chip[CHIPS];
static avr_t *avr;
static int cs_active_low;
static unsigned long faults;

/* The last change of each group of lines, in cycles, and what was measured. */
static uint64_t address_changed, data_changed, e_rose, e_fell, last_write;
static int e_seen;
static uint64_t min_e_high = UINT64_MAX, min_e_low = UINT64_MAX, min_e_cycle = UINT64_MAX;
static uint64_t min_addr_setup = UINT64_MAX, min_data_setup = UINT64_MAX;
static uint64_t min_write_gap = UINT64_MAX, min_chip_write_gap = UINT64_MAX;
static unsigned long writes, status_reads;
/* When the module puts the status on the bus: 0 when it does not, UINT64_MAX once it does. */
static uint64_t drive_at;
static uint8_t port_b, port_d, ddr_d; /* the lines after the last instruction */

static void fault(const char *what, ...) __attribute__((format(printf, 1, 2)));

static void fault(const char *what, ...) {
    if (++faults > FAULTS_SHOWN) return;
    fprintf(stderr, "fault at %.4f us: ", sim_ns(avr->cycle) / 1000);
    va_list args;
    va_start(args, what);
    vfprintf(stderr, what, args);
    va_end(args);
    fputc('\n', stderr);
}

static uint64_t cycles_of_ns(unsigned nanoseconds) {
    return (nanoseconds * (uint64_t)sim_hz + 999999999u) / 1000000000u;
}

static void keep_min(uint64_t *min, uint64_t value) {
    if (value < *min) *min = value;
}

/* The controllers a CS pattern selects, as a bit mask of chip 0 and chip 1. */
static unsigned selected(uint8_t lines) {
    const uint8_t active = cs_active_low ? (uint8_t)~lines : lines;
    return (active & CS1 ? 1u : 0u) | (active & CS2 ? 2u : 0u);
}

static void put_on_bus(uint8_t value) {
    for (int bit = 0; bit < 8; ++bit)
        avr_raise_irq(avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ('D'), bit), value >> bit & 1);
}

static void execute(int n, uint8_t lines, uint8_t value) {
    struct controller *c = &chip[n];
    if (c->writes++) keep_min(&min_chip_write_gap, avr->cycle - c->last_write);
    c->last_write = avr->cycle;
    if (avr->cycle < c->busy_until) {
        fault("%s 0x%02x to controller %d dropped: busy for %.1f ns more",
              lines & DI ? "data" : "instruction", value, n + 1,
              sim_ns(c->busy_until - avr->cycle));
        return;
    }
    c->busy_until = avr->cycle + cycles_of_ns(BUSY_NS);
    if (lines & DI) {
        c->ram[c->page][c->column] = value;
        c->column = (uint8_t)((c->column + 1) % COLUMNS);
    } else if ((value & 0xFE) == 0x3E) {
        c->on = value & 1;
    } else if ((value & 0xC0) == 0x40) {
        c->column = value & 0x3F;
    } else if ((value & 0xF8) == 0xB8) {
        c->page = value & 0x07;
    } else if ((value & 0xC0) == 0xC0) {
        c->start_line = value & 0x3F;
    } else {
        fault("instruction 0x%02x to controller %d is not one the module knows", value, n + 1);
    }
}

static void e_rises(uint8_t lines) {
    if (e_seen) {
        keep_min(&min_e_low, avr->cycle - e_fell);
        keep_min(&min_e_cycle, avr->cycle - e_rose);
        if (avr->cycle - e_fell < cycles_of_ns(E_LOW_NS))
            fault("E low for %.1f ns, %d ns is the least", sim_ns(avr->cycle - e_fell), E_LOW_NS);
        if (avr->cycle - e_rose < cycles_of_ns(E_CYCLE_NS))
            fault("E cycle of %.1f ns, %d ns is the least", sim_ns(avr->cycle - e_rose),
                  E_CYCLE_NS);
    }
    keep_min(&min_addr_setup, avr->cycle - address_changed);
    if (avr->cycle - address_changed < cycles_of_ns(ADDR_SETUP_NS))
        fault("CS, D/I or R/W changed %.1f ns before E rose, %d ns is the least",
              sim_ns(avr->cycle - address_changed), ADDR_SETUP_NS);
    e_rose = avr->cycle;
    e_seen = 1;
    const unsigned chips = selected(lines);
    if (lines & RW && chips) {
        if (chips == 3) fault("a read with both controllers selected: they fight over the bus");
        if (lines & DI) fault("display data read: not modelled");
        drive_at = avr->cycle + cycles_of_ns(READ_DELAY_NS);
        put_on_bus(0xFF); /* not yet valid: reads as busy */
        ++status_reads;
    }
}

static void e_falls(uint8_t lines) {
    const uint64_t high = avr->cycle - e_rose;
    keep_min(&min_e_high, high);
    if (high < cycles_of_ns(E_HIGH_NS))
        fault("E high for %.1f ns, %d ns is the least", sim_ns(high), E_HIGH_NS);
    e_fell = avr->cycle;
    drive_at = 0;
    const unsigned chips = selected(lines);
    if (lines & RW || !chips) return;
    const uint8_t ddr = avr->data[DDRD], value = avr->data[PORTD];
    if (ddr != 0xFF) fault("write with data lines 0x%02x not driven", (unsigned)(~ddr & 0xFF));
    keep_min(&min_data_setup, avr->cycle - data_changed);
    if (avr->cycle - data_changed < cycles_of_ns(DATA_SETUP_NS))
        fault("data changed %.1f ns before E fell, %d ns is the least",
              sim_ns(avr->cycle - data_changed), DATA_SETUP_NS);
    if (writes) keep_min(&min_write_gap, avr->cycle - last_write);
    last_write = avr->cycle;
    ++writes;
    for (int n = 0; n < CHIPS; ++n)
        if (chips >> n & 1) execute(n, lines, value);
}

/* A read of PIND by in, sbic, sbis or lds (the ways a compiler reads a port). */
static int reads_data_pins(void) {
    const uint16_t op = (uint16_t)(avr->flash[avr->pc] | avr->flash[avr->pc + 1] << 8);
    if ((op & 0xF800) == 0xB000) return (((op >> 5) & 0x30) | (op & 0x0F)) == PIND_IO;
    if ((op & 0xFD00) == 0x9900) return ((op >> 3) & 0x1F) == PIND_IO;
    if ((op & 0xFE0F) == 0x9000)
        return (avr->flash[avr->pc + 2] | avr->flash[avr->pc + 3] << 8) == PIND;
    return 0;
}

/* Watches the lines after every instruction. */
static void watch(avr_t *sim) {
    (void)sim; /* the same as avr */
    const uint8_t b = avr->data[PORTB] & avr->data[DDRB], d = avr->data[PORTD];
    const uint8_t dd = avr->data[DDRD];
    const uint8_t changed = b ^ port_b;
    if (changed & ADDRESS_LINES) {
        if (port_b & E) fault("CS, D/I or R/W changed while E was high");
        address_changed = avr->cycle;
    }
    if (d != port_d || dd != ddr_d) data_changed = avr->cycle;
    if (changed & E) {
        if (b & E)
            e_rises(b);
        else
            e_falls(b);
    }
    if (drive_at && avr->cycle >= drive_at) {
        const unsigned chips = selected(b);
        const struct controller *c = &chip[chips & 1 ? 0 : 1];
        put_on_bus((avr->cycle < c->busy_until ? STATUS_BUSY : 0) | (c->on ? 0 : STATUS_OFF));
        drive_at = UINT64_MAX; /* driving until E falls */
    }
    if (b & E && b & RW && selected(b) && dd)
        fault("data lines 0x%02x driven by the firmware during a read", dd);
    if (drive_at && drive_at != UINT64_MAX && avr->cycle < drive_at + SYNC_CYCLES &&
        reads_data_pins())
        fault("status read %.1f ns after E rose, before the module drives it (%d ns) and the "
              "port's synchronizer passes it on (%d cycles)",
              sim_ns(avr->cycle - e_rose), READ_DELAY_NS, SYNC_CYCLES);
    port_b = b;
    port_d = d;
    ddr_d = dd;
}

static void usage(void) {
    fprintf(stderr, "usage: sim-two-controller [--cs-active-low] [--mhz <MHz>] <firmware.elf>\n");
}

int main(int argc, char **argv) {
    int arg = 1, mhz = 0;
    for (;;) {
        if (arg < argc && strcmp(argv[arg], "--cs-active-low") == 0) {
            cs_active_low = 1;
            ++arg;
        } else if ((mhz = sim_mhz_option(argc, argv, &arg)) <= 0) {
            break;
        }
    }
    if (mhz < 0 || arg != argc - 1) {
        usage();
        return 2;
    }
    avr = sim_load("sim-two-controller", argv[arg]);
    if (!avr) return 1;
    const enum sim_end end = sim_run(avr, watch);
    if (end == SIM_CRASHED) fault("the firmware crashed");
    if (end == SIM_TIMED_OUT) fault("no final loop reached in 1 s");
    for (int n = 0; n < CHIPS; ++n)
        if (!chip[n].on) fault("controller %d: display off", n + 1);

    for (int y = 0; y < ROWS; ++y) {
        for (int x = 0; x < CHIPS * COLUMNS; ++x) {
            const struct controller *c = &chip[x / COLUMNS];
            const int line = (y + c->start_line) % ROWS;
            putchar(c->on && c->ram[line / 8][x % COLUMNS] >> (line % 8) & 1 ? '#' : '.');
        }
        putchar('\n');
    }
    /* The screen whole before the summary, when both go to one log. */
    fflush(stdout);
    fprintf(stderr, "writes: %lu, status reads: %lu, last write at %.1f us\n", writes, status_reads,
            sim_ns(last_write) / 1000);
    fprintf(stderr,
            "least E high: %.1f ns, E low: %.1f ns, E cycle: %.1f ns, address setup: %.1f ns, "
            "data setup: %.1f ns\n",
            sim_ns(min_e_high), sim_ns(min_e_low), sim_ns(min_e_cycle), sim_ns(min_addr_setup),
            sim_ns(min_data_setup));
    fprintf(stderr, "least gap between writes: %.1f ns, to one controller: %.1f ns\n",
            sim_ns(min_write_gap), sim_ns(min_chip_write_gap));
    if (faults > FAULTS_SHOWN) fprintf(stderr, "%lu faults in all\n", faults);
    return faults ? 1 : 0;
}
