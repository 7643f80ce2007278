// make_samples - writes the fuzzing seeds and the hand-made malformed pictures of the regression
// corpus, so that every committed sample has a recipe:
//
//     make_samples fuzz/seeds tests/corpus
//
// The corpus test checks that the committed files are still exactly what this writes.
#include <cstdio>
#include <string>
#include <vector>

#include "file_io.hpp"
#include "samples.hpp"

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_samples SEEDS_DIR CORPUS_DIR\n");
        return 2;
    }
    for (const auto &s : seed_samples())
        write_file(std::string(argv[1]) + "/" + s.name, s.bytes);
    for (const auto &s : corpus_samples())
        write_file(std::string(argv[2]) + "/" + s.name, s.bytes);
    return 0;
}
