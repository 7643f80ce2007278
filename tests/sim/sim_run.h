/* sim_run.h - what the simulator harnesses share: an ATmega328P at 16 MHz with a firmware
 * loaded from its ELF file, run one instruction at a time until it reaches its final loop.
 *
 * simavr's messages go to standard error, so standard output holds only what a harness
 * prints. */
#pragma once

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <sim_avr.h>
#include <sim_elf.h>

enum { SIM_MHZ = 16, SIM_FREQUENCY = SIM_MHZ * 1000000 };

enum sim_end { SIM_FINAL_LOOP, SIM_CRASHED, SIM_TIMED_OUT };

static void sim_logger(avr_t *avr, const int level, const char *format, va_list args) {
    (void)avr;
    if (level <= LOG_WARNING) vfprintf(stderr, format, args);
}

/* Kept for the whole run: simavr allocates them and the process ends with them. */
static elf_firmware_t sim_firmware;
static avr_t *sim_avr;

/* The microcontroller with the firmware in its flash, or NULL after a message. */
static avr_t *sim_load(const char *program, const char *elf_path) {
    avr_global_logger_set(sim_logger);
    if (elf_read_firmware(elf_path, &sim_firmware) != 0) {
        fprintf(stderr, "%s: %s: not an AVR ELF file\n", program, elf_path);
        return NULL;
    }
    avr_t *avr = sim_avr = avr_make_mcu_by_name("atmega328p");
    if (!avr || avr_init(avr) != 0) {
        fprintf(stderr, "%s: simavr has no ATmega328P\n", program);
        return NULL;
    }
    avr->log = LOG_WARNING;
    avr_load_firmware(avr, &sim_firmware);
    avr->frequency = SIM_FREQUENCY;
    return avr;
}

/* Runs until the firmware jumps to itself or sleeps for good (interrupts off), calling
 * watch after every instruction; limit is in cycles. */
static enum sim_end sim_run(avr_t *avr, uint64_t limit, void (*watch)(avr_t *)) {
    while (avr->cycle < limit) {
        const avr_flashaddr_t pc = avr->pc;
        const int state = avr_run(avr);
        if (state == cpu_Crashed) return SIM_CRASHED;
        if (watch) watch(avr);
        if (state == cpu_Done || (state == cpu_Running && avr->pc == pc)) return SIM_FINAL_LOOP;
    }
    return SIM_TIMED_OUT;
}

static double sim_ns(uint64_t cycles) {
    return (double)cycles * 1000.0 / SIM_MHZ;
}
