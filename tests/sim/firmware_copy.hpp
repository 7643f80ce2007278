// firmware_copy.hpp - an example firmware as the simulator tests build it: a copy of
// examples/<example> configured for the ATmega328P with glimtor's source tree and inputs of
// the test's own, built again for each main source the test gives it (a copy with a fault put
// in by text replacement, say).
//
//     FirmwareCopy firmware("ssd1306", "main.c", "oled_firmware", inputs);
//     const std::string elf = firmware.elf(replaced(firmware.original(), from, to), "faulty");
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_io.hpp"
#include "run_program.hpp"
#include "suite.hpp"

// text with `from` replaced by `to`; `from` must occur exactly once, so a copy never quietly
// stays the original.
inline std::string replaced(const std::string &text, const std::string &from,
                            const std::string &to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "not in the source: " << from;
    EXPECT_EQ(text.find(from, at + 1), std::string::npos) << "more than once: " << from;
    if (at == std::string::npos) return text;
    return text.substr(0, at) + to + text.substr(at + from.size());
}

class FirmwareCopy {
  public:
    // Writes the test's files into the scratch folder and gives the configure options that
    // name them.
    using Inputs = std::function<std::vector<std::string>(const std::filesystem::path &folder)>;

    FirmwareCopy(const std::string &example, const std::string &main_name,
                 const std::string &program, const Inputs &inputs)
        : source_(dir_ / "src"), build_(dir_ / "build"), main_name_(main_name), program_(program) {
        std::filesystem::copy(kSourceDir + "/examples/" + example, source_,
                              std::filesystem::copy_options::recursive);
        original_ = read_text(source_ + "/" + main_name);
        std::vector<std::string> configure = {kCMakeProgram,
                                              "-S",
                                              source_,
                                              "-B",
                                              build_,
                                              "-G",
                                              "Ninja",
                                              "-DCMAKE_MAKE_PROGRAM=" GLIMTOR_MAKE_PROGRAM,
                                              "-DGLIMTOR_SOURCE_TREE=" + kSourceDir,
                                              "--toolchain",
                                              kSourceDir +
                                                  "/examples/firmware/avr-atmega328p.cmake"};
        const auto options = inputs(dir_.path());
        configure.insert(configure.end(), options.begin(), options.end());
        must(configure);
    }
    const std::string &source() const { return source_; }
    const std::string &build() const { return build_; }
    const std::string &original() const { return original_; }

    std::string elf(const std::string &main_text, const std::string &name) {
        write_file(source_ + "/" + main_name_, {main_text.begin(), main_text.end()});
        must({kCMakeProgram, "--build", build_});
        const std::string elf = dir_ / (name + ".elf");
        std::filesystem::copy_file(build_ + "/" + program_, elf,
                                   std::filesystem::copy_options::overwrite_existing);
        return elf;
    }

  private:
    inline static const std::string kCMakeProgram = GLIMTOR_CMAKE;
    ScratchDir dir_;
    std::string source_, build_, main_name_, program_, original_;
};
