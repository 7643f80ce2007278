// glimtor-prep on small files that declare huge work (bomb_fixture.hpp; the two largest PNGs
// cut after their first compressed megabyte, which changes nothing when the header is what is
// refused): each is refused from its header, naming the memory it would need and the limit (or
// a PNG its rows, which cost libpng each its own), or decoded without the work its header
// invites; either way within 2 s and 128 MiB. A PNG of the most rows taken is read within 2 s
// (more in a debug build or on a busy machine), one of a row more refused. Large files of
// the formats decoded as they are read stay within 32 MiB whatever their size, from a file or a
// pipe. Peak memory and time are the child's own (wait4), measured on every build but held to only
// where the build is not sanitized.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "bomb_fixture.hpp"
#include "file_io.hpp"
#include "layout_oracle.hpp"
#include "run_program.hpp"
#include "suite.hpp"

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMeasured = false; // the sanitizer's own memory and time would be counted
#else
constexpr bool kMeasured = true;
#endif

struct Measured {
    int status = -1;
    std::string err;
    double seconds = 0;
    std::uint64_t peak_bytes = 0;
};

// glimtor-prep with args, in dir, its standard error kept, its own peak memory and wall time.
// Started by fork, not posix_spawn: a child that shares its parent's memory until it runs a
// program counts the parent's peak as its own, a forked one only what the parent holds then.
Measured measured(const ScratchDir &dir, const std::vector<std::string> &args) {
    const std::string err_path = dir / "err.txt";
    std::vector<std::string> words = {kPrep};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err < 0 || dup2(err, 2) < 0 || chdir(dir.path().c_str()) != 0) _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    Measured run;
    int wstatus = 0;
    rusage usage{};
    if (pid > 0 && wait4(pid, &wstatus, 0, &usage) == pid) {
        run.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        run.peak_bytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
    }
    run.err = read_text(err_path);
    return run;
}

constexpr std::uint64_t kMiB = 1 << 20;

std::vector<std::uint8_t> cut(std::vector<std::uint8_t> bytes, std::size_t keep) {
    bytes.resize(keep);
    return bytes;
}

struct BombCase {
    const char *name, *file;
    std::vector<std::uint8_t> (*make)();
    // What is refused, as a pattern of the line after the file's name; nullptr: decoded.
    const char *refusal;
    std::uint64_t least_needed_mib; // where refused for memory: at least this, worked out below
};

// The memory each needs at least, from its header alone: wide: libpng's two rows of 8 bytes a
// pixel; tall interlaced: a row pointer (8 bytes) and a sample a row, 16-bit RGBA cut: the
// same with 4 samples; DC only: 3 components x 2 bytes a coefficient; GIF: 4-byte canvas;
// TGA: 4 bytes a pixel from its 32-bit palette.
const BombCase kBombs[] = {
    {"png_64000000_by_1_16_bit_rgba", "wide.png",
     [] {
         return bombs::png_of_zeros({.width = 64000000,
                                     .height = 1,
                                     .depth = 16,
                                     .colour = bombs::kPngRgba,
                                     .most_data = 1 << 20});
     },
     "too large a picture: (\\d+) MiB needed, the limit is 64 MiB", 64000000ull * 8 * 2 / kMiB},
    {"png_1_by_64000000_grey_interlaced", "tall.png",
     [] { return bombs::png_of_zeros({.width = 1, .height = 64000000, .interlaced = true}); },
     "too large a picture: (\\d+) MiB needed, the limit is 64 MiB", 64000000ull * 9 / kMiB},
    {"png_1_by_64000000_16_bit_rgba_interlaced_cut_after_62_bytes", "cut.png",
     [] {
         return cut(bombs::png_of_zeros({.width = 1,
                                         .height = 64000000,
                                         .depth = 16,
                                         .colour = bombs::kPngRgba,
                                         .interlaced = true,
                                         .most_data = 1 << 16}),
                    62);
     },
     "too large a picture: (\\d+) MiB needed, the limit is 64 MiB", 64000000ull * 12 / kMiB},
    // libpng's cost of each row: refused by the rows, as many as 640000000 bytes hold at 32
    // bytes a row more than the row's own scanline (2 and 9 bytes).
    {"png_1_by_64000000_grey", "tall.png",
     [] { return bombs::png_of_zeros({.width = 1, .height = 64000000}); },
     "too tall a PNG picture: 64000000 rows, more than 18823529 at its width and depth", 0},
    {"png_1_by_64000000_16_bit_rgba", "tall-rgba.png",
     [] {
         return bombs::png_of_zeros(
             {.width = 1, .height = 64000000, .depth = 16, .colour = bombs::kPngRgba});
     },
     "too tall a PNG picture: 64000000 rows, more than 15609756 at its width and depth", 0},
    {"png_with_120_text_chunks_of_8_mb", "text.png",
     [] {
         return bombs::png_of_zeros({.width = 128,
                                     .height = 64,
                                     .before_data = std::vector<std::vector<std::uint8_t>>(
                                         120, bombs::ztxt_of_zeros(8u << 20))});
     },
     nullptr, 0},
    {"jpeg_progressive_704_scans", "scans.jpg", [] { return bombs::jpeg_most_scans(64, 64); },
     "too many scans in a progressive JPEG picture, more than 50", 0},
    {"jpeg_progressive_8000_by_8000_dc_scan_only", "dc.jpg",
     [] { return bombs::jpeg_dc_only(8000, 8000, 3); },
     "too large a picture: (\\d+) MiB needed, the limit is 64 MiB", 8000ull * 8000 * 3 * 2 / kMiB},
    {"gif_8000_by_8000_full_lzw", "lzw.gif", [] { return bombs::gif_longest_runs(8000, 8000); },
     "too large a picture: (\\d+) MiB needed, the limit is 64 MiB", 8000ull * 8000 * 4 / kMiB},
    // The screen is what costs, not the frame: one pixel of it at the top left.
    {"gif_8000_by_8000_screen_of_a_one_pixel_frame", "screen.gif",
     [] {
         return std::vector<std::uint8_t>{
             'G', 'I', 'F',  '8',  '9',  'a',  0x40, 0x1F, 0x40, 0x1F, 0x80, 0, 0, // 8000 x 8000
             0,   0,   0,    0xFF, 0xFF, 0xFF,                                     // black, white
             ',', 0,   0,    0,    0,    1,    0,    1,    0,    0,                // 1 x 1 at 0, 0
             2,   2,   0x44, 0x01, 0, // clear, 0, end: three codes of 3 bits
             0x3B};
     },
     "too large a picture: (\\d+) MiB needed, the limit is 64 MiB", 8000ull * 8000 * 4 / kMiB},
    {"tga_8000_by_8000_rle_indexed_32_bit", "rle.tga",
     [] { return bombs::tga_rle_indexed(8000, 8000); },
     // 100 times the file's 1000026 bytes
     "too large a picture: (\\d+) MiB needed, the limit is 95 MiB", 8000ull * 8000 * 4 / kMiB},
};

class PrepBomb : public testing::TestWithParam<BombCase> {};

TEST_P(PrepBomb, IsRefusedOrDecodedWithinItsBounds) {
    const BombCase &c = GetParam();
    ScratchDir dir;
    write_file(dir / c.file, c.make());
    const Measured r = measured(dir, {c.file, "out.bmp"});
    if (c.refusal) {
        EXPECT_EQ(r.status, 1);
        std::smatch m;
        const std::string prefix = "glimtor-prep: " + std::string(c.file) + ": ";
        ASSERT_TRUE(std::regex_match(r.err, m, std::regex(prefix + c.refusal + "\n"))) << r.err;
        if (m.size() > 1) {
            EXPECT_GE(std::stoull(m[1].str()), c.least_needed_mib);
        }
        EXPECT_FALSE(fs::exists(dir / "out.bmp"));
    } else {
        ASSERT_EQ(r.status, 0) << r.err;
        // All zero: black, opaque grey.
        const auto dark = stored_dark_pixels(read_file(dir / "out.bmp"));
        for (std::size_t y = 0; y < kHeight; ++y)
            for (std::size_t x = 0; x < kWidth; ++x)
                ASSERT_TRUE(dark(x, y)) << x << ", " << y;
    }
    if (kMeasured) {
        EXPECT_LT(r.seconds, 2.0);
        EXPECT_LT(r.peak_bytes, 128 * kMiB);
    }
}

INSTANTIATE_TEST_SUITE_P(Prep, PrepBomb, testing::ValuesIn(kBombs),
                         [](const auto &info) { return std::string(info.param.name); });

// The time a run may take that takes at most seconds in a release build on a quiet machine:
// three times that in a debug build (glimtor-prep's own code is not optimised there, libpng and
// zlib are), and more again where the load average is above the cores.
double time_allowed(double seconds) {
#ifdef NDEBUG
    constexpr double kBuild = 1;
#else
    constexpr double kBuild = 3;
#endif
    double load = 0;
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    if (getloadavg(&load, 1) != 1 || cores < 1) return seconds * kBuild;
    return seconds * kBuild * std::max(1.0, load / static_cast<double>(cores));
}

// A PNG of the most rows taken for its width and depth is read within its time, and one of a
// row more is refused from its header: as many rows as 640000000 bytes hold, each its scanline
// (a filter byte and its samples) and 32 bytes more, 18823529 of one 8-bit pixel (34 bytes). Of
// sixteen 16-bit RGBA pixels (161 bytes) that is 3975155 rows, 63.6 megapixels in 498 KB, 513 MB
// of scanlines to inflate: the most work of the shapes measured. Four such pixels (65 bytes) are
// taken in 9846153 rows, so 16000000 of them, 64 megapixels in 513 KB, are refused. Every sample
// is 0, stretched over the screen: black grey, transparent RGBA (the light background); those
// refused are cut after their first megabyte of scanlines, which their header is refused before.
TEST(Prep, PngOfTheMostRowsIsReadInTimeAndOneMoreIsRefused) {
    struct Tall {
        const char *file;
        bombs::PngShape shape;
        const char *refusal; // nullptr: read
        bool dark;
    };
    constexpr int kRgba16 = 16;
    constexpr std::uint64_t kCut = 1 << 20; // enough for a header refusal
    const Tall cases[] = {
        {"grey.png", {.width = 1, .height = 18823529}, nullptr, true},
        {"grey-one-more.png",
         {.width = 1, .height = 18823530, .most_data = kCut},
         "18823530 rows, more than 18823529",
         true},
        {"rgba.png",
         {.width = 16, .height = 3975155, .depth = kRgba16, .colour = bombs::kPngRgba},
         nullptr,
         false},
        {"rgba-one-more.png",
         {.width = 16,
          .height = 3975156,
          .depth = kRgba16,
          .colour = bombs::kPngRgba,
          .most_data = kCut},
         "3975156 rows, more than 3975155",
         false},
        {"rgba-4-wide.png",
         {.width = 4,
          .height = 16000000,
          .depth = kRgba16,
          .colour = bombs::kPngRgba,
          .most_data = kCut},
         "16000000 rows, more than 9846153",
         false},
    };
    for (const Tall &c : cases) {
        SCOPED_TRACE(c.file);
        ScratchDir dir;
        write_file(dir / c.file, bombs::png_of_zeros(c.shape));
        const Measured r = measured(dir, {"--fit", "stretch", c.file, "out.bmp"});
        if (c.refusal) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "glimtor-prep: " + std::string(c.file) + ": too tall a PNG picture: " +
                                 c.refusal + " at its width and depth\n");
            EXPECT_FALSE(fs::exists(dir / "out.bmp"));
        } else {
            ASSERT_EQ(r.status, 0) << r.err;
            const auto dark = stored_dark_pixels(read_file(dir / "out.bmp"));
            for (std::size_t y = 0; y < kHeight; ++y)
                for (std::size_t x = 0; x < kWidth; ++x)
                    ASSERT_EQ(dark(x, y), c.dark) << x << ", " << y;
        }
        if (kMeasured) {
            EXPECT_LT(r.seconds, time_allowed(2.0));
            EXPECT_LT(r.peak_bytes, 128 * kMiB);
        }
    }
}

// Writes big.png (not interlaced, stored deflate) and big.jpg (baseline, quality 100) into dir,
// each of noise so that neither compresses: about 60 and 40 MB. Its buffers are gone when it
// returns, so that they are not counted as the program's (a child's peak memory starts with its
// parent's, until it runs a program of its own).
void write_large_pictures(const ScratchDir &dir) {
    constexpr std::uint32_t kW = 5000, kH = 4000;
    std::mt19937 random(7);
    std::vector<std::uint8_t> rgb(std::size_t{kW} * kH * 3);
    for (auto &v : rgb)
        v = static_cast<std::uint8_t>(random());
    // PNG: stored (level 0) deflate.
    {
        std::vector<std::uint8_t> raw;
        raw.reserve(rgb.size() + kH);
        for (std::uint32_t y = 0; y < kH; ++y) {
            raw.push_back(0);
            raw.insert(raw.end(), rgb.begin() + static_cast<long>(std::size_t{y} * kW * 3),
                       rgb.begin() + static_cast<long>(std::size_t{y + 1} * kW * 3));
        }
        uLongf size = compressBound(static_cast<uLong>(raw.size()));
        std::vector<std::uint8_t> z(size);
        compress2(z.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 0);
        z.resize(size);
        std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}, ihdr;
        bombs::be32(ihdr, kW);
        bombs::be32(ihdr, kH);
        ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
        bombs::png_chunk(png, "IHDR", ihdr);
        bombs::png_chunk(png, "IDAT", z);
        bombs::png_chunk(png, "IEND", {});
        write_file(dir / "big.png", png);
    }
    // JPEG: quality 100, baseline.
    {
        jpeg_compress_struct info{};
        jpeg_error_mgr errors{};
        info.err = jpeg_std_error(&errors);
        jpeg_create_compress(&info);
        unsigned char *out = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&info, &out, &size);
        info.image_width = kW;
        info.image_height = kH;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, 100, TRUE);
        jpeg_start_compress(&info, TRUE);
        while (info.next_scanline < kH) {
            JSAMPROW row = &rgb[std::size_t{info.next_scanline} * kW * 3];
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        write_file(dir / "big.jpg", std::vector<std::uint8_t>(out, out + size));
        std::free(out);
    }
}

// A PNG that is not interlaced and a baseline JPEG, each larger than 32 MiB, read as they are
// decoded: from the file and from a pipe alike, within 32 MiB, and the same screen both ways.
TEST(Prep, LargeStreamedFilesStayWithin32MiB) {
    ScratchDir dir;
    write_large_pictures(dir);
    for (const char *name : {"big.png", "big.jpg"}) {
        SCOPED_TRACE(name);
        ASSERT_GT(fs::file_size(dir / name), 32 * kMiB);
        const Measured r = measured(dir, {name, "file.bmp"});
        ASSERT_EQ(r.status, 0) << r.err;
        if (kMeasured) {
            EXPECT_LT(r.peak_bytes, 32 * kMiB);
        }
        const auto piped =
            run_program({"/bin/sh", "-c", "exec \"$0\" /dev/stdin pipe.bmp < \"$1\"", kPrep, name},
                        dir.path().string());
        ASSERT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(read_file(dir / "pipe.bmp"), read_file(dir / "file.bmp"));
    }
}

} // namespace
