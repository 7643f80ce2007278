// out_of_memory.hpp - a companion that runs out of memory ends as on any other refusal: one
// line, "<program>: <file>: out of memory", status 1, no output named (output.hpp). It is said
// where the allocation fails, from the new handler, and never thrown: an exception needs memory
// of its own, and with none left the C++ runtime can only abort ("terminate called without an
// active exception").
//
//     int main(int argc, char **argv) {
//         const char *input = nullptr;
//         end_out_of_memory([&] { return input; }); // the file the message names, or nullptr
#pragma once

#include <cstdio>
#include <new>

#include "program.hpp"

constexpr const char *kOutOfMemory = "out of memory";

// From here on a failed allocation ends the run with the message, naming the file about()
// gives then. Called once, from main(): about is kept, and with it what it refers to.
template <class About> void end_out_of_memory(About about) {
    static const About kept = about;
    std::set_new_handler([] { fail(kExitFail, stderr, kept(), "%s", kOutOfMemory); });
}
