/* sim_run.h - what the simulator harnesses share: an ATmega328P (or the part sim_mcu names) at
 * 16 MHz (or the clock of --mhz) with a firmware loaded from its ELF file, run one instruction at a
 * time until it reaches its final loop, for at most one simulated second (or the time a harness
 * sets).
 *
 * simavr's messages go to standard error, so standard output holds only what a harness
 * prints. */
#pragma once

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <sim_avr.h>
#include <sim_elf.h>

#define SIM_DEFAULT_HZ 16000000u
#define SIM_MAX_MHZ 32.0
static uint32_t sim_hz = SIM_DEFAULT_HZ;
static uint32_t sim_limit_ms = 1000;
static const char *sim_mcu = "atmega328p";

enum sim_end { SIM_FINAL_LOOP, SIM_CRASHED, SIM_TIMED_OUT };

static void sim_logger(avr_t *avr, const int level, const char *format, va_list args) {
    (void)avr;
    if (level <= LOG_WARNING) vfprintf(stderr, format, args);
}

/* Kept for the whole run: simavr allocates them and the process ends with them. */
static elf_firmware_t sim_firmware;
static avr_t *sim_avr;

/* simavr waits out a sleeping firmware's time in real time; here simulated time runs as fast
 * as it can. */
static void sim_no_sleep(avr_t *avr, avr_cycle_count_t cycles) {
    (void)avr, (void)cycles;
}

/* The microcontroller with the firmware in its flash, or NULL after a message. */
static avr_t *sim_load(const char *program, const char *elf_path) {
    avr_global_logger_set(sim_logger);
    if (elf_read_firmware(elf_path, &sim_firmware) != 0) {
        fprintf(stderr, "%s: %s: not an AVR ELF file\n", program, elf_path);
        return NULL;
    }
    avr_t *avr = sim_avr = avr_make_mcu_by_name(sim_mcu);
    if (!avr || avr_init(avr) != 0) {
        fprintf(stderr, "%s: simavr has no %s\n", program, sim_mcu);
        return NULL;
    }
    avr->log = LOG_WARNING;
    avr_load_firmware(avr, &sim_firmware);
    avr->frequency = sim_hz;
    avr->sleep = sim_no_sleep;
    return avr;
}

/* Reads "--mhz <MHz>" (1-32, 7.3728 for instance) at argv[*arg] into sim_hz and steps past
 * it: 0 if it is not there, -1 if its value is wrong. */
static int sim_mhz_option(int argc, char **argv, int *arg) {
    if (*arg >= argc || strcmp(argv[*arg], "--mhz") != 0) return 0;
    if (*arg + 1 >= argc) return -1;
    char *end;
    const double mhz = strtod(argv[*arg + 1], &end);
    if (*end || !(mhz >= 1 && mhz <= SIM_MAX_MHZ)) return -1;
    sim_hz = (uint32_t)(mhz * 1e6 + 0.5);
    *arg += 2;
    return 1;
}

/* Runs until the firmware jumps to itself or sleeps for good (interrupts off), calling
 * watch after every instruction, for at most sim_limit_ms. */
static enum sim_end sim_run(avr_t *avr, void (*watch)(avr_t *)) {
    const uint64_t limit = (uint64_t)sim_hz * sim_limit_ms / 1000;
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
    return (double)cycles * 1e9 / sim_hz;
}
