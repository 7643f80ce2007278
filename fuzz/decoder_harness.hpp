// decoder_harness.hpp - what each decoder's libFuzzer harness does with the fuzzer's bytes: the
// decoder alone on them, its rows fitted to a screen and the result toned, as glimtor-prep
// would. The input's length picks the fit, the size and the dithering, so that the seeds stay
// plain picture files and every path after the decoder is reached too.
//
//     extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
//         return fuzz_decoder(data, size, decode_png);
//     }
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "decode/format.hpp"
#include "fit.hpp"
#include "prep.hpp"

template <class Decode>
int fuzz_decoder(const std::uint8_t *data, std::size_t size, Decode decode) {
    constexpr Fit kFitsTried[] = {Fit::contain, Fit::cover, Fit::stretch, Fit::none};
    constexpr Dither kDithersTried[] = {Dither::none, Dither::floyd_steinberg, Dither::atkinson,
                                        Dither::ordered};
    const bool other_size = size / 16 % 2 == 1;
    const Geometry geometry = {.fit = kFitsTried[size % 4],
                               .width = other_size ? 37 : kWidth,
                               .height = other_size ? 300 : kHeight};
    const Tone tone = {.dither = kDithersTried[size / 4 % 4],
                       .background = size / 32 % 2 ? Background::dark : Background::light};
    FittedRows rows(geometry, tone.background);
    Input input(data, size);
    std::string why;
    if (decode(input, rows, why)) {
        const Screen screen = tone_screen(rows.result(), tone);
        const auto bmp = screen_bmp(screen);
        if (bmp.size() < kPixelStart) __builtin_trap();
    } else if (why.empty()) {
        __builtin_trap(); // a refusal always says why
    }
    return 0;
}
