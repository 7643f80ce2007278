// The example firmwares on a simulated ATmega328P at 16 MHz (simavr): each is built for the AVR
// from a copy of its folder with a picture of the test's own, run by its harness until its
// final loop, and what the display then shows must be the picture's pixels, read from the BMP.
// The two-controller harness also checks every bus cycle against the module's timing; copies of
// the firmware with known faults must fail it.
//
// Needs avr-gcc and avr-libc and simavr (libsimavr-dev); without them the tests skip, except
// in CI, where they fail.
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "avr_sizes.hpp"
#include "bmp_fixture.hpp"
#include "file_io.hpp"
#include "firmware_copy.hpp"
#include "harnesses.hpp"
#include "layout_oracle.hpp"
#include "run_program.hpp"
#include "suite.hpp"

namespace fs = std::filesystem;

namespace {

// No symmetry and both halves different, so a swapped half, line or bit shows.
const auto kPicture = [](std::size_t x, std::size_t y) {
    return (x * 5 + y * y) % 9 == 0 || (x < 20 && y < 6) || (x > 100 && y > 50);
};

// The picture with its left and right halves exchanged, as a module with the chips swapped
// shows it.
const auto kPictureSwapped = [](std::size_t x, std::size_t y) {
    return kPicture((x + kHalfWidth) % kWidth, y);
};

// The test's picture as SPLASH_PICTURE, then the options given.
FirmwareCopy::Inputs splash_picture(const std::vector<std::string> &options = {}) {
    return [options](const fs::path &folder) {
        write_file(folder / "art-work.bmp", make_bmp({.dark = kPicture}));
        std::vector<std::string> all = {"-DSPLASH_PICTURE=" + (folder / "art-work.bmp").string()};
        all.insert(all.end(), options.begin(), options.end());
        return all;
    };
}

// What a harness printed, and whether that is the picture shown without a fault.
testing::AssertionResult shows(const RunResult &run,
                               const std::function<bool(std::size_t, std::size_t)> &dark) {
    if (run.status != 0) return testing::AssertionFailure() << "status " << run.status << run.err;
    if (run.out != firmware_screen(dark))
        return testing::AssertionFailure() << "another screen:\n" << run.out << run.err;
    return testing::AssertionSuccess() << run.err;
}

// A figure of the harness's timing line: "<what>: <ns> ns".
double measured(const std::string &err, const std::string &what) {
    std::smatch m;
    if (!std::regex_search(err, m, std::regex(what + ": ([0-9.]+) ns"))) {
        ADD_FAILURE() << "no " << what << " in\n" << err;
        return 0;
    }
    return std::stod(m[1]);
}

RunResult simulate(const std::string &harness, const std::string &elf,
                   const std::vector<std::string> &options = {}) {
    std::vector<std::string> args = {harness};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(elf);
    return run_program(args, "", 60);
}

// A harness run with its standard error sent where its standard output goes, as a CI log
// takes both: the screen must stand in it whole, with the summary after it, and what is not
// the screen is what the separate run printed on standard error.
testing::AssertionResult one_log(const std::string &harness, const std::string &elf,
                                 const RunResult &separate) {
    const auto run =
        run_program({"/bin/sh", "-c", "exec \"$0\" \"$1\" 2>&1", harness, elf}, "", 60);
    const std::size_t at = run.out.find(separate.out);
    if (separate.out.empty() || at == std::string::npos)
        return testing::AssertionFailure() << "the screen is cut in one log:\n" << run.out;
    const std::string after = run.out.substr(at + separate.out.size());
    if (after.empty() || run.out.substr(0, at) + after != separate.err)
        return testing::AssertionFailure() << "the summary is not after the screen:\n" << run.out;
    return testing::AssertionSuccess();
}

class TwoController : public testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_PROGRAMS("avr-gcc");
        REQUIRE_HARNESS(kTwoController);
        firmware_.emplace("firmware", "avr_main.c", "splash_firmware", splash_picture());
    }
    std::optional<FirmwareCopy> firmware_;
};

// Either chip-select polarity, set where the firmware says, and clocks from 1 to 20 MHz (an
// F_CPU of a UART crystal among them): the picture bit for bit, every bus cycle within the
// module's minimum times, and the busy flag polled.
TEST_F(TwoController, ShowsThePictureWithinTheModuleTiming) {
    struct Case {
        std::string name, source;
        std::vector<std::string> options;
    };
    const std::string &source = firmware_->original();
    const auto clock = [&source](const std::string &hz) {
        return replaced(source, "#define F_CPU 16000000UL", "#define F_CPU " + hz + "UL");
    };
    const std::vector<Case> cases = {
        {"cs_active_high", source, {}},
        {"cs_active_low",
         replaced(source, "#define LCD_CS_ACTIVE 1", "#define LCD_CS_ACTIVE 0"),
         {"--cs-active-low"}},
        {"at_1_mhz", clock("1000000"), {"--mhz", "1"}},
        {"at_7_3728_mhz", clock("7372800"), {"--mhz", "7.3728"}},
        {"at_20_mhz", clock("20000000"), {"--mhz", "20"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string elf = firmware_->elf(c.source, c.name);
        const auto run = simulate(kTwoController, elf, c.options);
        EXPECT_TRUE(shows(run, kPicture));
        if (c.options.empty()) {
            EXPECT_TRUE(one_log(kTwoController, elf, run));
        }
        EXPECT_GE(measured(run.err, "E high"), 450);
        EXPECT_GE(measured(run.err, "E low"), 450);
        EXPECT_GE(measured(run.err, "E cycle"), 1000);
        EXPECT_GE(measured(run.err, "address setup"), 140);
        EXPECT_GE(measured(run.err, "data setup"), 200);
        EXPECT_TRUE(std::regex_search(run.err, std::regex("status reads: [1-9]"))) << run.err;
    }
}

// Copies with a known fault fail, each for its own reason: the chips swapped, the busy flag
// ignored, each of the bus rules broken, and the example as it was before its timing was fixed.
TEST_F(TwoController, FaultyCopiesFail) {
    struct Case {
        std::string name, source;
        std::vector<std::string> options;
        std::vector<std::string> faults;                      // pieces of the harness's messages
        std::function<bool(std::size_t, std::size_t)> screen; // what it shows, when known
    };
    const std::string &source = firmware_->original();
    const std::string unpaced = read_text(kSourceDir + "/tests/sim/fixtures/avr_main_unpaced.c");
    const std::vector<Case> cases = {
        {"chips_swapped",
         replaced(replaced(source, "#define LCD_CS1 PB0", "#define LCD_CS1 PB1"),
                  "#define LCD_CS2 PB1", "#define LCD_CS2 PB0"),
         {},
         {},
         kPictureSwapped},
        {"busy_flag_ignored",
         replaced(source, "    lcd_wait_ready(chip);\n", ""),
         {},
         {"dropped: busy for"},
         nullptr},
        // One bus rule broken each.
        {"data_set_while_e_high",
         replaced(source, "    LCD_DATA_PORT = value;\n    lcd_e_pulse();\n",
                  "    lcd_e_pulse();\n    LCD_DATA_PORT = value;\n"),
         {},
         {"ns before E fell, 200 ns is the least"},
         nullptr},
        {"no_address_setup",
         replaced(source, "#define LCD_ADDR_SETUP_NS 140", "#define LCD_ADDR_SETUP_NS 0"),
         {},
         {"before E rose, 140 ns is the least"},
         nullptr},
        {"no_rest_after_e",
         replaced(replaced(source, "#define LCD_E_LOW_NS 450", "#define LCD_E_LOW_NS 0"),
                  "#define LCD_E_CYCLE_NS 1000", "#define LCD_E_CYCLE_NS 0"),
         {},
         {"E low for 312.5 ns, 450 ns is the least"},
         nullptr},
        {"bus_driven_during_read",
         replaced(source, "    LCD_DATA_DDR = 0x00;\n", ""),
         {},
         {"driven by the firmware during a read"},
         nullptr},
        // The example as it was: a 312.5 ns E pulse and no wait at all.
        {"unpaced",
         unpaced,
         {},
         {"E high for 312.5 ns, 450 ns is the least", "dropped: busy for"},
         nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = simulate(kTwoController, firmware_->elf(c.source, c.name), c.options);
        EXPECT_FALSE(shows(run, kPicture));
        for (const auto &fault : c.faults)
            EXPECT_NE(run.err.find(fault), std::string::npos) << fault << " not in\n" << run.err;
        EXPECT_EQ(run.status, c.faults.empty() ? 0 : 1) << run.err;
        if (c.screen) {
            EXPECT_EQ(run.out, firmware_screen(c.screen));
        }
    }
}

// What the harness cannot run, or a wrong command line, is not taken for a screen.
TEST(TwoControllerHarness, RefusesWhatItCannotRun) {
    REQUIRE_HARNESS(kTwoController);
    ScratchDir dir;
    write_file(dir / "not-an-elf", {'h', 'i', '\n'});
    const auto not_elf = run_program({kTwoController, dir / "not-an-elf"});
    EXPECT_EQ(not_elf.status, 1);
    EXPECT_EQ(not_elf.out, "");
    EXPECT_NE(not_elf.err.find("not an AVR ELF file"), std::string::npos) << not_elf.err;
    const auto usage = run_program({kTwoController});
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.err.find("usage: sim-two-controller"), std::string::npos) << usage.err;
}

// The SSD1306 example on simavr's own SSD1306 model: the model's display RAM holds the picture
// bit for bit, the display is on; a copy that never switches it on, or sends the pages in the
// wrong order, fails.
TEST(Ssd1306, ShowsThePictureAndFaultyCopiesFail) {
    REQUIRE_PROGRAMS("avr-gcc");
    REQUIRE_HARNESS(kSsd1306);
    FirmwareCopy firmware("ssd1306", "main.c", "oled_firmware", splash_picture());
    const std::string &source = firmware.original();

    const std::string elf = firmware.elf(source, "as_shipped");
    const auto run = simulate(kSsd1306, elf);
    EXPECT_TRUE(shows(run, kPicture));
    EXPECT_TRUE(one_log(kSsd1306, elf, run));
    EXPECT_NE(run.err.find("display on\n"), std::string::npos) << run.err;

    struct Case {
        std::string name, source, fault;
        std::function<bool(std::size_t, std::size_t)> screen;
    };
    const std::vector<Case> cases = {
        {"never_switched_on",
         replaced(source, "return oled_send(OLED_CONTROL_COMMANDS, oled_on, sizeof oled_on);",
                  "return 1;"),
         "display off", kPicture},
        {"pages_upside_down",
         replaced(source, "PICTURE_BYTE(page * WIDTH + x)",
                  "PICTURE_BYTE((PAGES - 1 - page) * WIDTH + x)"),
         "display on",
         [](std::size_t x, std::size_t y) { return kPicture(x, (7 - y / 8) * 8 + y % 8); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto faulty = simulate(kSsd1306, firmware.elf(c.source, c.name));
        EXPECT_FALSE(shows(faulty, kPicture));
        EXPECT_NE(faulty.err.find(c.fault), std::string::npos) << faulty.err;
        EXPECT_EQ(faulty.out, firmware_screen(c.screen));
    }
}

// The same firmware, unchanged, with the picture compressed (SPLASH_COMPRESS=<method>): the
// stream decoded as the pages go out shows the picture, with no frame buffer (the program's RAM
// is the decoder's state, and the window's 256 bytes for the window, and little else) and the
// picture in fewer bytes of flash than raw, the window in fewer than the stream; the window
// stream goes through the header glimtor writes, which asks the decoder for its window. A
// stream cut short leaves the display off.
TEST(Ssd1306, ShowsCompressedPicturesWithoutAFrameBuffer) {
    REQUIRE_PROGRAMS("avr-gcc", "avr-size", "avr-nm");
    REQUIRE_HARNESS(kSsd1306);
    struct Case {
        std::string method;
        unsigned long ram_at_least, ram_below;
        const char *ram_is;
    };
    const std::vector<Case> cases = {
        {"stream", 0, 64, "data and bss: no frame buffer"},
        {"window", 256, 256 + 64, "data and bss: the window and no frame buffer"},
    };
    // Each method's picture must take fewer bytes than the one before it.
    unsigned long before = 1024;
    std::string before_is = "1024 raw";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.method);
        FirmwareCopy firmware("ssd1306", "main.c", "oled_firmware",
                              splash_picture({"-DSPLASH_COMPRESS=" + c.method}));
        const std::string &source = firmware.original();
        const std::string elf = firmware.elf(source, c.method);
        const auto run = simulate(kSsd1306, elf);
        EXPECT_TRUE(shows(run, kPicture));
        EXPECT_NE(run.err.find("display on\n"), std::string::npos) << run.err;

        const unsigned long ram = avr_sizes(elf).ram();
        EXPECT_LT(ram, c.ram_below) << c.ram_is;
        EXPECT_GE(ram, c.ram_at_least) << c.ram_is;
        const unsigned long picture = symbol_bytes(elf, "splash");
        EXPECT_GT(picture, 0u);
        EXPECT_LT(picture, before) << "against " << before_is;
        std::printf("SSD1306 example, %s: the picture in %lu bytes of flash (%s), %lu bytes of "
                    "RAM in all\n",
                    c.method.c_str(), picture, before_is.c_str(), ram);
        before_is = std::to_string(picture) + " as a " + c.method + ", " + before_is;
        before = picture;

        const std::string begin = "glimtor_unpack_begin(&unpack, splash, splash_packed_bytes";
        const auto cut = simulate(
            kSsd1306, firmware.elf(replaced(source, begin + ")", begin + " - 1)"), "cut_short"));
        EXPECT_FALSE(shows(cut, kPicture));
        EXPECT_NE(cut.err.find("display off"), std::string::npos) << cut.err;
    }
}

} // namespace
