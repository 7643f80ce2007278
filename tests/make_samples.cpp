// make_samples - writes the fuzzing seeds and the hand-made malformed pictures of the regression
// corpus, so that every committed sample has a recipe; given glimtor, also glimtor-view's seeds,
// which glimtor writes, and the arrays in other programs' forms beside them:
//
//     make_samples fuzz/seeds tests/corpus [fuzz/seeds-view build/default/glimtor]
//
// The corpus test checks that the committed files are still exactly what this writes.
#include <cstdio>
#include <string>
#include <vector>

#include "file_io.hpp"
#include "samples.hpp"

int main(int argc, char **argv) {
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: make_samples SEEDS_DIR CORPUS_DIR [VIEW_SEEDS_DIR GLIMTOR]\n");
        return 2;
    }
    for (const auto &s : seed_samples())
        write_file(std::string(argv[1]) + "/" + s.name, s.bytes);
    for (const auto &s : corpus_samples())
        write_file(std::string(argv[2]) + "/" + s.name, s.bytes);
    for (const auto &s : argc == 5 ? view_array_seeds() : std::vector<Sample>{})
        write_file(std::string(argv[3]) + "/" + s.name, s.bytes);
    for (const auto &s : argc == 5 ? view_seed_recipes() : std::vector<ViewSeed>{}) {
        const auto bytes = view_seed_bytes(s, argv[4]);
        if (bytes.empty()) {
            std::fprintf(stderr, "make_samples: %s did not write %s\n", argv[4], s.name.c_str());
            return 1;
        }
        write_file(std::string(argv[3]) + "/" + s.name, bytes);
    }
    return 0;
}
