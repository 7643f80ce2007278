// Every file of tests/corpus through glimtor, with the output path absent and with it holding
// bytes that must survive; and the committed samples against their recipes.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "contract.hpp"
#include "samples.hpp"
#include "suite.hpp"

namespace fs = std::filesystem;

namespace {

const fs::path kSourceTree = kSourceDir;

TEST(Samples, CommittedFilesMatchTheirRecipes) {
    for (const auto &[dir, samples] : {std::pair{kSourceTree / "fuzz/seeds", seed_samples()},
                                       std::pair{kSourceTree / "tests/corpus", corpus_samples()}})
        for (const auto &s : samples)
            EXPECT_EQ(read_file((dir / s.name).string()), s.bytes)
                << s.name << ": run make_samples fuzz/seeds tests/corpus";
}

// The corpus files, plus two inputs that cannot be files in it.
std::vector<std::string> corpus_inputs() {
    std::vector<std::string> inputs;
    for (const auto &entry : fs::directory_iterator(kSourceTree / "tests/corpus"))
        inputs.push_back(entry.path().string());
    std::sort(inputs.begin(), inputs.end());
    inputs.push_back("missing-input.bmp");
    inputs.push_back("input-is-a-directory");
    return inputs;
}

TEST(Corpus, EveryInputMeetsTheContract) {
    const auto inputs = corpus_inputs();
    ASSERT_GE(inputs.size(), 20u);
    int accepted = 0;
    for (const auto &in : inputs) {
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(in + (existing ? ", output existed" : ", output absent"));
            ScratchDir dir;
            fs::create_directory(dir / "input-is-a-directory");
            const std::string kept = "int keep_me;\n";
            if (existing) write_file(dir / "out.c", {kept.begin(), kept.end()});
            const PathState before = snapshot(dir / "out.c");

            const auto r = run_program({kGlimtor, in, "out.c"}, dir.path().string());

            EXPECT_TRUE(meets_contract(r, in, "out.c", dir / "out.c", before));
            if (r.status == 0 && !existing) {
                ++accepted;
                const auto cc = compile_generated(dir, "out.c", "Splash");
                EXPECT_EQ(cc.status, 0) << cc.out << cc.err;
            }
        }
    }
    EXPECT_GT(accepted, 0) << "the corpus should hold accepted pictures too";
}

// The output side under the same contract, with a valid picture: a folder that is missing, a
// folder as the output, a full device, and the input again under other spellings.
TEST(Corpus, OutputFaultsMeetTheContract) {
    const std::string in = (kSourceTree / "tests/corpus/valid-124-byte-header.bmp").string();
    for (const std::string out : {"none/out.c", "folder", "/dev/full", "./in.bmp", "link.bmp"}) {
        SCOPED_TRACE(out);
        ScratchDir dir;
        fs::copy_file(in, dir / "in.bmp");
        fs::create_directory(dir / "folder");
        fs::create_symlink("in.bmp", dir / "link.bmp");
        const std::string path = out[0] == '/' ? out : dir / out;
        const PathState before = snapshot(path);

        const auto r = run_program({kGlimtor, "in.bmp", out}, dir.path().string());

        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(meets_contract(r, "in.bmp", out, path, before));
        EXPECT_EQ(read_file(dir / "in.bmp"), read_file(in)) << "the input was changed";
    }
}

} // namespace
