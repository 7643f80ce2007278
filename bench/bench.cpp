// glimtor_bench - times the two stages of a conversion on the shipped picture: the line
// conversion (convert_1bpp) and writing the generated text to a memory stream.
#include <cstdio>
#include <stdexcept>

#include <benchmark/benchmark.h>

#include "buffers.hpp"
#include "c_source.hpp"
#include "lcd_convert.hpp"

static void load_picture() {
    FILE *f = std::fopen(GLIMTOR_SOURCE_DIR "/examples/splash.bmp", "rb");
    if (!f || std::fread(arrayBmp.data(), 1, kBmpSize, f) != kBmpSize)
        throw std::runtime_error("cannot read examples/splash.bmp");
    std::fclose(f);
}

static void BM_convert_1bpp(benchmark::State &state) {
    load_picture();
    for (auto _ : state) {
        convert_1bpp();
        benchmark::DoNotOptimize(arrayLCD.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_convert_1bpp);

static void BM_write_c_source(benchmark::State &state) {
    load_picture();
    convert_1bpp();
    static char text[16384]; // the generated file is about 7 KiB
    FILE *fp = fmemopen(text, sizeof text, "w");
    for (auto _ : state) {
        std::rewind(fp);
        write_c_source(fp, "Splash");
        std::fflush(fp);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * std::ftell(fp));
    std::fclose(fp);
}
BENCHMARK(BM_write_c_source);

BENCHMARK_MAIN();
