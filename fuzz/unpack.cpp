// unpack.cpp - libFuzzer harness of the shipped decoder, include/glimtor_unpack.h: the fuzzer's
// bytes taken as a stream of the picture size its header gives (capped), every byte pulled,
// then one more. Under AddressSanitizer the stream is exactly the fuzzer's bytes, so any read
// past it stops the run; the decoder must also give 0 for every byte once it reports damage,
// and report it when asked for a byte past the picture. Inputs starting with 0xFF are taken
// instead as a picture's bytes, packed (at most 4 bytes more) and decoded back: they must come
// back unchanged.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "glimtor_unpack.h"
#include "pack.hpp"

namespace {

constexpr std::size_t kMaxPulled = std::size_t{1} << 20;
constexpr std::uint8_t kRoundTrip = 0xFF; // no stream starts so: its version would be 15
constexpr int kZerosChecked = 300;        // more than an item's bytes

void round_trip(const std::uint8_t *data, std::size_t size) {
    std::vector<std::uint8_t> stream(size + pack::kHeaderBytes);
    stream.resize(pack::pack(data, size, stream.data()));
    struct glimtor_unpack u;
    glimtor_unpack_begin(&u, stream.data(), stream.size());
    for (std::size_t i = 0; i < size; ++i)
        if (glimtor_unpack_next(&u) != data[i]) std::abort();
    if (glimtor_unpack_failed(&u)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size > 0 && data[0] == kRoundTrip) {
        round_trip(data + 1, size - 1);
        return 0;
    }
    std::size_t picture = 0;
    if (size >= pack::kHeaderBytes)
        picture = data[1] | std::size_t{data[2]} << 8 | std::size_t{data[3]} << 16;
    const bool capped = picture > kMaxPulled;
    if (capped) picture = kMaxPulled;
    struct glimtor_unpack u;
    glimtor_unpack_begin(&u, data, size);
    for (std::size_t i = 0; i < picture; ++i) {
        if (glimtor_unpack_failed(&u)) {
            // Damaged: zeros from now on, whatever is asked (a few of them will do).
            for (int k = 0; k < kZerosChecked; ++k)
                if (glimtor_unpack_next(&u) != 0 || !glimtor_unpack_failed(&u)) std::abort();
            return 0;
        }
        glimtor_unpack_next(&u);
    }
    glimtor_unpack_next(&u);
    if (!capped && !glimtor_unpack_failed(&u)) std::abort(); // a byte past the picture is damage
    return 0;
}
