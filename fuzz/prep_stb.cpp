// prep_stb.cpp - libFuzzer harness: glimtor-prep's BMP and TGA decoder (stb_image and the
// guards in front of it) on the fuzzer's bytes, the format by their signature (see
// decoder_harness.hpp).
#include "decoder_harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    return fuzz_decoder(data, size, [data, size](Input &input, Rows &rows, std::string &why) {
        return decode_stb(input, signature(data, size), rows, why);
    });
}
