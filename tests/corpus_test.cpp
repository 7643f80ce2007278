// Every file of tests/corpus through glimtor, with the output path absent and with it holding
// bytes that must survive; and the committed samples against their recipes.
#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "contract.hpp"
#include "file_io.hpp"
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

// glimtor-view's seeds are what glimtor writes today, so that its fuzzing starts from files as
// they are made; each is a file glimtor-view reads.
TEST(Samples, ViewSeedsAreWhatGlimtorWrites) {
    for (const auto &seed : view_seed_recipes()) {
        SCOPED_TRACE(seed.name);
        const std::string committed = (kSourceTree / "fuzz/seeds-view" / seed.name).string();
        const auto written = view_seed_bytes(seed, kGlimtor);
        ASSERT_FALSE(written.empty()) << "glimtor refused the recipe";
        EXPECT_EQ(read_file(committed), written)
            << "run make_samples fuzz/seeds tests/corpus fuzz/seeds-view <glimtor>";
        EXPECT_EQ(run_program({kView, committed}).status, 0);
    }
}

// glimtor-view's seeds in other programs' forms are their recipes, and glimtor-view reads each
// as the fuzzer runs it (the file of several arrays with --array).
TEST(Samples, ViewArraySeedsAreTheirRecipes) {
    for (const auto &seed : view_array_seeds()) {
        SCOPED_TRACE(seed.name);
        const std::string committed = (kSourceTree / "fuzz/seeds-view" / seed.name).string();
        EXPECT_EQ(read_file(committed), seed.bytes)
            << "run make_samples fuzz/seeds tests/corpus fuzz/seeds-view <glimtor>";
        const std::vector<std::string> array = seed.name == "array-several.c"
                                                   ? std::vector<std::string>{"--array", "logo"}
                                                   : std::vector<std::string>{};
        for (const bool guess : {false, true}) {
            std::vector<std::string> args = {kView};
            if (guess)
                args.push_back("--guess");
            else
                args.insert(args.end(), kArraySeedOptions.begin(), kArraySeedOptions.end());
            args.insert(args.end(), array.begin(), array.end());
            args.push_back(committed);
            const auto r = run_program(args);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.out, "");
        }
    }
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

// The same inputs through the other layouts: status 0 and a file that glimtor-view shows as it
// shows the module's halves of the input, or status 1, one of the messages, and the output as
// it was.
TEST(Corpus, EveryInputMeetsTheContractInEveryLayout) {
    static const std::regex message(
        "(Signature is not BM|Info header is smaller than 40 bytes|Colors is not 1|Width is not "
        "128|Height is not 64|Width is not within 1\\.\\.4096|Height is not within "
        "1\\.\\.4096|Compression is not 0), exiting\n|Error reading file [^\n]+\nLength is "
        "[0-9]+\n|Error opening INPUT file [^\n]+\\.\n");
    int accepted = 0;
    for (const auto &in : corpus_inputs())
        for (const char *layout : {"pages", "xbm", "rows", "st7920"}) {
            SCOPED_TRACE(in + " --layout " + layout);
            ScratchDir dir;
            fs::create_directory(dir / "input-is-a-directory");
            const std::string kept = "int keep_me;\n";
            write_file(dir / "out.c", {kept.begin(), kept.end()});

            const auto r =
                run_program({kGlimtor, "--layout", layout, in, "out.c"}, dir.path().string());

            if (r.status == 1) {
                const std::string said =
                    r.err.empty() ? r.out.substr(r.out.rfind("\n", r.out.size() - 2) + 1) : r.err;
                EXPECT_TRUE(std::regex_match(said, message)) << said;
                EXPECT_EQ(read_text(dir / "out.c"), kept);
                continue;
            }
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_TRUE(r.err.empty() || r.err == kPaletteNote) << r.err;
            ++accepted;
            const auto view = run_program({kView, "out.c", "out.pbm"}, dir.path().string());
            ASSERT_EQ(view.status, 0) << view.err;
            // The module's halves of the same input, checked against the picture above.
            ASSERT_EQ(run_program({kGlimtor, in, "halves.c"}, dir.path().string()).status, 0);
            ASSERT_EQ(run_program({kView, "halves.c", "halves.pbm"}, dir.path().string()).status,
                      0);
            EXPECT_EQ(read_file(dir / "out.pbm"), read_file(dir / "halves.pbm"));
        }
    EXPECT_GT(accepted, 0);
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
