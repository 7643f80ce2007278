// prep_png.cpp - libFuzzer harness: glimtor-prep's PNG decoder on the fuzzer's bytes (see
// decoder_harness.hpp).
#include "decoder_harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    return fuzz_decoder(data, size, decode_png);
}
