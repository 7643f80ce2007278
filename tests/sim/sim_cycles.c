/* sim_cycles.c - runs an ATmega328P firmware (or one of another part that --mcu names) in simavr
 * and prints, for every value it writes
 * to GPIOR0 (a phase mark), the cycle count, the lowest stack pointer since the mark before and
 * the time, and every byte written to GPIOR1 (a result): what the cost tests measure.
 *
 *     sim-cycles [--mhz <MHz>] [--mcu atmega328p|atmega2560|attiny85] <firmware.elf>
 *     mark 1 cycle 123 stack 2298 ns 7688
 *     result 13
 *
 * Exit status 0 once the firmware reaches its final loop, 1 otherwise. */
#include "sim_run.h"

#include <sim_io.h>

/* Where each part's GPIOR0 and GPIOR1 are in its data space. */
static const struct part {
    const char *name;
    avr_io_addr_t mark, result;
} parts[] = {{"atmega328p", 0x3E, 0x4A}, {"atmega2560", 0x3E, 0x4A}, {"attiny85", 0x31, 0x32}};

static const struct part *part_named(const char *name) {
    for (size_t i = 0; i < sizeof parts / sizeof parts[0]; ++i)
        if (strcmp(parts[i].name, name) == 0) return &parts[i];
    return NULL;
}

static uint16_t lowest_sp = 0xFFFF;

static uint16_t stack_pointer(avr_t *avr) {
    return (uint16_t)(avr->data[R_SPL] | avr->data[R_SPH] << 8);
}

static void on_mark(avr_t *avr, avr_io_addr_t addr, uint8_t v, void *param) {
    (void)addr;
    (void)param;
    printf("mark %u cycle %llu stack %u ns %.0f\n", v, (unsigned long long)avr->cycle, lowest_sp,
           sim_ns(avr->cycle));
    lowest_sp = stack_pointer(avr);
}

static void on_result(avr_t *avr, avr_io_addr_t addr, uint8_t v, void *param) {
    (void)avr;
    (void)addr;
    (void)param;
    printf("result %u\n", v);
}

static void watch(avr_t *avr) {
    const uint16_t sp = stack_pointer(avr);
    if (sp < lowest_sp) lowest_sp = sp;
}

int main(int argc, char **argv) {
    int arg = 1;
    const struct part *part = &parts[0];
    const int mhz = sim_mhz_option(argc, argv, &arg);
    if (mhz >= 0 && arg + 1 < argc && strcmp(argv[arg], "--mcu") == 0) {
        part = part_named(argv[arg + 1]);
        arg += 2;
    }
    if (mhz < 0 || !part || arg + 1 != argc) {
        fprintf(stderr, "usage: sim-cycles [--mhz <MHz>] [--mcu atmega328p|atmega2560|attiny85] "
                        "<firmware.elf>\n");
        return 2;
    }
    sim_mcu = part->name;
    avr_t *avr = sim_load("sim-cycles", argv[arg]);
    if (!avr) return 1;
    avr_register_io_write(avr, part->mark, on_mark, NULL);
    avr_register_io_write(avr, part->result, on_result, NULL);
    const enum sim_end end = sim_run(avr, watch);
    if (end != SIM_FINAL_LOOP) {
        fprintf(stderr, "sim-cycles: the firmware %s\n",
                end == SIM_CRASHED ? "crashed" : "did not finish within a second");
        return 1;
    }
    return 0;
}
