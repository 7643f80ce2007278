// prep_gif.cpp - libFuzzer harness: glimtor-prep's GIF decoder (giflib, the first frame composed
// on its screen) on the fuzzer's bytes, fitted and toned (see decoder_harness.hpp); then every
// frame as glimtor-set reads them, each screen's first and last pixels read so that a screen
// composed past its end is seen by AddressSanitizer.
#include "decode/gif.hpp"
#include "decoder_harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz_decoder(data, size, decode_gif);
    GifScreen screen;
    std::string why;
    unsigned seen = 0;
    const bool ok = read_gif_frames(
        data, size, screen,
        [&](const std::uint8_t *rgba, std::uint32_t ms) {
            if (ms == 0) __builtin_trap(); // a delay is never 0 ms
            seen += rgba[0] + rgba[screen.width * screen.height * 4 - 1];
        },
        why);
    if (!ok && why.empty()) __builtin_trap();
    if (ok && screen.frames == 0) __builtin_trap();
    return static_cast<int>(seen & 0);
}
