// glimtor in a firmware build: the install tree, the CMake package with glimtor_add_image (from
// an install and from the source tree, natively and for AVR and Cortex-M), under Ninja and
// Unix Makefiles, the Debian package, and the manual pages.
//
// The cross compilers come from Debian (gcc-avr, avr-libc, binutils-avr, gcc-arm-none-eabi,
// libnewlib-arm-none-eabi). Without them a test skips, except in CI, where it fails.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp_fixture.hpp"
#include "file_io.hpp"
#include "layout_oracle.hpp"
#ifdef GLIMTOR_PREP_EXE
#include "picture_fixture.hpp"
#endif
#include "run_program.hpp"
#include "suite.hpp"

namespace fs = std::filesystem;

namespace {

// These paths come from macros that the build defines as string literals. kBinaryDir is a finished
// build of glimtor: install_glimtor installs from it, and the manual page and changelog tests read
// the files configured into it, so it has to be built before the tests run.
const std::string kBinaryDir = GLIMTOR_BINARY_DIR;
const std::string kCMake = GLIMTOR_CMAKE;
const std::string kCPack = GLIMTOR_CPACK;
const std::string kSplash = kSourceDir + "/examples/splash.bmp";
// The constants here are initialised in the order they are written, so kFirmware has to stay above
// kAvrToolchain, which is made from it.
const std::string kFirmware = kSourceDir + "/examples/firmware";
const std::string kAvrToolchain = kFirmware + "/avr-atmega328p.cmake";

// Counts occurrences by searching on from one character past the last match, so overlapping ones
// count too: "aa" is in "aaa" twice. The tests give it the line a conversion prints, and a count
// of 1 means that the conversion ran exactly once in that build.
std::size_t count(const std::string &text, const std::string &what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A second picture with no symmetry, so a swapped half, line or bit shows.
const auto kIconPixels = [](std::size_t x, std::size_t y) { return (x * 3 + y * y) % 7 == 0; };

// Only puts the command line together; the caller hands it to must when the configure step has to
// succeed, or to run_program when it is expected to fail. The caller's options come last, and an
// option with a separate value, such as --toolchain, takes two elements of the vector.
std::vector<std::string> configure(const std::string &source, const std::string &build,
                                   std::vector<std::string> options,
                                   const std::string &generator = "Ninja") {
    std::vector<std::string> args = {kCMake, "-S", source, "-B", build, "-G", generator};
    // Ninja is named by its full setting from this build, so the inner configure step does not
    // have to look for it. The macro is joined to the literal before it by the preprocessor, so it
    // must itself be a string literal. For Unix Makefiles CMake finds make on its own, which is
    // why those tests ask for make first.
    if (generator == "Ninja") args.push_back("-DCMAKE_MAKE_PROGRAM=" GLIMTOR_MAKE_PROGRAM);
    args.insert(args.end(), options.begin(), options.end());
    return args;
}

// glimtor installed into <dir>/prefix, as a user's `cmake --install` does.
std::string install_glimtor(const ScratchDir &dir) {
    // The prefix lies inside the scratch folder, so each test has an install of its own and may
    // touch or change the programs in it without disturbing another test.
    const std::string prefix = dir / "prefix";
    must({kCMake, "--install", kBinaryDir, "--prefix", prefix});
    return prefix;
}

// A touch as the user's editor does it: the file is newer than anything built from it so far,
// and not in the future, which Make would take for clock skew.
void touch(const std::string &path) {
    // Changes the time and leaves the content alone, so what a test sees afterwards is the build's
    // reaction to a newer file with the same bytes. This overload throws if the path does not
    // exist.
    fs::last_write_time(path, fs::file_time_type::clock::now());
}

// Gives paths relative to root, so a test can compare them with a literal list wherever the
// scratch folder is. Folders are left out, even empty ones; a test that cares about a left-over
// folder has to look for it itself.
std::vector<std::string> files_under(const std::string &root) {
    std::vector<std::string> files;
    for (const auto &e : fs::recursive_directory_iterator(root))
        if (!e.is_directory()) files.push_back(fs::relative(e.path(), root).string());
    // Directory iteration has no promised order, so without the sort a comparison with a literal
    // list could fail from one file system to the next.
    std::sort(files.begin(), files.end());
    return files;
}

// "<address> <size> <type> <name>" lines of nm -S, for one symbol.
struct Symbol {
    // These defaults are also what symbol() returns for a name it does not find. Size 0 and type
    // '?' match none of the values the tests expect, so an absent symbol fails the check on its
    // size.
    unsigned long address = 0, size = 0;
    char type = '?';
};
// The name goes into the pattern unescaped, which suits C identifiers. The single type character
// and the space before it, and the line break after it, make it match as a whole: "left" does not
// find "splash_left". A symbol that nm lists without a size has one column less and is not found.
Symbol symbol(const std::string &nm_out, const std::string &name) {
    const std::regex line("([0-9a-f]+) ([0-9a-f]+) (.) " + name + "\n");
    std::smatch m;
    if (!std::regex_search(nm_out, m, line)) return {};
    // nm prints both numbers in hexadecimal without a prefix, hence base 16: a size column of
    // 00000200 becomes 512, the length of one half of a 128x64 picture.
    return {std::stoul(m[1], nullptr, 16), std::stoul(m[2], nullptr, 16), m[3].str()[0]};
}

// A firmware of its own with two pictures: splash.bmp and icon-small.bmp, default names.
void write_two_picture_project(const ScratchDir &dir, const std::string &main_c,
                               const std::string &progmem) {
    // Writes the sources and leaves configuring to the caller, who chooses the toolchain and how
    // glimtor is found. The progmem text is pasted at the end of both glimtor_add_image calls:
    // "PROGMEM" for AVR, or an empty string for plain constant arrays. No NAME is given, so the
    // names come from the files, and icon-small.bmp becomes icon_small.
    fs::create_directories(dir / "fw");
    fs::copy_file(kSplash, dir / "fw/splash.bmp");
    write_file(dir / "fw/icon-small.bmp", make_bmp({.dark = kIconPixels}));
    // With -Wall -Wextra -Werror a warning from main.c, from a generated header or from a
    // generated source stops the build, so a build that succeeds also shows that the generated
    // code compiles without warnings.
    const std::string cmake = "cmake_minimum_required(VERSION 3.25)\n"
                              "project(two_pictures LANGUAGES C)\n"
                              "find_package(glimtor 1.0 CONFIG REQUIRED)\n"
                              "add_executable(fw main.c)\n"
                              "target_compile_options(fw PRIVATE -Os -Wall -Wextra -Werror)\n"
                              "glimtor_add_image(fw splash.bmp " +
                              progmem +
                              ")\n"
                              "glimtor_add_image(fw icon-small.bmp " +
                              progmem + ")\n";
    write_file(dir / "fw/CMakeLists.txt", {cmake.begin(), cmake.end()});
    write_file(dir / "fw/main.c", {main_c.begin(), main_c.end()});
}

// The steps share one build tree and depend on their order: each changes one thing, builds, and
// reads from the log whether the conversion ran. The last step leaves the picture in a state that
// cannot be built, so a new step belongs before it.
TEST(Integration, InstalledPackageServesANativeFirmwareBuild) {
    ScratchDir dir;
    const std::string prefix = install_glimtor(dir);
    for (const char *file :
         {"bin/glimtor", "bin/glimtor-view", "share/man/man1/glimtor.1.gz",
          "share/man/man1/glimtor-view.1.gz", "share/doc/glimtor/README.md",
          "share/doc/glimtor/copyright", "share/doc/glimtor/changelog.gz",
          "share/cmake/glimtor/glimtorConfig.cmake",
          "share/cmake/glimtor/glimtorConfigVersion.cmake",
          "share/cmake/glimtor/glimtorTargets.cmake", "include/glimtor/glimtor_unpack.h"})
        EXPECT_TRUE(fs::exists(prefix + "/" + file)) << file;

    // The example firmware, finding glimtor only through find_package, on a picture of its own.
    const std::string picture = dir / "splash.bmp";
    // The test touches this picture and later overwrites it, so it works on a copy and leaves the
    // example in the source tree alone.
    fs::copy_file(kSplash, picture);
    const std::string build = dir / "build";
    must(configure(kFirmware, build,
                   {"-DCMAKE_PREFIX_PATH=" + prefix, "-DSPLASH_PICTURE=" + picture}));
    // The build prints "glimtor: splash.c" when it converts the picture. Later steps look for the
    // same text, to find that the conversion ran again or that it did not.
    const auto first = must({kCMake, "--build", build});
    EXPECT_EQ(count(first.out, "glimtor: splash.c"), 1u) << first.out;
    // Runs the built program, which is possible because this is a native build, and compares what
    // it draws with the screen worked out from the original bitmap. This covers the whole path
    // from picture to array to program.
    EXPECT_EQ(must({build + "/splash_firmware"}).out, firmware_screen_of(kSplash));

    // A touched picture: the conversion runs again, and nothing is compiled or linked.
    touch(picture);
    // The picture's bytes are the same, so the new conversion gives the same splash.c and
    // splash.h. "Building" and "Linking" are CMake's own progress words, and their absence shows
    // that the unchanged result did not look newer to the compile step.
    const auto touched = must({kCMake, "--build", build});
    EXPECT_EQ(count(touched.out, "glimtor: splash.c"), 1u) << touched.out;
    EXPECT_EQ(touched.out.find("Building"), std::string::npos) << touched.out;
    EXPECT_EQ(touched.out.find("Linking"), std::string::npos) << touched.out;
    // This build follows one that converted without changing the result. If the conversion left
    // nothing newer than the touched picture behind, it would run again here and in every later
    // build.
    EXPECT_EQ(must({kCMake, "--build", build}).out.find("glimtor:"), std::string::npos)
        << "a second build must have nothing to do";

    // A new glimtor converts again too.
    touch(prefix + "/bin/glimtor");
    // The program is an input of the conversion just as the picture is, so an upgraded glimtor
    // must not leave arrays made by the old one in the build tree.
    EXPECT_NE(must({kCMake, "--build", build}).out.find("glimtor: splash.c"), std::string::npos);

    // glimtor's note on a white-first palette reaches the build log; the build goes on.
    write_file(picture, make_bmp({.light_first = true}));
    // The build has to go on, so must is used here, and the note is looked for with the picture's
    // full path in front, which tells a reader of a long log which picture is meant.
    const auto noted = must({kCMake, "--build", build});
    EXPECT_NE(noted.out.find(picture + ": Note: the palette lists the light colour first"),
              std::string::npos)
        << noted.out;

    // A picture glimtor rejects fails the build with glimtor's own message.
    write_file(picture, make_bmp({.bpp = 4}));
    // run_program hands back a failed status for the test to look at, where must would treat it as
    // an error of the test. Output and errors are searched together below, because the generator
    // decides which stream shows the output of a failed command.
    const auto bad = run_program({kCMake, "--build", build}, "", 600);
    EXPECT_NE(bad.status, 0);
    for (const char *line : {"Bmp summary:", "\tBpp      : 4\n", "Colors is not 1, exiting"})
        EXPECT_NE((bad.out + bad.err).find(line), std::string::npos) << bad.out << bad.err;
    // and leaves nothing of the failed conversion beside the files of the last good one, not
    // even the empty folder it was written in.
    EXPECT_EQ(files_under(build + "/glimtor_images"),
              (std::vector<std::string>{"splash.c", "splash.h", "splash.log", "splash.options",
                                        "splash.stamp"}));
    // files_under above leaves folders out, so an empty splash.new would not have shown in its
    // list and needs a check of its own.
    EXPECT_FALSE(fs::exists(build + "/glimtor_images/splash.new"));
}

// COMPRESS through the installed package: the stream of the picture, decoded by the installed
// glimtor_unpack.h (which glimtor::unpack puts on the include path), is the raw array of the
// same picture; a new COMPRESS converts again.
TEST(Integration, AddImageCompressesWithTheInstalledDecoder) {
    // One picture is added twice in the pages layout, once as the plain array raw and once
    // compressed as packed. The program decodes packed and compares it with raw, so the expected
    // bytes need no copy in the test. The three methods then go through the same build tree, one
    // after another.
    ScratchDir dir;
    const std::string prefix = install_glimtor(dir);
    fs::create_directories(dir / "fw");
    fs::copy_file(kSplash, dir / "fw/splash.bmp");
    // The method is the CMake variable HOW, so configuring again with another -DHOW changes the
    // call while CMakeLists.txt stays as it is. That a new value converts again therefore cannot
    // be put down to an edited file.
    const std::string cmake =
        "cmake_minimum_required(VERSION 3.25)\n"
        "project(packed LANGUAGES C)\n"
        "find_package(glimtor 1.0 CONFIG REQUIRED)\n"
        "add_executable(fw main.c)\n"
        "target_compile_options(fw PRIVATE -std=c99 -Wall -Wextra -pedantic -Werror)\n"
        "glimtor_add_image(fw splash.bmp NAME raw LAYOUT pages)\n"
        "glimtor_add_image(fw splash.bmp NAME packed LAYOUT pages COMPRESS ${HOW})\n";
    // main.c includes packed.h and raw.h but not the decoder, so the generated header has to bring
    // that in. It counts the decoded bytes that equal raw's, prints for example "1024 of 1024, 300
    // bytes", and returns what the decoder says about failure. The name packed_packed_bytes is the
    // image's name, packed, with _packed_bytes after it.
    const std::string main_c =
        "#include <stdio.h>\n"
        "#include \"packed.h\"\n"
        "#include \"raw.h\"\n"
        "int main(void) {\n"
        "    struct glimtor_unpack u;\n"
        "    unsigned i, same = 0;\n"
        "    glimtor_unpack_begin(&u, packed, packed_packed_bytes);\n"
        "    for (i = 0; i < sizeof raw; ++i) same += glimtor_unpack_next(&u) == raw[i];\n"
        "    printf(\"%u of %u, %u bytes\\n\", same, (unsigned)sizeof raw,\n"
        "           (unsigned)packed_packed_bytes);\n"
        "    return glimtor_unpack_failed(&u);\n"
        "}\n";
    write_file(dir / "fw/CMakeLists.txt", {cmake.begin(), cmake.end()});
    write_file(dir / "fw/main.c", {main_c.begin(), main_c.end()});
    const std::string build = dir / "build";
    must(configure(dir / "fw", build, {"-DCMAKE_PREFIX_PATH=" + prefix, "-DHOW=stream"}));
    must({kCMake, "--build", build});
    const auto run = must({build + "/fw"});
    // 128x64 pixels at 8 to a byte are 1024 bytes, so this text means that each decoded byte
    // matched. The part after the comma is cut off because the compressed length is compared on
    // its own.
    EXPECT_EQ(run.out.substr(0, run.out.find(',')), "1024 of 1024") << run.out;
    // In "1024 of 1024, 300 bytes" the comma is at position 12, so the number begins at 14, and
    // stoul stops at the space after 300. Compression has to gain something on this picture, so
    // equal length is not enough.
    EXPECT_LT(std::stoul(run.out.substr(run.out.find(", ") + 2)), 1024u) << run.out;
    EXPECT_NE(read_text(build + "/glimtor_images/packed.h").find("#include \"glimtor_unpack.h\""),
              std::string::npos);

    // The window, through the header that asks the installed decoder for it.
    must(configure(dir / "fw", build, {"-DHOW=window"}));
    must({kCMake, "--build", build});
    const auto window = must({build + "/fw"});
    EXPECT_EQ(window.out.substr(0, window.out.find(',')), "1024 of 1024") << window.out;
    EXPECT_LT(std::stoul(window.out.substr(window.out.find(", ") + 2)),
              std::stoul(run.out.substr(run.out.find(", ") + 2)))
        << "the window is smaller than the stream";
    EXPECT_NE(read_text(build + "/glimtor_images/packed.h").find("#define GLIMTOR_UNPACK_WINDOW"),
              std::string::npos);

    // Another method converts again: none is the raw array, which has no packed_bytes.
    must(configure(dir / "fw", build, {"-DHOW=none"}));
    const auto none = run_program({kCMake, "--build", build}, "", 600);
    EXPECT_NE(none.status, 0) << "packed_packed_bytes is defined without compression";
    EXPECT_EQ(read_text(build + "/glimtor_images/packed.h").find("packed_bytes"),
              std::string::npos);

    // An unknown method has to stop at the configure step, before anything is built. CMake breaks
    // long messages into indented lines; replacing each line break and the spaces after it by one
    // space lets the sentence be found whole.
    const auto wrong = run_program(configure(dir / "fw", build, {"-DHOW=zip"}), "", 120);
    EXPECT_NE(wrong.status, 0);
    EXPECT_NE(std::regex_replace(wrong.err, std::regex("\n *"), " ")
                  .find("COMPRESS is one of none, stream, window, auto, not 'zip'"),
              std::string::npos)
        << wrong.err;
}

// As a subproject under Unix Makefiles: the build settles, the generated files name no path of
// this machine, and installing the firmware installs nothing of glimtor.
TEST(Integration, SourceTreeAsSubprojectSettlesAndStaysOutOfTheWay) {
    // Here the example firmware takes glimtor through GLIMTOR_SOURCE_TREE, so glimtor is built as
    // part of the firmware's own build. The picture is a copy because the test touches it.
    REQUIRE_PROGRAMS("make");
    ScratchDir dir;
    const std::string picture = dir / "splash.bmp";
    fs::copy_file(kSplash, picture);
    const std::string build = dir / "build";
    must(configure(kFirmware, build,
                   {"-DGLIMTOR_SOURCE_TREE=" + kSourceDir, "-DSPLASH_PICTURE=" + picture},
                   "Unix Makefiles"));
    const auto first = must({kCMake, "--build", build});
    EXPECT_EQ(count(first.out, "glimtor: splash.c"), 1u) << first.out;
    EXPECT_EQ(must({build + "/splash_firmware"}).out, firmware_screen_of(kSplash));
    // The firmware needs the converter and not the viewer, so the viewer must not add to the build
    // time of a project that merely includes glimtor.
    EXPECT_FALSE(fs::exists(build + "/glimtor/glimtor-view")) << "built without being asked for";

    // Make goes by file times alone, so after a touched picture has been converted something newer
    // than the picture must stay behind, or the second build of a round would convert again. The
    // second round shows that the next touch is still noticed once the build has settled.
    for (int round = 0; round < 2; ++round) {
        touch(picture);
        const auto touched = must({kCMake, "--build", build});
        EXPECT_EQ(count(touched.out, "glimtor: splash.c"), 1u) << touched.out;
        const auto settled = must({kCMake, "--build", build});
        EXPECT_EQ(settled.out.find("glimtor:"), std::string::npos) << settled.out;
    }

    // The header names the picture by its file name without the folder. The loop below looks for
    // the scratch folder and the source folder in both files, since either would make the
    // generated text differ from one machine to the next.
    const std::string header = read_text(build + "/glimtor_images/splash.h");
    EXPECT_NE(header.find("made by glimtor from splash.bmp"), std::string::npos) << header;
    for (const auto *file : {"splash.h", "splash.c"}) {
        const std::string text = read_text(build + "/glimtor_images/" + file);
        EXPECT_EQ(text.find(dir.path().string()), std::string::npos) << file;
        EXPECT_EQ(text.find(kSourceDir), std::string::npos) << file;
    }

    const std::string prefix = dir / "prefix";
    must({kCMake, "--install", build, "--prefix", prefix});
    // The list has to match exactly, so a single file of glimtor's in the firmware's install would
    // fail here.
    EXPECT_EQ(files_under(prefix), std::vector<std::string>{"bin/splash_firmware"});
    // CPack writes CPackConfig.cmake when a project includes it. In a subproject that would take
    // the packaging settings away from the firmware's own project.
    EXPECT_FALSE(fs::exists(build + "/CPackConfig.cmake")) << "glimtor set up CPack";
}

// glimtor_add_set in a firmware build, from the installed package under Ninja and from the
// source tree under Unix Makefiles: a GLOB of pictures in natural order, each step's frame as
// the layout's definition gives it; quiet and settled on the second build; a touched picture
// runs the step once; an added picture is noticed by the configure step; a wrong value stops
// the configure step with a message.
TEST(Integration, AddSetMakesASetInAFirmwareBuildAndNoticesNewPictures) {
    // Makes the k-th test pattern, so that pictures can be told apart by their bytes. For k = 1 a
    // pixel is dark where (3x + y*y) % 5 is 0: (0,0) and (5,0) are dark, (1,0) is not. The inner
    // lambda takes k by value because it is used after the call that made it has returned.
    const auto dark = [](int k) {
        return [k](std::size_t x, std::size_t y) {
            return (x * static_cast<std::size_t>(2 * k + 1) + y * y) %
                       static_cast<std::size_t>(k + 4) ==
                   0;
        };
    };
    // The generator also decides where glimtor comes from: the installed package under Ninja, the
    // source tree under Unix Makefiles. Two rounds thus cover both generators and both ways in,
    // and SCOPED_TRACE tells which round a failure belongs to.
    for (const std::string generator : {"Ninja", "Unix Makefiles"}) {
        SCOPED_TRACE(generator);
        if (generator != "Ninja") REQUIRE_PROGRAMS("make");
        ScratchDir dir;
        const bool installed = generator == "Ninja";
        const std::string prefix = installed ? install_glimtor(dir) : "";
        fs::create_directories(dir / "fw/frames");
        // Written in this order on purpose: natural order is frame1, frame2, frame10.
        for (const auto &[file, k] : std::vector<std::pair<std::string, int>>{
                 {"frame10.bmp", 3}, {"frame2.bmp", 2}, {"frame1.bmp", 1}})
            write_file(dir / ("fw/frames/" + file), make_sized_bmp(16, 16, dark(k)));
        // The two ways in differ in one line, and glimtor_add_set has to be available after
        // either. GLOB is resolved by the configure step, which matters for the added picture
        // further down.
        const std::string cmake =
            "cmake_minimum_required(VERSION 3.25)\nproject(fw C)\n" +
            std::string(installed ? "find_package(glimtor REQUIRED)\n"
                                  : "add_subdirectory(${GLIMTOR_SOURCE_TREE} glimtor)\n") +
            "add_executable(fw main.c)\n"
            "glimtor_add_set(fw boot GLOB frames/*.bmp SIZE 16x16 DELAY 80 LAYOUT rows)\n";
        // Prints one line for each step: its time, then the bytes of its frame. The frame is
        // reached through boot_step_frame, since steps and frames are numbered separately and a
        // step can show a frame that another step shows too.
        const std::string main_c =
            "#include <stdio.h>\n#include \"boot.h\"\nint main(void) {\n"
            "    unsigned i, j;\n"
            "    for (i = 0; i < boot_step_count; ++i) {\n"
            "        printf(\"%u\", (unsigned)boot_step_ms[i]);\n"
            "        for (j = 0; j < boot_frame_bytes; ++j)\n"
            "            printf(\" %02x\", boot_frames[boot_step_frame[i]][j]);\n"
            "        printf(\"\\n\");\n    }\n    return 0;\n}\n";
        write_file(dir / "fw/CMakeLists.txt", {cmake.begin(), cmake.end()});
        write_file(dir / "fw/main.c", {main_c.begin(), main_c.end()});
        const std::string build = dir / "build";
        must(configure(
            dir / "fw", build,
            {installed ? "-DCMAKE_PREFIX_PATH=" + prefix : "-DGLIMTOR_SOURCE_TREE=" + kSourceDir},
            generator));
        // Builds the text the firmware prints for patterns shown in the given order. Each line
        // starts with 80, the DELAY in the project, and the bytes come from the layout's
        // definition in the test's own helper, not from glimtor.
        const auto expected = [&](std::vector<int> ks) {
            std::string text;
            for (int k : ks) {
                text += "80";
                for (std::uint8_t b : layout_bytes_of("rows", dark(k), 16, 16)) {
                    std::ostringstream hex;
                    // A std::uint8_t would be written as a character, so it is widened to unsigned
                    // first. The width and fill give two digits, as %02x does in the firmware: 5
                    // becomes " 05".
                    hex << " " << std::hex << std::setw(2) << std::setfill('0') << unsigned{b};
                    text += hex.str();
                }
                text += "\n";
            }
            return text;
        };
        const auto first = must({kCMake, "--build", build});
        EXPECT_EQ(count(first.out, "glimtor-set: boot.c"), 1u) << first.out;
        // frame1, frame2 and frame10 hold patterns 1, 2 and 3. Sorting the names as plain text
        // would put frame10 second and give 1, 3, 2, so this comparison is what tells natural
        // order from alphabetical order.
        EXPECT_EQ(must({build + "/fw"}).out, expected({1, 2, 3}));
        const auto settled = must({kCMake, "--build", build});
        EXPECT_EQ(settled.out.find("glimtor-set: boot.c"), std::string::npos) << settled.out;

        // One picture of the three is newer, and the set is made again once as a whole, since one
        // boot.c holds the frames of all of them.
        touch(dir / "fw/frames/frame2.bmp");
        const auto touched = must({kCMake, "--build", build});
        EXPECT_EQ(count(touched.out, "glimtor-set: boot.c"), 1u) << touched.out;

        // The test does not configure again by hand: the build itself has to see that the GLOB now
        // matches one more file. Pattern 4 is in frame3, which belongs between frame2 and frame10,
        // so the expected order becomes 1, 2, 4, 3.
        write_file(dir / "fw/frames/frame3.bmp", make_sized_bmp(16, 16, dark(4)));
        const auto added = must({kCMake, "--build", build});
        EXPECT_EQ(count(added.out, "glimtor-set: boot.c"), 1u) << added.out;
        EXPECT_EQ(must({build + "/fw"}).out, expected({1, 2, 4, 3}));
    }

    for (const auto &[call, error] : std::vector<std::pair<std::string, std::string>>{
             {"DELAY 0", "glimtor_add_set: DELAY is a whole number from 1, not '0'"},
             {"DELAY 40 COMPRESS zip",
              "glimtor_add_set: COMPRESS is one of none, stream, window, auto, not 'zip'"},
             {"LAYOUT grey2 LEVELS 16",
              "glimtor_add_set: LEVELS is 4 for the grey2 layout, not '16'"},
             {"INK 0", "glimtor_add_set: INK is for the grey layouts and PALETTE"},
             {"PALETTE bwr LAYOUT pages",
              "glimtor_add_set: PALETTE bwr writes rows planes, not the pages layout"},
             {"PALETTE red", "glimtor_add_set: PALETTE is one of none, bwr, bwy, not 'red'"}}) {
        // A fresh folder for each wrong call, so no cache or build tree of an earlier case can
        // affect the answer.
        ScratchDir dir;
        fs::create_directories(dir / "fw");
        write_file(dir / "fw/a.bmp", make_sized_bmp(16, 16, dark(1)));
        const std::string cmake = "cmake_minimum_required(VERSION 3.25)\nproject(fw C)\n"
                                  "add_subdirectory(${GLIMTOR_SOURCE_TREE} glimtor)\n"
                                  "add_executable(fw main.c)\n"
                                  "glimtor_add_set(fw boot a.bmp " +
                                  call + ")\n";
        write_file(dir / "fw/CMakeLists.txt", {cmake.begin(), cmake.end()});
        // The configure step has to stop, so this file is not compiled; it is there because
        // add_executable names it.
        write_file(dir / "fw/main.c", {'i', 'n', 't', ' ', 'm', 'a', 'i', 'n', ';', '\n'});
        const auto r = run_program(
            configure(dir / "fw", dir / "build", {"-DGLIMTOR_SOURCE_TREE=" + kSourceDir}), "", 600);
        EXPECT_NE(r.status, 0);
        // The text is searched as it was printed, with no line breaks taken out, so these messages
        // have to reach the error stream in one unwrapped line.
        EXPECT_NE(r.err.find(error), std::string::npos) << r.err;
    }
}

// In a cross build for the ATmega328P glimtor-set is built for the build machine, and a
// PROGMEM set's arrays are all in flash, none in RAM; so are a compressed set's, whose target
// finds glimtor_unpack.h through glimtor::unpack, and a window set's, whose header, included
// first, gives the decoder the window that reads both sets' frames.
TEST(Integration, AddSetInAnAvrCrossBuildKeepsTheSetInFlash) {
    // The firmware is built and inspected but not run: avr-nm tells which section each array is
    // in, and avr-size tells how much RAM is taken.
    REQUIRE_PROGRAMS("avr-gcc", "avr-nm", "avr-size");
    ScratchDir dir;
    fs::create_directories(dir / "fw/frames");
    // The three patterns are the diagonals (x + y) % 3 and (x + 2y) % 3 and the upright stripes x
    // % 3, so no two frames are the same and the compressed set has real changes to store between
    // its steps.
    for (int k = 1; k <= 3; ++k)
        write_file(dir / ("fw/frames/f" + std::to_string(k) + ".bmp"),
                   make_sized_bmp(16, 16, [k](std::size_t x, std::size_t y) {
                       return (x + y * static_cast<std::size_t>(k)) % 3 == 0;
                   }));
    // The same pictures become three sets in one program: boot uncompressed, anim as a stream, and
    // win with the window. They share one decoder header, so this build also shows that the three
    // can be used side by side.
    const std::string cmake = "cmake_minimum_required(VERSION 3.25)\nproject(fw C)\n"
                              "add_subdirectory(${GLIMTOR_SOURCE_TREE} glimtor)\n"
                              "add_executable(fw main.c)\n"
                              "glimtor_add_set(fw boot GLOB frames/*.bmp SIZE 16x16 DELAY 300 "
                              "PROGMEM)\n"
                              "glimtor_add_set(fw anim GLOB frames/*.bmp SIZE 16x16 DELAY 300 "
                              "PROGMEM COMPRESS stream)\n"
                              "glimtor_add_set(fw win GLOB frames/*.bmp SIZE 16x16 PROGMEM "
                              "COMPRESS window)\n";
    // Flash on an AVR is read with pgm_read_byte and pgm_read_word, not with a plain array access.
    // The port registers are volatile, so the compiler keeps the reads that feed them. The offset
    // tables have one entry more than they have items: item i is as long as entry i + 1 minus
    // entry i, so entries 10 and 25 mean 15 bytes. win.h has to stay the first include, since it
    // sets the window before the decoder is seen.
    const std::string main_c =
        "#include <avr/io.h>\n#include \"win.h\"\n#include \"boot.h\"\n#include \"anim.h\"\n"
        "int main(void) {\n    unsigned i;\n    struct glimtor_unpack u;\n"
        "    uint32_t offset, count;\n"
        "    for (i = 0; i < boot_step_count; ++i) {\n"
        "        PORTB = pgm_read_byte(&boot_frames[pgm_read_byte(&boot_step_frame[i])][0]);\n"
        "        PORTC = (unsigned char)pgm_read_word(&boot_step_ms[i]);\n    }\n"
        "    glimtor_unpack_begin(&u, anim_packed, pgm_read_byte(&anim_frame_at[1]));\n"
        "    for (i = 0; i < anim_frame_bytes; ++i) PORTB = glimtor_unpack_next(&u);\n"
        "    for (i = 0; i < anim_step_count; ++i) {\n"
        "        glimtor_unpack_begin(&u, anim_changes + pgm_read_byte(&anim_step_at[i]),\n"
        "            pgm_read_byte(&anim_step_at[i + 1]) - pgm_read_byte(&anim_step_at[i]));\n"
        "        while (glimtor_unpack_change(&u, &offset, &count))\n"
        "            while (count--) PORTD = glimtor_unpack_next(&u);\n    }\n"
        "    for (i = 0; i < win_frame_count; ++i) {\n"
        "        glimtor_unpack_begin(&u, win_packed + pgm_read_byte(&win_frame_at[i]),\n"
        "            pgm_read_byte(&win_frame_at[i + 1]) - pgm_read_byte(&win_frame_at[i]));\n"
        "        for (offset = 0; offset < win_frame_bytes; ++offset)\n"
        "            PORTB = glimtor_unpack_next(&u);\n    }\n"
        "    for (;;) {\n    }\n}\n";
    write_file(dir / "fw/CMakeLists.txt", {cmake.begin(), cmake.end()});
    write_file(dir / "fw/main.c", {main_c.begin(), main_c.end()});
    const std::string build = dir / "build";
    must(configure(
        dir / "fw", build,
        {"-DGLIMTOR_SOURCE_TREE=" + kSourceDir, "-DCMAKE_TOOLCHAIN_FILE=" + kAvrToolchain}));
    const auto built = must({kCMake, "--build", build});
    EXPECT_EQ(count(built.out, "glimtor-set: boot.c"), 1u) << built.out;
    const auto nm = must({find_program("avr-nm"), "-S", build + "/fw"}).out;
    // T or t in nm's type column means the text section, which is in flash. The pattern is built
    // for one name at a time and uses multiline, so ^ and $ stand for the ends of a line and a
    // longer name with the same beginning does not match.
    for (const char *array : {"boot_frames", "boot_step_frame", "boot_step_ms", "anim_packed",
                              "anim_frame_at", "anim_changes", "anim_step_at", "anim_step_frame",
                              "anim_step_ms", "win_packed", "win_frame_at"})
        EXPECT_TRUE(std::regex_search(
            nm, std::regex("^[0-9a-f]+ [0-9a-f]+ [Tt] " + std::string(array) + "$",
                           std::regex::multiline)))
            << array << " is not in flash:\n"
            << nm;
    EXPECT_NE(read_text(build + "/glimtor_images/win.h").find("#define GLIMTOR_UNPACK_WINDOW 1"),
              std::string::npos);
    // .data and .bss together are the RAM taken by variables. The backslash put before the section
    // name makes its dot literal, and a section that avr-size does not list adds nothing.
    const auto size = must({find_program("avr-size"), "-A", build + "/fw"}).out;
    unsigned long ram = 0;
    for (const char *section : {".data", ".bss"}) {
        std::smatch m;
        if (std::regex_search(size, m, std::regex(std::string("\\") + section + " +([0-9]+)")))
            ram += std::stoul(m[1]);
    }
    // One 16x16 frame at one bit a pixel is 32 bytes, so even a single frame that ended up in RAM
    // would break this limit.
    EXPECT_LT(ram, 16u) << size;
}

// Two pictures in AVR flash with the installed package: the arrays stay out of RAM, and the
// flash image holds exactly what the module is loaded with.
TEST(Integration, AvrKeepsTwoPicturesInFlash) {
    // This test goes a step further than looking at sections: it takes the flash contents out of
    // the ELF file and compares the bytes at each array's address with what the display is to be
    // loaded with.
    REQUIRE_PROGRAMS("avr-gcc", "avr-nm", "avr-size", "avr-objcopy");
    ScratchDir dir;
    const std::string prefix = install_glimtor(dir);
    // The program reads each array through pgm_read_byte and writes to a volatile port, so the
    // reads stay in. icon_pages.h does not come from the helper's project; the glimtor_add_image
    // call appended to CMakeLists.txt below makes it, and it has to be there before the configure
    // step.
    write_two_picture_project(dir,
                              "#include <avr/io.h>\n"
                              "#include \"icon_pages.h\"\n"
                              "#include \"icon_small.h\"\n"
                              "#include \"splash.h\"\n"
                              "int main(void) {\n"
                              "    for (unsigned i = 0; i < sizeof icon_pages; ++i)\n"
                              "        PORTC = pgm_read_byte(&icon_pages[i]);\n"
                              "    for (unsigned i = 0; i < 512; ++i) {\n"
                              "        PORTB = pgm_read_byte(&splash_left[i]);\n"
                              "        PORTB = pgm_read_byte(&splash_right[i]);\n"
                              "        PORTD = pgm_read_byte(&icon_small_left[i]);\n"
                              "        PORTD = pgm_read_byte(&icon_small_right[i]);\n"
                              "    }\n"
                              "    for (;;) {\n"
                              "    }\n"
                              "}\n",
                              "PROGMEM");
    // Every layout takes PROGMEM: pages as well.
    std::ofstream(dir / "fw/CMakeLists.txt", std::ios::app)
        << "glimtor_add_image(fw icon-small.bmp NAME icon_pages LAYOUT pages PROGMEM)\n";
    const std::string build = dir / "build";
    must(configure(dir / "fw", build,
                   {"--toolchain", kAvrToolchain, "-DCMAKE_PREFIX_PATH=" + prefix}));
    must({kCMake, "--build", build});
    const std::string elf = build + "/fw";

    // avr-size -A: "<section> <size> <address>" lines.
    const auto size = must({find_program("avr-size"), "-A", elf});
    unsigned long ram = 0;
    for (const char *section : {".data", ".bss"}) {
        std::smatch m;
        if (std::regex_search(size.out, m, std::regex(std::string("\\") + section + " +([0-9]+)")))
            ram += std::stoul(m[1]);
    }
    // The smallest array here is one half of 512 bytes, so a single one in RAM already reaches
    // this limit.
    EXPECT_LT(ram, 512u) << "an array is in RAM:\n" << size.out;

    // Writes the .text section as raw bytes. It starts at address 0 on this chip, so an address
    // from avr-nm can be used directly as an index into the file.
    must({find_program("avr-objcopy"), "-O", "binary", "-j", ".text", elf, build + "/flash.bin"});
    const auto flash = read_file(build + "/flash.bin");
    const auto nm = must({find_program("avr-nm"), "-S", elf}).out;
    for (const auto &[stem, bmp] : {std::pair<std::string, std::string>{"splash", kSplash},
                                    {"icon_small", dir / "fw/icon-small.bmp"}}) {
        // The expected halves are worked out from the bitmap file itself, by the test's own
        // helpers: first its dark pixels, then the bytes for the left and the right half, in that
        // order.
        const auto expected = display_bytes(stored_dark_pixels(read_file(bmp)));
        for (std::size_t half = 0; half < 2; ++half) {
            const std::string name = stem + (half == 0 ? "_left" : "_right");
            const Symbol s = symbol(nm, name);
            // These two checks are ASSERTs because the copy below uses the address and size as a
            // range in flash. A symbol that is not found has size 0 and stops here. One in RAM
            // stops at the next line, because AVR tools give data addresses an offset of 0x800000,
            // far beyond the end of the flash image.
            ASSERT_EQ(s.size, 512u) << name << "\n" << nm;
            ASSERT_LE(s.address + s.size, flash.size()) << name << " is not in flash";
            const std::vector<std::uint8_t> bytes(flash.begin() + static_cast<long>(s.address),
                                                  flash.begin() +
                                                      static_cast<long>(s.address + s.size));
            EXPECT_EQ(bytes, expected[half]) << name;
        }
    }
    const Symbol pages = symbol(nm, "icon_pages");
    // The pages layout keeps the whole picture in one array, so it has 128 * 64 / 8 = 1024 bytes
    // where each half has 512.
    ASSERT_EQ(pages.size, 1024u) << nm;
    ASSERT_LE(pages.address + pages.size, flash.size()) << "icon_pages is not in flash";
    EXPECT_EQ(std::vector<std::uint8_t>(flash.begin() + static_cast<long>(pages.address),
                                        flash.begin() + static_cast<long>(pages.address + 1024)),
              layout_bytes_of("pages", kIconPixels, 128, 64));
}

// PROGMEM is taken by what the compiler builds for, not by its file name: an AVR compiler
// under another name, in a toolchain that names no processor, is taken, and a host compiler
// called avr-cc is not.
TEST(Integration, AddImageTakesProgmemByTheTarget) {
    REQUIRE_PROGRAMS("avr-gcc", "cc");
    ScratchDir dir;
    const std::string prefix = install_glimtor(dir);
    write_two_picture_project(dir, "#include \"splash.h\"\nint main(void) { return 0; }\n",
                              "PROGMEM");
    // Makes a compiler with another name: a shell script that replaces itself with the real
    // compiler and passes its arguments on unchanged. The quotes around $@ keep arguments with
    // spaces whole, and without the execute permission CMake could not run it.
    const auto wrapper = [&](const std::string &name, const std::string &compiler) {
        const std::string text = "#!/bin/sh\nexec " + find_program(compiler) + " \"$@\"\n";
        write_file(dir / name, {text.begin(), text.end()});
        fs::permissions(dir / name, fs::perms::owner_all);
    };
    // The names are crossed on purpose: mcu-cc is the AVR compiler and avr-cc is the host's. A
    // check that went by the file name would get both wrong.
    wrapper("mcu-cc", "avr-gcc");
    wrapper("avr-cc", "cc");
    // There is no CMAKE_SYSTEM_PROCESSOR here, so the processor's name cannot give the target away
    // either. CMAKE_TRY_COMPILE_TARGET_TYPE makes CMake's compiler test build a library, which
    // needs no linking for a bare chip, and the package mode BOTH lets find_package look in the
    // prefix as well as in a target root.
    const std::string toolchain = "set(CMAKE_SYSTEM_NAME Generic)\n"
                                  "set(CMAKE_C_COMPILER " +
                                  (dir / "mcu-cc") +
                                  ")\n"
                                  "set(CMAKE_C_FLAGS_INIT -mmcu=atmega328p)\n"
                                  "set(CMAKE_EXE_LINKER_FLAGS_INIT -mmcu=atmega328p)\n"
                                  "set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)\n"
                                  "set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)\n";
    write_file(dir / "mcu.cmake", {toolchain.begin(), toolchain.end()});
    const std::string avr = dir / "avr";
    must(configure(dir / "fw", avr,
                   {"--toolchain", dir / "mcu.cmake", "-DCMAKE_PREFIX_PATH=" + prefix}));
    must({kCMake, "--build", avr});

    // The same project with the same PROGMEM calls, but built for the host: it has to stop at the
    // configure step. The message is compared with CMake's line wrapping taken out.
    const auto host = run_program(
        configure(dir / "fw", dir / "host",
                  {"-DCMAKE_C_COMPILER=" + (dir / "avr-cc"), "-DCMAKE_PREFIX_PATH=" + prefix}),
        "", 120);
    EXPECT_NE(host.status, 0);
    EXPECT_NE(std::regex_replace(host.err, std::regex("\n *"), " ")
                  .find("PROGMEM places the arrays in AVR flash and needs avr-gcc"),
              std::string::npos)
        << host.err;
}

// Cortex-M3 with the installed package, found as a strict cross build finds it: through
// glimtor_DIR, with the search confined to the target's root.
TEST(Integration, CortexM3LinksBothArraysReadOnly) {
    REQUIRE_PROGRAMS("arm-none-eabi-gcc", "arm-none-eabi-nm");
    ScratchDir dir;
    const std::string prefix = install_glimtor(dir);
    // The arrays are plain constants here, as the empty last argument leaves PROGMEM out, and they
    // are read like ordinary arrays. port is volatile, so the loop that reads all four of them is
    // not optimised away.
    write_two_picture_project(dir,
                              "#include \"icon_small.h\"\n"
                              "#include \"splash.h\"\n"
                              "volatile unsigned char port;\n"
                              "int main(void) {\n"
                              "    for (unsigned i = 0; i < 512; ++i)\n"
                              "        port = splash_left[i] ^ splash_right[i] ^\n"
                              "               icon_small_left[i] ^ icon_small_right[i];\n"
                              "    return port;\n"
                              "}\n",
                              "");
    // Package mode ONLY is the strict part: find_package looks under the target's root alone, so
    // CMAKE_PREFIX_PATH would not lead to the scratch prefix and glimtor_DIR is passed instead.
    // Program mode NEVER keeps the search for programs on the build machine. nosys.specs supplies
    // stubs for system calls, so that main can be linked without a system underneath.
    const std::string toolchain = "set(CMAKE_SYSTEM_NAME Generic)\n"
                                  "set(CMAKE_SYSTEM_PROCESSOR arm)\n"
                                  "set(CMAKE_C_COMPILER arm-none-eabi-gcc)\n"
                                  "set(CMAKE_C_FLAGS_INIT \"-mcpu=cortex-m3 -mthumb\")\n"
                                  "set(CMAKE_EXE_LINKER_FLAGS_INIT \"--specs=nosys.specs\")\n"
                                  "set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)\n"
                                  "set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)\n"
                                  "set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)\n";
    write_file(dir / "cortex-m3.cmake", {toolchain.begin(), toolchain.end()});
    const std::string build = dir / "build";
    must(configure(dir / "fw", build,
                   {"--toolchain", dir / "cortex-m3.cmake",
                    "-Dglimtor_DIR=" + prefix + "/share/cmake/glimtor"}));
    must({kCMake, "--build", build});
    const auto nm = must({find_program("arm-none-eabi-nm"), "-S", build + "/fw"}).out;
    for (const char *name :
         {"splash_left", "splash_right", "icon_small_left", "icon_small_right"}) {
        // R is nm's letter for a global symbol in read-only data. An array that had lost its const
        // would show as D, and its initial values would be copied to RAM at start-up.
        const Symbol s = symbol(nm, name);
        EXPECT_EQ(s.size, 512u) << name << "\n" << nm;
        EXPECT_EQ(s.type, 'R') << name << " is not read-only data";
    }
}

// The example firmware for an ATmega328P with glimtor's source tree as a subdirectory: glimtor
// is built for the build machine and runs there.
TEST(Integration, AvrSubdirectoryBuildsGlimtorForTheHost) {
    // A cross build compiles its targets for the chip, but the converter has to run during the
    // build. glimtor therefore needs a second, native build inside the firmware's build folder,
    // and this test looks for its result there.
    REQUIRE_PROGRAMS("avr-gcc", "avr-nm");
    ScratchDir dir;
    const std::string build = dir / "build";
    must(configure(kFirmware, build,
                   {"--toolchain", kAvrToolchain, "-DGLIMTOR_SOURCE_TREE=" + kSourceDir}));
    must({kCMake, "--build", build});
    // Running the program is the proof that it was built for this machine: one made by avr-gcc
    // could not start here.
    EXPECT_EQ(must({build + "/glimtor/host/glimtor", "--version"}).out, "glimtor V 1.0\n");
    const auto nm = must({find_program("avr-nm"), "-S", build + "/splash_firmware"}).out;
    EXPECT_EQ(symbol(nm, "splash_left").size, 512u) << nm;
    EXPECT_EQ(symbol(nm, "splash_right").size, 512u) << nm;
}

// A heading's anchor as Markdown renderers make it: lower case, punctuation but `-` and `_`
// dropped, spaces made `-`; a repeated heading gets `-1`, `-2`, ... after it.
std::set<std::string> anchors_of(const std::string &markdown) {
    // Works line by line through the text. For example "## Use it in your build" gives
    // use-it-in-your-build, and a heading with "a & b" gives a--b, because the & is dropped and
    // both spaces around it become hyphens.
    std::set<std::string> anchors;
    std::map<std::string, int> seen;
    bool in_code = false;
    std::istringstream lines(markdown);
    for (std::string line; std::getline(lines, line);) {
        // A line that starts with three backquotes opens or closes a code block. Inside one, a #
        // begins a comment of a script or a preprocessor line, which must not be taken for a
        // heading.
        if (line.rfind("```", 0) == 0) in_code = !in_code;
        if (in_code || line.empty() || line[0] != '#') continue;
        // Skips the run of # signs, however long. A line of nothing but # signs has no text, and
        // one such as "#define" has no space after the sign, so neither counts as a heading.
        const auto text = line.find_first_not_of('#');
        if (text == std::string::npos || line[text] != ' ') continue;
        std::string slug;
        for (const char c : line.substr(text + 1)) {
            // isalnum and tolower are defined for values of unsigned char and EOF, and a plain
            // char may be negative. Bytes from 0x80 up belong to UTF-8 letters and are kept, so a
            // heading with an accent keeps its letters.
            const auto u = static_cast<unsigned char>(c);
            if (std::isalnum(u) || c == '-' || c == '_' || u >= 0x80)
                slug += static_cast<char>(std::tolower(u));
            else if (c == ' ')
                slug += '-';
        }
        // operator[] starts a new slug at 0, so the first "Options" heading gives options, the
        // second options-1 and the third options-2.
        const int n = seen[slug]++;
        anchors.insert(n == 0 ? slug : slug + "-" + std::to_string(n));
    }
    return anchors;
}

// The installed README and documents link to one another: every relative link names an
// installed file, and every #anchor a heading of the file it points into.
TEST(Integration, InstalledDocumentsLinkToWhatIsInstalled) {
    // Works on the installed copies, not on those in the source tree, because a link can be right
    // in one place and lead nowhere in the other if a document is not installed.
    ScratchDir dir;
    const fs::path docs = fs::path(install_glimtor(dir)) / "share/doc/glimtor";
    std::vector<fs::path> documents = {docs / "README.md"};
    for (const auto &e : fs::directory_iterator(docs / "docs"))
        if (e.path().extension() == ".md") documents.push_back(e.path());
    EXPECT_GE(documents.size(), 2u);
    std::size_t links = 0;
    for (const auto &document : documents) {
        const std::string text = read_text(document.string());
        // Matches the "](target)" part of an inline link and captures the target, which ends at
        // the first space or closing bracket. The iterators of the loop below point into text, so
        // text has to stay alive and unchanged while they run.
        const std::regex link(R"(\]\(([^)\s]+)\))");
        for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
            const std::string target = (*it)[1];
            // A target with "://" leads out of the installed tree and is not followed, so the test
            // needs no network.
            if (target.find("://") != std::string::npos) continue;
            const auto hash = target.find('#');
            // "docs/build.md#options" splits into the file docs/build.md and the anchor options.
            // Without a # the position is npos and substr keeps the whole target. An empty file
            // name, as in "#options", means a heading of the same document. Other names are
            // relative to the folder of the document that holds the link.
            const std::string file = target.substr(0, hash);
            const fs::path to = file.empty() ? document : document.parent_path() / file;
            ++links;
            // Stops here on a missing file, since the anchor check below would have to read it.
            ASSERT_TRUE(fs::is_regular_file(to)) << document << ": " << target;
            if (hash == std::string::npos) continue;
            EXPECT_TRUE(anchors_of(read_text(to.string())).count(target.substr(hash + 1)))
                << document << ": " << target;
        }
    }
    // Without a lower limit this test would pass if the pattern matched nothing at all.
    EXPECT_GE(links, documents.size()) << "no links found";
}

// The README's Source tree has one line for each file the repository holds: its first word is a
// file's path, or a folder's (ending in /) that stands for every file under it. Every file git
// tracks is listed so, once, and every path listed is there.
TEST(Integration, ReadmeSourceTreeListsEveryFile) {
    REQUIRE_PROGRAMS("git");
    // -z ends each name with a zero byte and keeps git from quoting unusual names. run_program is
    // used because a failure has a meaning here: the sources may have been unpacked without a git
    // repository, and then the test is skipped.
    const auto tracked = run_program({find_program("git"), "-C", kSourceDir, "ls-files", "-z"});
    if (tracked.status != 0) GTEST_SKIP() << "not a git checkout: " << tracked.err;
    const std::string readme = read_text(kSourceDir + "/README.md");
    // The line break in front ties the match to the start of a line, so the same words in running
    // text or in a deeper heading are not taken for the section. The list is the first code block
    // after it.
    const auto section = readme.find("\n## Source tree\n");
    ASSERT_NE(section, std::string::npos);
    const auto start = readme.find("```\n", section) + 4;
    std::istringstream block(readme.substr(start, readme.find("```", start) - start));
    std::set<std::string> listed;
    for (std::string line; std::getline(block, line);) {
        // The path ends at the first space; a line with no space is a path as a whole, since
        // substr then runs to the end. A line that starts with a space gives an empty path, which
        // would fail the checks below in a less helpful way.
        const std::string path = line.substr(0, line.find(' '));
        ASSERT_FALSE(path.empty()) << "a line that names no file: '" << line << "'";
        // insert reports through second whether the path was new, so a second line for the same
        // path shows up here.
        EXPECT_TRUE(listed.insert(path).second) << path << " is listed twice";
        const fs::path at = fs::path(kSourceDir) / path;
        EXPECT_TRUE(path.back() == '/' ? fs::is_directory(at) : fs::is_regular_file(at))
            << path << " is listed but not there";
    }
    std::istringstream files(tracked.out);
    for (std::string file; std::getline(files, file, '\0');) {
        // A file is covered by a line of its own or by a folder above it. For
        // examples/firmware/main.c the loop asks for examples/firmware/ and then for examples/,
        // keeping the slash, since that is how folders are listed. The case slash == 0 is handled
        // apart because slash - 1 would wrap to the largest value and start the search from the
        // end again.
        bool covered = listed.count(file) > 0;
        for (auto slash = file.rfind('/'); !covered && slash != std::string::npos;
             slash = slash == 0 ? std::string::npos : file.rfind('/', slash - 1))
            covered = listed.count(file.substr(0, slash + 1)) > 0;
        EXPECT_TRUE(covered) << file << " is not in the README's Source tree: give it a line";
    }
}

// The README's first CMake snippet, copied whole into an empty folder, builds; and the package
// runs under its own policies: the same snippet without its cmake_minimum_required (so every
// policy is old) builds too, natively and from the AVR toolchain; the version file answers
// each request by the major version alone.
TEST(Integration, PackageWorksUnderTheCallersOldPolicies) {
    // The README's snippet is built three times: as written, then without its first line natively
    // and with the AVR toolchain. The pictures are given the names and the folder that the snippet
    // uses, so a change to the snippet may need a change here.
    ScratchDir dir;
    const std::string prefix = install_glimtor(dir);
    fs::create_directories(dir / "fw/images");
    fs::copy_file(kSplash, dir / "fw/images/logo.bmp");
    write_file(dir / "fw/images/icon-small.bmp", make_bmp({.dark = kIconPixels}));
    const std::string readme = read_text(kSourceDir + "/README.md");
    const auto section = readme.find("\n## Use it in your build\n");
    ASSERT_NE(section, std::string::npos);
    // The 9 is the length of the opening "```cmake" with its line break, so the snippet starts at
    // its first command and runs up to the closing backquotes.
    const auto start = readme.find("```cmake\n", section) + 9;
    const std::string snippet = readme.substr(start, readme.find("```", start) - start);
    const std::string first_line = "cmake_minimum_required(VERSION 3.25)\n";
    // An ASSERT, because the second half of the test removes this first line by its length and
    // would cut into other text if the snippet began differently.
    ASSERT_EQ(snippet.rfind(first_line, 0), 0u) << snippet;
    const std::string main_c = "#include \"icon_small.h\"\n#include \"logo.h\"\n"
                               "int main(void) { return logo_left[0] & icon_small_right[511]; }\n";
    write_file(dir / "fw/main.c", {main_c.begin(), main_c.end()});
    write_file(dir / "fw/CMakeLists.txt", {snippet.begin(), snippet.end()});
    const std::string as_written = dir / "as-written";
    must(configure(dir / "fw", as_written, {"-DCMAKE_PREFIX_PATH=" + prefix}));
    must({kCMake, "--build", as_written});

    // Without cmake_minimum_required the project sets no policies, so the package's own code runs
    // in a caller with the old behaviour unless it sets what it needs itself. CMake also warns its
    // developers about the absent line, which -Wno-dev silences.
    const std::string cmake = snippet.substr(first_line.size());
    write_file(dir / "fw/CMakeLists.txt", {cmake.begin(), cmake.end()});
    const std::string native = dir / "native";
    must(configure(dir / "fw", native, {"-Wno-dev", "-DCMAKE_PREFIX_PATH=" + prefix}));
    must({kCMake, "--build", native});
    EXPECT_TRUE(fs::exists(native + "/glimtor_images/icon_small.c"));

    // Which requested versions version 1.0 satisfies.
    const std::vector<std::pair<std::string, bool>> requests = {
        {"1.0", true},        {"1", true},          {"0.9", false},
        {"1.1", false},       {"2.0", false},       {"1.0...2.0", true},
        {"1.0...<2.0", true}, {"0.5...1.0", false}, {"1.0...1.0", true}};
    // One project asks for each version in turn and prints the answer. glimtor_FOUND is unset
    // before each request, so that an earlier answer cannot be read again, and QUIET keeps a
    // refusal from adding to the output. LANGUAGES NONE saves the search for a compiler.
    std::string versions = "project(versions LANGUAGES NONE)\n";
    for (const auto &[request, _] : requests)
        versions += "unset(glimtor_FOUND)\nfind_package(glimtor " + request +
                    " CONFIG QUIET)\nmessage(STATUS \"[" + request + "] ${glimtor_FOUND}\")\n";
    fs::create_directories(dir / "versions");
    write_file(dir / "versions/CMakeLists.txt", {versions.begin(), versions.end()});
    const auto answers = must(configure(dir / "versions", dir / "build-versions",
                                        {"-Wno-dev", "-DCMAKE_PREFIX_PATH=" + prefix}));
    // The brackets around the request and the line break after the answer make the match exact:
    // "[1.0] 1" is not found in the line for 1.0...2.0. For example 1.1 expects 0 because 1.0 is
    // older than that, and 0.9 expects 0 because it has another major version.
    for (const auto &[request, accepted] : requests)
        EXPECT_NE(answers.out.find("[" + request + "] " + (accepted ? "1" : "0") + "\n"),
                  std::string::npos)
            << request << "\n"
            << answers.out;

    // Asked for this late on purpose, so the native builds and the version requests above are
    // tested on a machine without the AVR compiler too.
    REQUIRE_PROGRAMS("avr-gcc");
    const std::string avr = dir / "avr";
    must(configure(dir / "fw", avr,
                   {"-Wno-dev", "--toolchain", kAvrToolchain, "-DCMAKE_PREFIX_PATH=" + prefix}));
    must({kCMake, "--build", avr});
    EXPECT_TRUE(fs::exists(avr + "/my_firmware"));
}

// Mistakes in a glimtor_add_image call stop the configure step with a message that names the
// pictures involved.
TEST(Integration, AddImageMistakesAreConfigureErrors) {
    // name labels a case in the output and in its build folder, and calls is pasted into
    // CMakeLists.txt. The message is held in pieces because absolute paths of the scratch folder
    // stand between them.
    struct Case {
        std::string name, calls;
        std::vector<std::string> expected; // pieces of the message
    };
    const std::vector<Case> cases = {
        {"progmem_without_avr_gcc",
         "glimtor_add_image(fw splash.bmp PROGMEM)",
         {"PROGMEM places the arrays in AVR flash and needs avr-gcc"}},
        {"stem_starts_with_a_digit",
         "glimtor_add_image(fw 8x8.bmp)",
         {"the name '8x8' made from", "8x8.bmp starts with a digit, so give one with NAME"}},
        // A keyword of C or C++ would fail the build, not the configure step.
        {"stem_is_a_keyword",
         "glimtor_add_image(fw new.bmp)",
         {"the name 'new' made from", "/new.bmp is a keyword of C or C++, so give one with NAME"}},
        {"stem_is_a_cxx_keyword",
         "glimtor_add_image(fw art/class.png)",
         {"the name 'class' made from", "class.png is a keyword of C or C++"}},
        {"stem_is_a_c11_keyword",
         "glimtor_add_image(fw _Bool.bmp)",
         {"the name '_Bool' made from", "_Bool.bmp is a keyword of C or C++"}},
        {"name_is_a_keyword",
         "glimtor_add_image(fw splash.bmp NAME int)",
         {"NAME 'int' is a keyword of C or C++"}},
        {"stem_is_progmem",
         "glimtor_add_image(fw PROGMEM.bmp PROGMEM)",
         {"the name 'PROGMEM' made from", "PROGMEM.bmp is the attribute that PROGMEM defines"}},
        // Pictures of different names whose arrays or defines would be one symbol.
        {"xbm_bits_beside_a_name",
         "glimtor_add_image(fw splash.bmp NAME a LAYOUT xbm)\n"
         "glimtor_add_image(fw splash.bmp NAME a_bits LAYOUT pages)",
         {"/fw/splash.bmp and ", "/fw/splash.bmp both give fw the array a_bits"}},
        {"halves_left_beside_a_name",
         "glimtor_add_image(fw splash.bmp NAME b)\n"
         "glimtor_add_image(fw logo.png NAME b_left LAYOUT rows)",
         {"/fw/logo.png and ", "/fw/splash.bmp both give fw the array b_left"}},
        {"size_define_beside_a_name",
         "glimtor_add_image(fw splash.bmp NAME c_width LAYOUT rows)\n"
         "glimtor_add_image(fw logo.png NAME c LAYOUT pages)",
         {"/fw/logo.png and ", "/fw/splash.bmp both give fw the define c_width"}},
        {"unknown_arguments",
         "glimtor_add_image(fw splash.bmp COLOR red)",
         {"unknown arguments: COLOR red"}},
        {"same_output_files",
         "add_executable(fw2 main.c)\nglimtor_add_image(fw splash.bmp)\n"
         "glimtor_add_image(fw2 art/splash.bmp)",
         {"/art/splash.bmp and ", "/fw/splash.bmp would both be converted into"}},
        {"dither_unknown",
         "glimtor_add_image(fw logo.png DITHER bayer)",
         {"DITHER is one of none, floyd-steinberg, atkinson, ordered, not 'bayer'"}},
        {"threshold_out_of_range",
         "glimtor_add_image(fw logo.png THRESHOLD 120)",
         {"THRESHOLD is a number from 0 to 100, not '120'"}},
        {"same_name_in_one_target",
         "glimtor_add_image(fw splash.bmp)\n"
         "glimtor_add_image(fw art/splash.bmp OUTPUT_DIR art)",
         {"/art/splash.bmp and ", "/fw/splash.bmp both give fw the arrays splash_left"}},
        // Names and files that differ only in case share an include guard, and a file on a
        // file system that ignores case.
        {"names_differ_in_case",
         "glimtor_add_image(fw logo.bmp)\nglimtor_add_image(fw art/LOGO.bmp OUTPUT_DIR art)",
         {"/art/LOGO.bmp and ", "/fw/logo.bmp both give fw the arrays LOGO_left"}},
        {"files_differ_in_case",
         "add_executable(fw2 main.c)\nglimtor_add_image(fw splash.bmp)\n"
         "glimtor_add_image(fw2 art/Splash.bmp)",
         {"/art/Splash.bmp and ", "/fw/splash.bmp would both be converted into",
          "glimtor_images/Splash.c"}},
        {"palette_not_rows",
         "glimtor_add_image(fw logo.png PALETTE bwr LAYOUT pages)",
         {"PALETTE bwr writes rows planes, not LAYOUT pages"}},
        {"palette_unknown",
         "glimtor_add_image(fw logo.png PALETTE rgb)",
         {"PALETTE is one of none, bwr, bwy, not 'rgb'"}},
        {"ink_without_grey",
         "glimtor_add_image(fw logo.png INK 0 LAYOUT pages)",
         {"INK is for LAYOUT grey2 or grey4 and PALETTE, not LAYOUT pages"}},
        {"levels_without_grey",
         "glimtor_add_image(fw logo.png LEVELS 4)",
         {"LEVELS 4 is for LAYOUT grey2 or grey4, not LAYOUT halves"}},
        {"grey_with_two_levels",
         "glimtor_add_image(fw logo.png LAYOUT grey2 LEVELS 2)",
         {"LAYOUT grey2 takes LEVELS 4 or 16, not 2"}},
        {"planes_compressed",
         "glimtor_add_image(fw logo.png PALETTE bwy COMPRESS stream)",
         {"COMPRESS is for one array, not PALETTE bwy's two planes"}},
        {"layout_unknown",
         "glimtor_add_image(fw splash.bmp LAYOUT ks0108)",
         {"LAYOUT is one of halves, pages, xbm, rows, st7920, grey2, grey4, not 'ks0108'"}},
        {"size_not_a_size",
         "glimtor_add_image(fw logo.png LAYOUT pages SIZE 16)",
         {"SIZE is <width>x<height>, 1 to 4096 pixels each way, not '16'"}},
        {"size_too_large",
         "glimtor_add_image(fw logo.png LAYOUT pages SIZE 4097x8)",
         {"not '4097x8'"}},
        {"size_zero", "glimtor_add_image(fw logo.png LAYOUT xbm SIZE 0x8)", {"not '0x8'"}},
        {"size_for_halves",
         "glimtor_add_image(fw logo.png SIZE 16x16)",
         {"LAYOUT halves takes 128x64 pictures only, not SIZE 16x16"}},
        {"size_for_st7920",
         "glimtor_add_image(fw logo.png LAYOUT st7920 SIZE 64x32)",
         {"LAYOUT st7920 takes 128x64 pictures only, not SIZE 64x32"}},
        {"name_empty", "glimtor_add_image(fw splash.bmp NAME \"\")", {"NAME needs a value"}},
        {"name_missing", "glimtor_add_image(fw splash.bmp NAME)", {"NAME needs a value"}},
        {"name_twice", "glimtor_add_image(fw splash.bmp NAME NAME)", {"NAME needs a value"}},
        {"dither_empty",
         "glimtor_add_image(fw logo.png DITHER \"\" INVERT)",
         {"DITHER needs a value"}},
        {"name_too_long",
         "glimtor_add_image(fw splash.bmp NAME " + std::string(300, 'n') + ")",
         {"NAME '" + std::string(40, 'n') + "...' has 300 characters, more than the 246"}},
        // Paths that Ninja or Make would split, expand or rewrite.
        {"semicolon", "glimtor_add_image(fw \"a\\;b/splash.bmp\")", {"a semicolon"}},
        {"make_variable", "glimtor_add_image(fw \"$(HOME)/splash.bmp\")", {"'$('"}},
        {"backslash",
         "glimtor_add_image(fw \"a\\\\b/splash.bmp\")",
         {"a\\b/splash.bmp has a backslash"}},
        {"bar", "glimtor_add_image(fw \"a|b/splash.bmp\")", {"a|b/splash.bmp has '|'"}},
        {"colon", "glimtor_add_image(fw a:b/splash.bmp)", {"a:b/splash.bmp has ':'"}},
        {"line_break",
         "glimtor_add_image(fw \"a\\nb/splash.bmp\")",
         {"a?b/splash.bmp has a control character"}},
        {"output_folder",
         "glimtor_add_image(fw splash.bmp OUTPUT_DIR \"x$(y)\")",
         {"the output folder x$(y) has '$('"}},
    };
    // One install serves the whole table. No picture is written into fw, so each message has to
    // come from the call's arguments and not from reading the file.
    ScratchDir dir;
    const std::string prefix = install_glimtor(dir);
    fs::create_directories(dir / "fw");
    // add_executable needs a source to name; an empty one will do, since each case has to stop
    // before anything is compiled.
    write_file(dir / "fw/main.c", {'\n'});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string cmake = "cmake_minimum_required(VERSION 3.25)\n"
                                  "project(mistake LANGUAGES C)\n"
                                  "find_package(glimtor CONFIG REQUIRED)\n"
                                  "add_executable(fw main.c)\n" +
                                  c.calls + "\n";
        write_file(dir / "fw/CMakeLists.txt", {cmake.begin(), cmake.end()});
        // CMakeLists.txt is overwritten for each case, but the build folder is a new one, so a
        // cache left by the case before cannot change the result.
        const std::string build = dir / ("build-" + c.name);
        const auto r =
            run_program(configure(dir / "fw", build, {"-DCMAKE_PREFIX_PATH=" + prefix}), "", 120);
        EXPECT_NE(r.status, 0);
        // CMake wraps long messages: compare with the line breaks and indents taken out.
        const std::string said = std::regex_replace(r.err, std::regex("\n *"), " ");
        // The pieces are searched for one by one, in no fixed order, and EXPECT goes on after a
        // miss, so one run shows each piece that a message lacks.
        for (const auto &piece : c.expected)
            EXPECT_NE(said.find(piece), std::string::npos) << piece << "\n" << r.err;
    }
}

// Every LAYOUT in the build: the header declares what the layout writes, with its length and
// size, for C++ too; the bytes a C++ program reads through it are the layout's, worked out here
// from the picture; a touched picture settles again with nothing compiled.
TEST(Integration, AddImageWritesEveryLayoutWithItsHeader) {
    // One picture is converted once for each layout in the table, and the C++ program, its
    // CMakeLists.txt and the expected output are built from the same table. halves stands first in
    // it and has to stay first, because its lines are put at the start of the expected text.
    ScratchDir dir;
    const std::string prefix = install_glimtor(dir);
    fs::create_directories(dir / "fw");
    write_file(dir / "fw/icon.bmp", make_bmp({.dark = kIconPixels}));
    const std::vector<std::string> layouts = {"halves", "pages", "xbm", "rows", "st7920"};
    std::string cmake = "cmake_minimum_required(VERSION 3.25)\n"
                        "project(layouts LANGUAGES C CXX)\n"
                        "find_package(glimtor 1.0 CONFIG REQUIRED)\n"
                        "add_executable(fw main.cpp)\n";
    std::string main_cpp = "#include <cstdio>\n";
    std::string body;
    for (const auto &layout : layouts) {
        const std::string name = "icon_" + layout;
        cmake += "glimtor_add_image(fw icon.bmp NAME " + name + " LAYOUT " + layout + ")\n";
        main_cpp += "#include \"" + name + ".h\"\n";
        if (layout == "halves") {
            // The halves layout gives two arrays, _left and _right, and prints no size line. Each
            // of the others has one array and defines for width and height, and for xbm the
            // array's name ends in _bits.
            body += "    dump(\"" + name + "_left\", " + name + "_left, sizeof " + name +
                    "_left);\n    dump(\"" + name + "_right\", " + name + "_right, sizeof " + name +
                    "_right);\n";
        } else {
            const std::string array = name + (layout == "xbm" ? "_bits" : "");
            body += "    std::printf(\"" + name + " %d x %d\\n\", " + name + "_width, " + name +
                    "_height);\n    dump(\"" + array + "\", " + array + ", sizeof " + array +
                    ");\n";
        }
    }
    // dump prints an array's name and its bytes in hexadecimal. It is given sizeof the array as
    // the header declares it, so a wrong length in a header changes the output.
    main_cpp +=
        "static void dump(const char *name, const unsigned char *bytes, unsigned long n) {\n"
        "    std::printf(\"%s\", name);\n"
        "    for (unsigned long i = 0; i < n; ++i) std::printf(\" %02x\", bytes[i]);\n"
        "    std::printf(\"\\n\");\n"
        "}\n"
        "int main() {\n" +
        body + "}\n";
    write_file(dir / "fw/CMakeLists.txt", {cmake.begin(), cmake.end()});
    write_file(dir / "fw/main.cpp", {main_cpp.begin(), main_cpp.end()});

    // Formats bytes the way the program's dump does, so the two texts can be compared directly.
    // The buffer of 4 holds a space, two digits and the closing zero.
    const auto hex = [](const std::string &name, const std::vector<std::uint8_t> &bytes) {
        std::string line = name;
        char byte[4];
        for (std::uint8_t b : bytes) {
            std::snprintf(byte, sizeof byte, " %02x", b);
            line += byte;
        }
        return line + "\n";
    };
    const auto halves = display_bytes(kIconPixels);
    std::string expected = hex("icon_halves_left", halves[0]) + hex("icon_halves_right", halves[1]);
    for (const auto &layout : layouts)
        if (layout != "halves")
            expected += "icon_" + layout + " 128 x 64\n" +
                        hex("icon_" + layout + (layout == "xbm" ? "_bits" : ""),
                            layout_bytes_of(layout, kIconPixels, 128, 64));

    const std::string build = dir / "build";
    must(configure(dir / "fw", build, {"-DCMAKE_PREFIX_PATH=" + prefix}));
    must({kCMake, "--build", build});
    EXPECT_EQ(must({build + "/fw"}).out, expected);

    touch(dir / "fw/icon.bmp");
    const auto touched = must({kCMake, "--build", build});
    // The five conversions share the same picture, so a touch has to run each of them once: the
    // count is the number of layouts.
    EXPECT_EQ(count(touched.out, "glimtor: icon_"), layouts.size()) << touched.out;
    EXPECT_EQ(touched.out.find("Building"), std::string::npos) << touched.out;
    EXPECT_EQ(must({kCMake, "--build", build}).out.find("glimtor:"), std::string::npos);
}

// Folder names with characters that a shell, Make or Ninja give a meaning to, passed through as
// they are: under both generators each picture is converted into its own file, exactly as
// glimtor run on that path gives it, the headers naming them compile with -Wall -Werror (a
// folder "a*" must not end a comment), and the build settles.
TEST(Integration, AddImagePassesOddPathsThroughEveryGenerator) {
    const std::vector<std::string> folders = {
        "a b", "it's",    "say \"hi\"",  "$HOME", "${x}",      "$$", "100%",
        "#1",  "a&b",     "(x)",         "`x`",   "caf\u00e9", "~x", "!x",
        "a=b", "a@b,c+d", "[x]{y}<z>?^", "a*",    "*y"};
    // Writes text as a quoted CMake argument. Inside the quotes a double quote, a backslash, $ and
    // ; still have a meaning, so each gets a backslash in front: ${x} is written as \${x} and
    // reaches glimtor_add_image as the folder's real name.
    const auto cmake_quoted = [](const std::string &text) {
        std::string quoted = "\"";
        for (char c : text) {
            if (c == '"' || c == '\\' || c == '$' || c == ';') quoted += '\\';
            quoted += c;
        }
        return quoted + "\"";
    };
    ScratchDir dir;
    const std::string prefix = install_glimtor(dir);
    std::string cmake = "cmake_minimum_required(VERSION 3.25)\n"
                        "project(odd_paths LANGUAGES C)\n"
                        "find_package(glimtor 1.0 CONFIG REQUIRED)\n"
                        "add_executable(fw main.c)\n"
                        "target_compile_options(fw PRIVATE -Wall -Wextra -Werror)\n";
    // sum starts with "0" so that " + " can go in front of each term. Adding one element of each
    // array makes the program use each header.
    std::string main_c, sum = "0";
    for (std::size_t i = 0; i < folders.size(); ++i) {
        // Each picture is called logo.bmp, so their default names would clash in one target. The
        // NAME made from the index keeps them apart and leads back to the folder: n17 is the
        // folder "a*".
        const std::string picture = folders[i] + "/logo.bmp", name = "n" + std::to_string(i);
        fs::create_directories(dir / ("fw/" + folders[i]));
        // A cross of one dark column and one dark row at position i. It differs for each folder,
        // so a picture converted from the wrong folder shows. The 19 folders give positions 0 to
        // 18, well inside 128x64.
        write_file(dir / ("fw/" + picture), make_bmp({.dark = [i](std::size_t x, std::size_t y) {
                       return x == i || y == i;
                   }}));
        cmake += "glimtor_add_image(fw " + cmake_quoted(picture) + " NAME " + name + ")\n";
        main_c += "#include \"" + name + ".h\"\n";
        sum += " + " + name + "_left[0]";
    }
    main_c += "int main(void) { return " + sum + "; }\n";
    write_file(dir / "fw/CMakeLists.txt", {cmake.begin(), cmake.end()});
    write_file(dir / "fw/main.c", {main_c.begin(), main_c.end()});

    for (const std::string generator : {"Ninja", "Unix Makefiles"}) {
        SCOPED_TRACE(generator);
        if (generator == "Unix Makefiles") REQUIRE_PROGRAMS("make");
        // "Unix Makefiles" has a space in it, so in that round the build folder's own path has one
        // too.
        const std::string build = dir / ("build-" + generator);
        must(configure(dir / "fw", build, {"-DCMAKE_PREFIX_PATH=" + prefix}, generator));
        const auto first = must({kCMake, "--build", build});
        EXPECT_EQ(count(first.out, "glimtor: n"), folders.size()) << first.out;
        for (std::size_t i = 0; i < folders.size(); ++i) {
            const std::string name = "n" + std::to_string(i), by_hand = dir / (name + ".c");
            // Here glimtor gets the path as one argument, with no shell and no build tool in
            // between. If quoting had changed a path in the generated rules, the two files would
            // differ or the build would have failed.
            must({kGlimtor, dir / ("fw/" + folders[i] + "/logo.bmp"), by_hand, name});
            EXPECT_EQ(read_text(build + "/glimtor_images/" + name + ".c"), read_text(by_hand))
                << folders[i];
        }
        EXPECT_NE(read_text(build + "/glimtor_images/n17.h").find("from logo.bmp */"),
                  std::string::npos);
        EXPECT_EQ(must({kCMake, "--build", build}).out.find("glimtor:"), std::string::npos);
    }
}

#ifdef GLIMTOR_PREP_EXE
// Any picture through glimtor-prep in the build: the same file as the two programs run by
// hand with the same options, and a changed option converts again, under Unix Makefiles too.
TEST(Integration, AddImagePreparesAPictureAsByHand) {
    ScratchDir dir;
    const std::string prefix = install_glimtor(dir);
    fs::create_directories(dir / "fw");
    // A grey ramp with a dark disc: every dithering mode draws it differently.
    save(dir / "fw/logo.png", Raster::grey(200, 100, [](std::size_t x, std::size_t y) {
             // A disc of radius 30 (30 * 30 = 900) round (60, 50) with the grey value 20, on a
             // ramp from 0 at the left edge to 255 at x = 199. The coordinates are made signed
             // before the subtraction, since left of or above the centre an unsigned one would
             // wrap.
             const long dx = static_cast<long>(x) - 60, dy = static_cast<long>(y) - 50;
             return static_cast<std::uint8_t>(dx * dx + dy * dy < 900 ? 20 : x * 255 / 199);
         }));
    const std::string main_c = "#include \"logo.h\"\nint main(void) { return logo_left[0]; }\n";
    write_file(dir / "fw/main.c", {main_c.begin(), main_c.end()});
    // Rewrites the project with another dithering mode. Later steps just build: CMakeLists.txt is
    // newer than the build files, so the build configures itself again, and the new option has to
    // reach the conversion that way.
    const auto project = [&](const std::string &dither) {
        const std::string cmake = "cmake_minimum_required(VERSION 3.25)\n"
                                  "project(prepared LANGUAGES C)\n"
                                  "find_package(glimtor 1.0 CONFIG REQUIRED)\n"
                                  "add_executable(fw main.c)\n"
                                  "glimtor_add_image(fw logo.png DITHER " +
                                  dither + ")\n";
        write_file(dir / "fw/CMakeLists.txt", {cmake.begin(), cmake.end()});
    };
    // Runs the two programs one after the other, as a user would at the command line: glimtor-prep
    // makes a bitmap and glimtor turns it into hand.c. The array name has to be logo, as the build
    // gives it, or the texts would differ.
    const auto by_hand = [&](const std::string &dither) {
        must({kPrep, "--dither", dither, dir / "fw/logo.png", dir / "hand.bmp"});
        must({kGlimtor, dir / "hand.bmp", dir / "hand.c", "logo"});
        return read_text(dir / "hand.c");
    };
    const std::string build = dir / "build";
    const std::string generated = build + "/glimtor_images/logo.c";

    REQUIRE_PROGRAMS("make");
    project("atkinson");
    must(configure(dir / "fw", build, {"-DCMAKE_PREFIX_PATH=" + prefix}, "Unix Makefiles"));
    EXPECT_EQ(count(must({kCMake, "--build", build}).out, "glimtor: logo.c"), 1u);
    const std::string atkinson = read_text(generated);
    EXPECT_EQ(atkinson, by_hand("atkinson"));

    project("ordered");
    EXPECT_EQ(count(must({kCMake, "--build", build}).out, "glimtor: logo.c"), 1u);
    const std::string ordered = read_text(generated);
    EXPECT_EQ(ordered, by_hand("ordered"));
    // If both modes gave the same file, the comparisons above would pass even with an option that
    // was ignored.
    EXPECT_NE(ordered, atkinson) << "the option made no difference";
    EXPECT_EQ(must({kCMake, "--build", build}).out.find("glimtor:"), std::string::npos);

    // glimtor-prep is an input of the conversion as well, so a newer one has to convert again,
    // once.
    touch(prefix + "/bin/glimtor-prep");
    EXPECT_EQ(count(must({kCMake, "--build", build}).out, "glimtor: logo.c"), 1u);
    EXPECT_EQ(must({kCMake, "--build", build}).out.find("glimtor:"), std::string::npos);

    // Under Make too, another layout converts again, and the header follows it.
    const std::string cmake = "cmake_minimum_required(VERSION 3.25)\n"
                              "project(prepared LANGUAGES C)\n"
                              "find_package(glimtor 1.0 CONFIG REQUIRED)\n"
                              "add_executable(fw main.c)\n"
                              "glimtor_add_image(fw logo.png DITHER ordered LAYOUT pages)\n";
    write_file(dir / "fw/CMakeLists.txt", {cmake.begin(), cmake.end()});
    // The pages layout declares one array, logo, where halves declared logo_left and logo_right.
    // main.c therefore changes along with the layout, and it compiles only if the header was made
    // again as well.
    const std::string pages_main = "#include \"logo.h\"\nint main(void) { return logo[0]; }\n";
    write_file(dir / "fw/main.c", {pages_main.begin(), pages_main.end()});
    EXPECT_EQ(count(must({kCMake, "--build", build}).out, "glimtor: logo.c"), 1u);
    // 128 * 64 / 8 = 1024 bytes for the whole picture in one array.
    EXPECT_NE(read_text(build + "/glimtor_images/logo.h").find("logo[1024]"), std::string::npos);
    EXPECT_EQ(must({kCMake, "--build", build}).out.find("glimtor:"), std::string::npos);

    // A file glimtor-prep cannot read fails the build with its line, and the last good .c stays.
    const std::string last_good = read_text(generated);
    // The file keeps its name but is no longer a picture, so glimtor-prep fails before glimtor has
    // anything to convert. The text saved above is compared at the end, to show that the failure
    // did not empty or remove the generated file.
    write_file(dir / "fw/logo.png", {'n', 'o', 't', '\n'});
    const auto bad = run_program({kCMake, "--build", build}, "", 600);
    EXPECT_NE(bad.status, 0);
    EXPECT_NE(
        (bad.out + bad.err).find("glimtor-prep: " + (dir / "fw/logo.png") + ": not a picture"),
        std::string::npos)
        << bad.out << bad.err;
    EXPECT_EQ(read_text(generated), last_good);
}

// The grey layouts and the planes in the build: the files glimtor-prep and glimtor write by
// hand with the same options (LEVELS from the layout unless given), the header declaring both
// planes, and a C program reading them through it; sets of grey frames and of planes as
// glimtor-set writes them by hand, the planes' frame holding glimtor's two planes.
TEST(Integration, AddImageWritesGreyAndPlanesAsByHand) {
    ScratchDir dir;
    const std::string prefix = install_glimtor(dir);
    fs::create_directories(dir / "fw");
    // Red over a grey ramp.
    Raster art{48, 24, 3, std::vector<std::uint8_t>(48 * 24 * 3)};
    // Fills the 48x24 picture three bytes to a pixel, so pixel (x, y) starts at (y * 48 + x) * 3.
    // The grey goes from 0 at the left to 255 at x = 47, and the part with y below 8 and x above
    // 20 is pure red, which gives the red plane something to hold.
    for (std::size_t y = 0; y < 24; ++y)
        for (std::size_t x = 0; x < 48; ++x) {
            const auto v = static_cast<std::uint8_t>(x * 255 / 47);
            const bool red = y < 8 && x > 20;
            art.px[(y * 48 + x) * 3] = red ? 255 : v;
            art.px[(y * 48 + x) * 3 + 1] = red ? 0 : v;
            art.px[(y * 48 + x) * 3 + 2] = red ? 0 : v;
        }
    save(dir / "fw/art.png", art);
    // The same picture described twice: options is what glimtor_add_image is given, and prep and
    // glimtor are the arguments for the two programs run by hand.
    struct Call {
        std::string name, options;
        std::vector<std::string> prep, glimtor;
    };
    // The hand-written arguments also spell out what the build has to fill in. g4 names no LEVELS,
    // yet its hand run passes 16, so the layout has to supply it; g2 names no INK, and its hand
    // run passes 1. In g2 the given 16 levels have to win over the layout's own number.
    const std::vector<Call> calls = {
        {"g4",
         "LAYOUT grey4 INK 0 DITHER ordered",
         {"--dither", "ordered", "--levels", "16"},
         {"--layout", "grey4", "--ink", "0"}},
        {"g2", "LAYOUT grey2 LEVELS 16", {"--levels", "16"}, {"--layout", "grey2", "--ink", "1"}},
        {"badge",
         "PALETTE bwr INK 0 DITHER floyd-steinberg",
         {"--dither", "floyd-steinberg", "--palette", "bwr"},
         {"--layout", "rows", "--palette", "bwr", "--ink", "0"}},
    };
    std::string cmake = "cmake_minimum_required(VERSION 3.25)\n"
                        "project(greys LANGUAGES C)\n"
                        "find_package(glimtor 1.0 CONFIG REQUIRED)\n"
                        "add_executable(fw main.c)\n"
                        "target_compile_options(fw PRIVATE -Wall -Wextra -Werror)\n";
    for (const Call &c : calls)
        cmake += "glimtor_add_image(fw art.png NAME " + c.name + " SIZE 48x24 " + c.options + ")\n";
    // A set of grey frames takes its layout and ink the same way (an animation of one frame twice).
    cmake += "glimtor_add_set(fw shades art.png art.png SIZE 48x24 DELAY 100 LAYOUT grey2 INK 0)\n";
    // And a set of planes: its frame is the badge's black plane, then its red one.
    cmake += "glimtor_add_set(fw posters art.png SIZE 48x24 PALETTE bwr INK 0 DITHER "
             "floyd-steinberg)\n";
    // Returns 0 if each condition holds. grey4 puts 2 pixels in a byte, so 48 pixels take 24 bytes
    // a row; grey2 puts 4 in a byte and takes 12; each plane of badge has 8 to a byte and takes 6.
    // shades is given the same picture twice and has to come out as one frame shown in two steps.
    // A frame of posters has to be the badge's black plane followed by its red one.
    const std::string main_c =
        "#include <string.h>\n"
        "#include \"g4.h\"\n#include \"g2.h\"\n#include \"badge.h\"\n#include \"shades.h\"\n"
        "#include \"posters.h\"\n"
        "int main(void) {\n"
        "    return sizeof g4 == 24 * 24 && sizeof g2 == 12 * 24 &&\n"
        "           shades_frame_count == 1 && shades_step_count == 2 && shades_frame_bytes == 12 "
        "* 24 &&\n"
        "           posters_frame_count == 1 && posters_plane_bytes == sizeof badge_black &&\n"
        "           posters_frame_bytes == 2 * posters_plane_bytes &&\n"
        "           !memcmp(posters_frames[posters_art], badge_black, sizeof badge_black) &&\n"
        "           !memcmp(posters_frames[posters_art] + posters_plane_bytes, badge_red,\n"
        "                   sizeof badge_red) &&\n"
        "           sizeof badge_black == 6 * 24 && sizeof badge_red == 6 * 24 ?"
        " badge_red[0] & 0 : 1;\n}\n";
    write_file(dir / "fw/CMakeLists.txt", {cmake.begin(), cmake.end()});
    write_file(dir / "fw/main.c", {main_c.begin(), main_c.end()});
    const std::string build = dir / "build";
    must(configure(dir / "fw", build, {"-DCMAKE_PREFIX_PATH=" + prefix}));
    must({kCMake, "--build", build});
    // The checks on sizes, counts and planes are made inside the C program, so its status is their
    // result.
    EXPECT_EQ(must({build + "/fw"}).status, 0);
    for (const Call &c : calls) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> prep = {kPrep, "--size", "48x24"};
        prep.insert(prep.end(), c.prep.begin(), c.prep.end());
        prep.insert(prep.end(), {dir / "fw/art.png", dir / "hand.bmp"});
        must(prep);
        std::vector<std::string> glimtor = {kGlimtor};
        glimtor.insert(glimtor.end(), c.glimtor.begin(), c.glimtor.end());
        glimtor.insert(glimtor.end(), {dir / "hand.bmp", dir / "hand.c", c.name});
        must(glimtor);
        // The comments name the file each was made from; the rest is the same.
        const auto text = [&](const std::string &path, const std::string &from) {
            // Cuts the first mention of the intermediate bitmap's name out of the text. The build
            // calls it by the image's name, such as g4.prep.bmp, and the hand run calls it
            // hand.bmp; what remains has to be equal to the last character.
            std::string t = read_text(path);
            const auto at = t.find(from);
            return at == std::string::npos ? t : t.erase(at, from.size());
        };
        EXPECT_EQ(text(build + "/glimtor_images/" + c.name + ".c", c.name + ".prep.bmp"),
                  text(dir / "hand.c", "hand.bmp"));
    }
    // One plane is 48 / 8 = 6 bytes a row and 24 rows high, which makes 144.
    EXPECT_NE(read_text(build + "/glimtor_images/badge.h").find("badge_red[144]"),
              std::string::npos);
    // The set as glimtor-set writes it from the command line: one distinct frame, two steps.
    fs::create_directories(dir / "hand");
    // The hand run writes to another folder but keeps the file name shades.c and the set's name.
    // Both runs start from the same art.png, so the files are compared whole, comments included.
    must({prefix + "/bin/glimtor-set", "--size", "48x24", "--layout", "grey2", "--ink", "0",
          "--delay", "100", "--name", "shades", "-o", dir / "hand/shades.c", dir / "fw/art.png",
          dir / "fw/art.png"});
    EXPECT_EQ(read_text(build + "/glimtor_images/shades.c"), read_text(dir / "hand/shades.c"));
    must({prefix + "/bin/glimtor-set", "--size", "48x24", "--palette", "bwr", "--ink", "0",
          "--dither", "floyd-steinberg", "--name", "posters", "-o", dir / "hand/posters.c",
          dir / "fw/art.png"});
    EXPECT_EQ(read_text(build + "/glimtor_images/posters.c"), read_text(dir / "hand/posters.c"));
    EXPECT_EQ(must({kCMake, "--build", build}).out.find("glimtor:"), std::string::npos);
}

// SIZE in the build: pictures of their own size, through glimtor-prep, in the layouts that take
// any size; the header gives the size and the length, and the bytes are the layout's of the
// picture's pixels (pure black and white, at their own size, so no pixel is resampled).
TEST(Integration, AddImageSizeMakesPicturesOfThatSize) {
    ScratchDir dir;
    const std::string prefix = install_glimtor(dir);
    fs::create_directories(dir / "fw");
    // array is the name the header declares, which differs from the picture's name for xbm, where
    // it ends in _bits.
    struct Picture {
        std::string name, layout, array;
        std::size_t width, height;
    };
    // The sizes leave the 128x64 default. 16x16 in xbm takes 2 bytes a row, so 32 bytes; 13x7 fits
    // one page of 8 rows, so 13 bytes, with a bit of each unused; 200x9 in rows takes 25 bytes a
    // row, so 225.
    const std::vector<Picture> pictures = {{"icon", "xbm", "icon_bits", 16, 16},
                                           {"odd", "pages", "odd", 13, 7},
                                           {"bar", "rows", "bar", 200, 9}};
    std::string cmake = "cmake_minimum_required(VERSION 3.25)\n"
                        "project(sizes LANGUAGES C)\n"
                        "find_package(glimtor 1.0 CONFIG REQUIRED)\n"
                        "add_executable(fw main.c)\n";
    std::string main_c = "#include <stdio.h>\n", body, expected;
    for (const auto &p : pictures) {
        save(dir / ("fw/" + p.name + ".png"), Raster::ink(p.width, p.height, kIconPixels));
        cmake += "glimtor_add_image(fw " + p.name + ".png LAYOUT " + p.layout + " SIZE " +
                 std::to_string(p.width) + "x" + std::to_string(p.height) + ")\n";
        main_c += "#include \"" + p.name + ".h\"\n";
        // The program prints the width, the height and the array's length from the header, then
        // the bytes. The expected line is built in the same format from the layout's definition,
        // so a wrong size, length or byte shows in a single comparison.
        body += "    printf(\"" + p.name + " %d %d %u:\", " + p.name + "_width, " + p.name +
                "_height, (unsigned)sizeof " + p.array +
                ");\n    for (unsigned i = 0; i < sizeof " + p.array + "; ++i) printf(\" %02x\", " +
                p.array + "[i]);\n    printf(\"\\n\");\n";
        const auto bytes = layout_bytes_of(p.layout, kIconPixels, p.width, p.height);
        expected += p.name + " " + std::to_string(p.width) + " " + std::to_string(p.height) + " " +
                    std::to_string(bytes.size()) + ":";
        for (std::uint8_t b : bytes) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02x", b);
            expected += hex;
        }
        expected += "\n";
    }
    main_c += "int main(void) {\n" + body + "    return 0;\n}\n";
    write_file(dir / "fw/CMakeLists.txt", {cmake.begin(), cmake.end()});
    write_file(dir / "fw/main.c", {main_c.begin(), main_c.end()});
    const std::string build = dir / "build";
    must(configure(dir / "fw", build, {"-DCMAKE_PREFIX_PATH=" + prefix}));
    must({kCMake, "--build", build});
    EXPECT_EQ(must({build + "/fw"}).out, expected);
}
#endif

TEST(Integration, DebianPackageInstallsUnderUsrAndIsLintianClean) {
    REQUIRE_PROGRAMS("dpkg-deb", "dpkg-shlibdeps", "file");
    ScratchDir dir;
    const std::string build = dir / "release";
    // A build of its own, separate from the one under test: packages are made from a release build
    // with hardening on, and the tests are left out of it.
    must(configure(kSourceDir, build,
                   {"-DCMAKE_BUILD_TYPE=Release", "-DGLIMTOR_TESTS=OFF", "-DGLIMTOR_HARDEN=ON"}));
    must({kCMake, "--build", build});
    // cpack is run in the build folder, where it finds the configuration the configure step wrote
    // and where it puts the package.
    must({kCPack, "-G", "DEB"}, build);
    // The file is found by its extension, so the test does not depend on the version or the
    // architecture in its name.
    std::string deb;
    for (const auto &e : fs::directory_iterator(build))
        if (e.path().extension() == ".deb") deb = e.path().string();
    ASSERT_FALSE(deb.empty()) << "no .deb written";

    const std::string root = dir / "root";
    // -x only unpacks the files into a folder, so nothing is installed on the machine and no
    // special rights are needed.
    must({find_program("dpkg-deb"), "-x", deb, root});
    for (const char *file :
         {"usr/bin/glimtor", "usr/bin/glimtor-view", "usr/share/man/man1/glimtor.1.gz",
          "usr/share/man/man1/glimtor-view.1.gz", "usr/share/doc/glimtor/copyright",
          "usr/share/doc/glimtor/changelog.gz", "usr/share/cmake/glimtor/glimtorConfig.cmake",
          "usr/share/cmake/glimtor/glimtorAddImage.cmake",
          "usr/share/cmake/glimtor/glimtorRules.cmake", "usr/bin/glimtor-prep",
          "usr/share/man/man1/glimtor-prep.1.gz", "usr/bin/glimtor-set",
          "usr/share/man/man1/glimtor-set.1.gz", "usr/share/doc/glimtor/docs/build.md",
          "usr/include/glimtor/glimtor_unpack.h"})
        EXPECT_TRUE(fs::exists(root + "/" + file)) << file;
    // The three fields are asked for in one call and printed as "Name: value" lines. The expected
    // text stops after 1.0, so a package revision may follow it. The library names have to appear
    // in Depends for the programs to run where the package is installed.
    const auto info =
        must({find_program("dpkg-deb"), "--field", deb, "Package", "Version", "Depends"});
    EXPECT_NE(info.out.find("Package: glimtor\nVersion: 1.0"), std::string::npos) << info.out;
    for (const char *library : {"libc6", "libpng16-16", "libjpeg62-turbo", "libgif7"})
        EXPECT_NE(info.out.find(library), std::string::npos) << info.out;

    // Without the tools that find those, cpack refuses rather than write a package that
    // depends on nothing.
    const auto blind =
        run_program({"/usr/bin/env", "PATH=" + (dir / "nothing"), kCPack, "-G", "DEB"}, build, 600);
    EXPECT_NE(blind.status, 0);
    EXPECT_NE((blind.out + blind.err).find("cpack -G DEB needs dpkg-shlibdeps"), std::string::npos)
        << blind.out << blind.err;

    // Runs in the scratch folder, so the relative name splash.c is written there and is there for
    // glimtor-view to read next. The spelling in the expected text is the program's own.
    const auto run = must({root + "/usr/bin/glimtor", kSplash, "splash.c"}, dir.path().string());
    EXPECT_NE(run.out.find("Convertion finished"), std::string::npos);
    must({root + "/usr/bin/glimtor-view", "splash.c", "splash.pbm"}, dir.path().string());

    // Asked for last, so the contents, the dependencies and the programs of the package are tested
    // on a machine without lintian too.
    REQUIRE_PROGRAMS("lintian");
    const auto lint =
        run_program({find_program("lintian"), "--tag-display-limit", "0", deb}, "", 600);
    // lintian starts a line with E: for an error and W: for a warning. The pattern looks at line
    // starts, so the same letters inside a message do not count, and hints of lower rank do not
    // fail the test at this point. The display limit of 0 above keeps lintian from shortening its
    // list.
    EXPECT_FALSE(std::regex_search(lint.out, std::regex("(^|\n)[EW]: "))) << lint.out;
    EXPECT_TRUE(lint.status == 0) << lint.out << lint.err;
}

TEST(Integration, ManualPagesRenderWithoutWarnings) {
    REQUIRE_PROGRAMS("groff");
    const std::string groff = find_program("groff");
    for (const char *page : {"glimtor.1", "glimtor-view.1", "glimtor-prep.1", "glimtor-set.1"}) {
        // The pages are read from the build tree, where the configure step has put in their
        // values, as those are the ones that get installed.
        const std::string path = kBinaryDir + "/man/" + page;
        // -ww turns on groff's warnings and -z drops the formatted page, so what is left is the
        // messages. groff can warn and still return 0, which is why the error text has to be empty
        // as well.
        const auto r = run_program({groff, "-man", "-Tutf8", "-ww", "-z", path});
        EXPECT_EQ(r.status, 0) << page;
        EXPECT_EQ(r.err, "") << page;
        // A placeholder that was not filled in is left as a name between @ signs. The check takes
        // one such sign anywhere as a sign of that, so the pages cannot use the character for
        // anything else.
        EXPECT_EQ(read_text(path).find('@'), std::string::npos) << page << ": left unconfigured";
    }
}

// The manual pages and the changelog carry the one release date the top CMakeLists.txt sets:
// the same day in both forms, the changelog's weekday the one the C library gives that day.
TEST(Integration, ManualPagesAndChangelogCarryTheReleaseDate) {
    std::smatch m;
    const std::string top = read_text(kSourceDir + "/CMakeLists.txt");
    ASSERT_TRUE(std::regex_search(top, m, std::regex(R"(\nset\(GLIMTOR_RELEASE_DATE (\S+)\))")));
    // Copied into a string of its own because m is used again for each page and for the changelog.
    // The results in m point into the text that was searched, so those texts are named variables
    // and not temporaries.
    const std::string date = m[1];
    std::size_t pages = 0;
    for (const auto &source : fs::directory_iterator(kSourceDir + "/man")) {
        // The list comes from the sources, so a new manual page is checked without being added
        // here. stem() takes off the last extension only, so the section number stays in the name.
        const std::string page = source.path().stem().string(); // glimtor.1 of glimtor.1.in
        ++pages;
        const std::string text = read_text(kBinaryDir + "/man/" + page);
        ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(^\.TH \S+ 1 (\S+) )"))) << page;
        EXPECT_EQ(m[1], date) << page;
    }
    // Keeps the test from passing on an empty folder, where the loop above would check nothing.
    EXPECT_GE(pages, 3u);

    // get_time reads the year, month and day but does not work out the weekday. Turning the date
    // into seconds with timegm and back with gmtime_r fills that in. Both work in UTC, so the
    // machine's time zone cannot shift the day, as it could with mktime.
    std::tm day{};
    std::istringstream(date) >> std::get_time(&day, "%Y-%m-%d");
    const std::time_t at = timegm(&day);
    std::tm back{};
    gmtime_r(&at, &back);
    std::array<char, 64> expected{};
    // The changelog's form of the date, with the time fixed at midnight UTC. The names of the
    // weekday and the month are English as long as the program stays in the C locale, in which it
    // starts.
    std::strftime(expected.data(), expected.size(), "%a, %d %b %Y 00:00:00 +0000", &back);
    const std::string changelog = read_text(kBinaryDir + "/changelog");
    // In a Debian changelog an entry ends with a line that starts with " -- ", names the
    // maintainer, and has two spaces before the date. The pattern ties this line to the end of the
    // file, and the group takes what follows the two spaces.
    ASSERT_TRUE(std::regex_search(changelog, m, std::regex(R"(\n -- .*  (.*)\n$)"))) << changelog;
    EXPECT_EQ(m[1], expected.data()) << changelog;
}

} // namespace
