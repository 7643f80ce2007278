// A bounded mutation pass: a few thousand damaged copies of valid pictures, from a fixed seed,
// each run through glimtor under the contract. Header fields are hit hardest, since they steer
// the intake. A regression net; the fuzzer (fuzz/run.sh) searches much further.
#include <array>
#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "bmp_fixture.hpp"
#include "bytes.hpp"
#include "contract.hpp"
#include "file_io.hpp"
#include "suite.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int kMutants = 3000;
constexpr int kSlices = 4; // run side by side by CTest
constexpr unsigned kSeed = 20261222;

// Values at the edges the intake checks: the layout's sizes and offsets (146: the rows after a
// 124-byte header and two palette entries), and the ends of 8-, 16- and 32-bit fields, signed
// and unsigned.
constexpr std::uint32_t kRowsAfterV5 =
    kFileHeaderSize + kInfoHeaderV5Size + kPaletteEntries * kPaletteEntrySize;
constexpr std::uint32_t kMinusHeight = 0u - static_cast<std::uint32_t>(kHeight);
// clang-format off
constexpr std::array<std::uint32_t, 24> kInteresting = {
    0, 1, 2, 8, kRowBytes, 32, kPixelStart, kHeight, kWidth - 1, kWidth, kWidth + 1, kWidth + 2,
    kRowsAfterV5, 255, 256, 3 * kWidth, kPixelBytes, kBmpSize, 0xFFFF, 0x10000, 0x7FFFFFFF,
    0x80000000, kMinusHeight, 0xFFFFFFFF};
// clang-format on

// Header fields of the BMP layout and their widths.
constexpr std::array<std::pair<std::size_t, int>, 10> kFields = {{{kOffFileSize, 4},
                                                                  {kOffPixelOffset, 4},
                                                                  {kOffInfoSize, 4},
                                                                  {kOffWidth, 4},
                                                                  {kOffHeight, 4},
                                                                  {kOffPlanes, 2},
                                                                  {kOffBpp, 2},
                                                                  {kOffCompression, 4},
                                                                  {kOffImageSize, 4},
                                                                  {kOffColorsUsed, 4}}};

void mutate(std::vector<std::uint8_t> &b, std::mt19937 &rng) {
    auto pick = [&](std::size_t n) { return n == 0 ? 0 : std::size_t(rng() % n); };
    const std::size_t header = std::min(b.size(), kPixelStart);
    switch (rng() % 6) {
    case 0: // any header byte
        if (header) b[pick(header)] = static_cast<std::uint8_t>(rng());
        break;
    case 1: // one header bit
        if (header) b[pick(header)] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        break;
    case 2: { // a whole field to a value near a boundary
        const auto [off, width] = kFields[pick(kFields.size())];
        if (off + static_cast<std::size_t>(width) <= b.size())
            (width == 2 ? put_le16 : put_le32)(&b[off], kInteresting[pick(kInteresting.size())]);
        break;
    }
    case 3: // cut short
        b.resize(pick(b.size() + 1));
        break;
    case 4: // grow
        b.resize(b.size() + 1 + pick(600), static_cast<std::uint8_t>(rng()));
        break;
    default: // any byte, rows included
        if (!b.empty()) b[pick(b.size())] = static_cast<std::uint8_t>(rng());
    }
}

class Mutation : public testing::TestWithParam<int> {};

TEST_P(Mutation, EveryMutantMeetsTheContract) {
    // The program keeps no heap to leak; a leak check per run would double a sanitizer run.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    constexpr int kCount = kMutants / kSlices;
    const unsigned seed = kSeed + static_cast<unsigned>(GetParam());
    const std::array<std::vector<std::uint8_t>, 2> originals = {
        make_bmp({.dark = [](auto x, auto y) { return (x ^ y) & 4; }}),
        make_bmp({.info_size = kInfoHeaderV5Size,
                  .dark = [](auto x, auto y) { return x * y % 7 == 0; }})};
    std::mt19937 rng(seed);
    ScratchDir dir;
    const std::vector<std::uint8_t> kept = {'k', 'e', 'e', 'p', '\n'};
    int accepted = 0;
    int failures = 0;

    for (int i = 0; i < kCount && failures < 5; ++i) {
        auto bytes = originals[rng() % originals.size()];
        for (unsigned n = 1 + rng() % 4; n > 0; --n)
            mutate(bytes, rng);
        write_file(dir / "in.bmp", bytes);
        fs::remove(dir / "out.c");
        if (i % 2) write_file(dir / "out.c", kept);
        const PathState before = snapshot(dir / "out.c");

        const auto r = run_program({kGlimtor, "in.bmp", "out.c"}, dir.path().string());

        const auto verdict = meets_contract(r, "in.bmp", "out.c", dir / "out.c", before);
        if (!verdict) {
            ++failures;
            write_file(dir.path().parent_path() / ("glimtor-mutant-" + std::to_string(seed) + "-" +
                                                   std::to_string(i) + ".bmp"),
                       bytes);
        }
        EXPECT_TRUE(verdict) << "mutant " << i << " (seed " << seed << "), kept in "
                             << dir.path().parent_path().string();
        accepted += r.status == 0;
    }
    // Both outcomes must be exercised, or the pass proves little.
    EXPECT_GT(accepted, kCount / 20);
    EXPECT_LT(accepted, kCount - kCount / 20);
    RecordProperty("accepted", accepted);
}

INSTANTIATE_TEST_SUITE_P(Slices, Mutation, testing::Range(0, kSlices));

} // namespace
