// What the shipped decoder (glimtor_unpack.h) costs on the ATmega328P, built with avr-gcc -Os
// and run in simavr on the corpus pictures' streams (pages layout, flash): its flash (the
// program's size less that of the same program without it), its RAM (state), the stack it adds
// and its cycles per output byte (the decoding loop less the same loop storing a constant).
// Every picture must come back whole: the firmware sums the bytes and checks for damage. The
// same for the window (GLIMTOR_UNPACK_WINDOW, the corpus's window streams), whose RAM is its
// state and the 256 bytes of its window.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "avr_sizes.hpp"
#include "file_io.hpp"
#include "harnesses.hpp"
#include "layout_oracle.hpp"
#include "pack.hpp"
#include "pack/corpus.hpp"
#include "pack/packed.hpp"
#include "run_program.hpp"
#include "suite.hpp"

namespace {

#ifdef GLIMTOR_SIM_CYCLES
const std::string kCycles = GLIMTOR_SIM_CYCLES;
#else
const std::string kCycles;
#endif

// What the decoder is held to. Its flash is what --compress auto counts (pack.hpp), which must
// not be less than it takes, nor far more; it is above the aim of 200 bytes (486 bytes in
// assembly when this was written, 592 in C), and this bound keeps it from growing. The cycles
// are held to the aim of 25 (23.6 in assembly, 26.4 in C).
constexpr std::size_t kMaxStateBytes = 16;
constexpr std::size_t kFlashSlack = 32;
constexpr double kMaxCyclesPerByte = 25;
// The C that GLIMTOR_UNPACK_PORTABLE keeps on AVR, as docs/compression.md gives it.
constexpr std::size_t kPortableFlashBytes = 592;
constexpr double kMaxPortableCyclesPerByte = 27.5;
// The window's decoder is the stream's and the window's items: with GLIMTOR_UNPACK_WINDOW the
// decoder takes either kind.
constexpr std::size_t kMaxWindowStateBytes = pack::kWindowDecoderRamBytes;
static_assert(kMaxWindowStateBytes <= kMaxStateBytes + pack::kWindowBytes + 8);
constexpr double kMaxWindowCyclesPerByte = 52;

struct Method {
    const char *name;
    std::vector<std::uint8_t> (*pack)(const std::vector<std::uint8_t> &);
    const char *define; // what the firmware is built with
    std::size_t flash;  // what glimtor counts for it
    std::size_t max_ram;
    double max_cycles;
};

// unpack_stream.h for the firmware: the stream in flash and what the picture's bytes sum to.
std::string stream_header(const Method &method, const std::vector<std::uint8_t> &raw) {
    const auto stream = method.pack(raw);
    unsigned sum = 0;
    for (auto b : raw)
        sum += b;
    std::string text = "#include <avr/pgmspace.h>\n#include <stdint.h>\n";
    text += "#define UNPACK_STREAM_BYTES " + std::to_string(stream.size()) + "u\n";
    text += "#define UNPACK_PICTURE_BYTES " + std::to_string(raw.size()) + "u\n";
    text += "#define UNPACK_PICTURE_SUM " + std::to_string(sum & 0xFFFF) + "u\n";
    text += "static const uint8_t unpack_stream[] PROGMEM = {";
    for (std::size_t i = 0; i < stream.size(); ++i)
        text += (i ? "," : "") + std::to_string(stream[i]);
    return text + "};\n";
}

struct Mark {
    unsigned long long cycle;
    unsigned stack;
};

void measure(const Method &method) {
    ScratchDir dir;
    const std::vector<CorpusPicture> corpus = draw_corpus(dir.path().string());
    if (corpus.empty()) return;
    const std::string source = kSourceDir + "/tests/sim/fixtures/unpack_cost.c";
    const auto build = [&](const std::string &elf, bool decoder) {
        std::vector<std::string> args = {find_program("avr-gcc"),
                                         "-mmcu=atmega328p",
                                         "-Os",
                                         "-std=c99",
                                         "-Wall",
                                         "-Wextra",
                                         "-Werror",
                                         "-I" + dir.path().string(),
                                         "-I" + kSourceDir + "/include",
                                         source,
                                         "-o",
                                         elf};
        if (!decoder) args.insert(args.begin() + 3, "-DUNPACK_COST_NO_DECODER");
        if (*method.define) args.insert(args.begin() + 3, method.define);
        must(args);
    };
    AvrSizes with, without;
    unsigned long long decoding = 0, constant = 0, bytes = 0;
    unsigned stack_added = 0;
    for (const CorpusPicture &p : corpus) {
        SCOPED_TRACE(p.name);
        const auto raw = layout_bytes_of("pages", p.dark, p.width, p.height);
        write_file(dir / "unpack_stream.h", [&] {
            const std::string t = stream_header(method, raw);
            return std::vector<std::uint8_t>(t.begin(), t.end());
        }());
        build(dir / "with.elf", true);
        build(dir / "without.elf", false);
        with = avr_sizes(dir / "with.elf");
        without = avr_sizes(dir / "without.elf");

        const auto run = must({kCycles, dir / "with.elf"});
        std::vector<Mark> marks;
        std::vector<unsigned> results;
        std::istringstream lines(run.out);
        std::string word;
        while (lines >> word) {
            if (word == "mark") {
                unsigned n;
                Mark m;
                std::string c, s;
                lines >> n >> c >> m.cycle >> s >> m.stack;
                marks.push_back(m);
            } else if (word == "result") {
                unsigned v;
                lines >> v;
                results.push_back(v);
            }
        }
        ASSERT_EQ(marks.size(), 4u) << run.out;
        ASSERT_GE(results.size(), 2u) << run.out;
        EXPECT_EQ(results[0] | results[1] << 8, 0x600Du) << "the picture did not come back";
        decoding += marks[1].cycle - marks[0].cycle;
        constant += marks[3].cycle - marks[2].cycle;
        bytes += raw.size();
        // The lowest stack pointer while decoding, against the constant loop's.
        if (marks[3].stack > marks[1].stack)
            stack_added = std::max(stack_added, marks[3].stack - marks[1].stack);
    }
    const std::size_t flash = with.text - without.text;
    const std::size_t ram = with.ram() - without.ram();
    const double per_byte = static_cast<double>(decoding - constant) / static_cast<double>(bytes);
    std::printf("glimtor_unpack.h on the ATmega328P (avr-gcc -Os), %s: %zu bytes of flash, %zu "
                "bytes of RAM (state), %u bytes of stack, %.1f cycles per byte (%llu bytes of %zu "
                "pictures)\n",
                method.name, flash, ram, stack_added, per_byte, bytes, corpus.size());
    EXPECT_LE(ram, method.max_ram);
    EXPECT_LE(flash, method.flash);
    EXPECT_GE(flash + kFlashSlack, method.flash);
    EXPECT_LE(per_byte, method.max_cycles);
}

TEST(UnpackOnAvr, FlashRamAndCyclesPerByte) {
    REQUIRE_PROGRAMS("avr-gcc", "avr-size");
    REQUIRE_HARNESS(kCycles);
    measure({"stream", packed, "", pack::kDecoderFlashBytes, kMaxStateBytes, kMaxCyclesPerByte});
}

TEST(UnpackOnAvr, ThePortableCsFlashRamAndCyclesPerByte) {
    REQUIRE_PROGRAMS("avr-gcc", "avr-size");
    REQUIRE_HARNESS(kCycles);
    measure({"portable C", packed, "-DGLIMTOR_UNPACK_PORTABLE=1", kPortableFlashBytes,
             kMaxStateBytes, kMaxPortableCyclesPerByte});
}

TEST(UnpackOnAvr, TheWindowsFlashRamAndCyclesPerByte) {
    REQUIRE_PROGRAMS("avr-gcc", "avr-size");
    REQUIRE_HARNESS(kCycles);
    measure({"window", packed_window, "-DGLIMTOR_UNPACK_WINDOW=1", pack::kWindowDecoderFlashBytes,
             kMaxWindowStateBytes, kMaxWindowCyclesPerByte});
}

} // namespace
