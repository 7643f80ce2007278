// avr_sizes.hpp - what a firmware takes, as avr-size and avr-nm give it: its sections' bytes
// (flash is text and data, RAM data and bss) and the bytes of one of its symbols.
//
//     const AvrSizes size = avr_sizes(elf);
//     EXPECT_LT(size.ram(), 64u);
//     const unsigned long picture = symbol_bytes(elf, "splash");
#pragma once

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "run_program.hpp"
#include "suite.hpp"

struct AvrSizes {
    unsigned long text = 0, data = 0, bss = 0;
    unsigned long flash() const { return text + data; }
    unsigned long ram() const { return data + bss; }
};

// All 0, and the test failed, where avr-size gives no sizes.
inline AvrSizes avr_sizes(const std::string &elf) {
    const auto size = must({find_program("avr-size"), elf}).out;
    std::smatch m;
    if (!std::regex_search(size, m, std::regex(R"(\n\s*(\d+)\s+(\d+)\s+(\d+))"))) {
        ADD_FAILURE() << "no sizes in\n" << size;
        return {};
    }
    return {std::stoul(m[1]), std::stoul(m[2]), std::stoul(m[3])};
}

// 0, and the test failed, where the firmware has no such symbol.
inline unsigned long symbol_bytes(const std::string &elf, const std::string &name) {
    const auto nm = must({find_program("avr-nm"), "-S", elf}).out;
    std::smatch m;
    if (!std::regex_search(nm, m, std::regex("[0-9a-f]+ ([0-9a-f]+) [A-Za-z] " + name + "\n"))) {
        ADD_FAILURE() << "no " << name << " in\n" << nm;
        return 0;
    }
    return std::stoul(m[1], nullptr, 16);
}
