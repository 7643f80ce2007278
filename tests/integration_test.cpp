// glimtor in a firmware build: the install tree, the CMake package with glimtor_add_image (from
// an install and from the source tree), the Debian package, the manual pages, and the
// generated file on an AVR compiler.
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bmp_fixture.hpp"
#include "run_program.hpp"
#include "suite.hpp"

namespace fs = std::filesystem;

namespace {

const std::string kBinaryDir = GLIMTOR_BINARY_DIR;
const std::string kCMake = GLIMTOR_CMAKE;
const std::string kCPack = GLIMTOR_CPACK;
const std::string kSplash = kSourceDir + "/examples/splash.bmp";

// Runs a command and fails the test with its output if it does not succeed.
RunResult must(const std::vector<std::string> &args, const std::string &cwd = "") {
    auto r = run_program(args, cwd, 600);
    EXPECT_EQ(r.status, 0) << args[0] << " " << (args.size() > 1 ? args[1] : "") << "\n"
                           << r.out << r.err;
    return r;
}

std::string find_program(const std::string &name) {
    for (const char *dir : {"/usr/bin", "/usr/local/bin", "/bin"})
        if (fs::exists(std::string(dir) + "/" + name)) return std::string(dir) + "/" + name;
    return "";
}

// The screen the example firmware prints, straight from the bitmap's rows: '#' dark, '.' light.
std::string screen_of(const std::string &bmp_path) {
    const auto dark = stored_dark_pixels(read_file(bmp_path));
    std::string screen;
    for (std::size_t y = 0; y < kHeight; ++y) {
        for (std::size_t x = 0; x < kWidth; ++x)
            screen += dark(x, y) ? '#' : '.';
        screen += '\n';
    }
    return screen;
}

std::vector<std::string> configure(const std::string &build, std::vector<std::string> options) {
    std::vector<std::string> args = {
        kCMake, "-S",    kSourceDir + "/examples/firmware",           "-B", build,
        "-G",   "Ninja", "-DCMAKE_MAKE_PROGRAM=" GLIMTOR_MAKE_PROGRAM};
    args.insert(args.end(), options.begin(), options.end());
    return args;
}

TEST(Integration, InstalledPackageServesAFirmwareBuild) {
    ScratchDir dir;
    const std::string prefix = dir / "prefix";
    must({kCMake, "--install", kBinaryDir, "--prefix", prefix});
    for (const char *file :
         {"bin/glimtor", "bin/glimtor-view", "share/man/man1/glimtor.1",
          "share/man/man1/glimtor-view.1", "share/doc/glimtor/README.md",
          "lib/cmake/glimtor/glimtorConfig.cmake", "lib/cmake/glimtor/glimtorConfigVersion.cmake",
          "lib/cmake/glimtor/glimtorTargets.cmake"})
        EXPECT_TRUE(fs::exists(prefix + "/" + file)) << file;

    // The example firmware, finding glimtor only through find_package, on a picture of its own.
    const std::string picture = dir / "splash.bmp";
    fs::copy_file(kSplash, picture);
    const std::string build = dir / "build";
    must(configure(build, {"-DCMAKE_PREFIX_PATH=" + prefix, "-DSPLASH_PICTURE=" + picture}));
    const auto first = must({kCMake, "--build", build});
    EXPECT_NE(first.out.find("glimtor: Splash.c"), std::string::npos) << first.out;
    EXPECT_TRUE(fs::exists(build + "/glimtor_images/Splash.h"));
    EXPECT_EQ(must({build + "/splash_firmware"}).out, screen_of(kSplash));

    // A touched picture: the conversion runs again, and nothing is compiled or linked.
    const auto stamp = fs::last_write_time(picture) + std::chrono::seconds(2);
    fs::last_write_time(picture, stamp);
    const auto touched = must({kCMake, "--build", build});
    EXPECT_NE(touched.out.find("glimtor: Splash.c"), std::string::npos) << touched.out;
    EXPECT_EQ(touched.out.find("Building"), std::string::npos) << touched.out;
    EXPECT_EQ(touched.out.find("Linking"), std::string::npos) << touched.out;
    EXPECT_EQ(must({kCMake, "--build", build}).out.find("glimtor:"), std::string::npos)
        << "a second build must have nothing to do";

    // A new glimtor converts again too.
    fs::last_write_time(prefix + "/bin/glimtor", stamp + std::chrono::seconds(2));
    EXPECT_NE(must({kCMake, "--build", build}).out.find("glimtor: Splash.c"), std::string::npos);

    // A picture glimtor rejects fails the build with glimtor's own message.
    write_file(picture, make_bmp({.bpp = 4}));
    fs::last_write_time(picture, stamp + std::chrono::seconds(4));
    const auto bad = run_program({kCMake, "--build", build}, "", 600);
    EXPECT_NE(bad.status, 0);
    EXPECT_NE((bad.out + bad.err).find("Colors is not 1, exiting"), std::string::npos)
        << bad.out << bad.err;
}

TEST(Integration, SourceTreeServesAFirmwareBuild) {
    ScratchDir dir;
    const std::string build = dir / "build";
    must(configure(build, {"-DGLIMTOR_SOURCE_TREE=" + kSourceDir}));
    must({kCMake, "--build", build});
    EXPECT_EQ(must({build + "/splash_firmware"}).out, screen_of(kSplash));
}

TEST(Integration, DebianPackageInstallsUnderUsr) {
    if (find_program("dpkg-deb").empty()) GTEST_SKIP() << "dpkg-deb not found: not a Debian system";
    ScratchDir dir;
    const std::string build = dir / "release";
    must({kCMake, "-S", kSourceDir, "-B", build, "-G", "Ninja",
          "-DCMAKE_MAKE_PROGRAM=" GLIMTOR_MAKE_PROGRAM, "-DCMAKE_BUILD_TYPE=Release",
          "-DGLIMTOR_TESTS=OFF"});
    must({kCMake, "--build", build});
    must({kCPack, "-G", "DEB"}, build);
    std::string deb;
    for (const auto &e : fs::directory_iterator(build))
        if (e.path().extension() == ".deb") deb = e.path().string();
    ASSERT_FALSE(deb.empty()) << "no .deb written";

    const std::string root = dir / "root";
    must({find_program("dpkg-deb"), "-x", deb, root});
    for (const char *file :
         {"usr/bin/glimtor", "usr/bin/glimtor-view", "usr/share/man/man1/glimtor.1",
          "usr/share/doc/glimtor/README.md", "usr/lib/cmake/glimtor/glimtorConfig.cmake",
          "usr/lib/cmake/glimtor/glimtorAddImage.cmake"})
        EXPECT_TRUE(fs::exists(root + "/" + file)) << file;
    const auto info = must({find_program("dpkg-deb"), "--field", deb, "Package", "Depends"});
    EXPECT_NE(info.out.find("Package: glimtor"), std::string::npos) << info.out;

    const auto run = must({root + "/usr/bin/glimtor", kSplash, "splash.c"}, dir.path().string());
    EXPECT_NE(run.out.find("Convertion finished"), std::string::npos);
    must({root + "/usr/bin/glimtor-view", "splash.c", "splash.pbm"}, dir.path().string());
}

TEST(Integration, ManualPagesRenderWithoutWarnings) {
    const std::string groff = find_program("groff");
    if (groff.empty()) GTEST_SKIP() << "groff not found";
    for (const char *page : {"glimtor.1", "glimtor-view.1"}) {
        const auto r =
            run_program({groff, "-man", "-Tutf8", "-ww", "-z", kSourceDir + "/man/" + page});
        EXPECT_EQ(r.status, 0) << page;
        EXPECT_EQ(r.err, "") << page;
    }
}

TEST(Integration, GeneratedFileBuildsForAvr) {
    const std::string avr_gcc = find_program("avr-gcc");
    const std::string avr_nm = find_program("avr-nm");
    if (avr_gcc.empty() || avr_nm.empty())
        GTEST_SKIP() << "avr-gcc or avr-nm not found (Debian: gcc-avr, binutils-avr, avr-libc)";
    ScratchDir dir;
    must({kGlimtor, kSplash, "splash.c"}, dir.path().string());
    must({avr_gcc, "-mmcu=atmega32", "-Os", "-Wall", "-Wextra", "-Werror", "-c", "splash.c", "-o",
          "splash.o"},
         dir.path().string());

    const auto nm = must({avr_nm, "-S", "splash.o"}, dir.path().string());
    // "<address> <size> <type> <name>": both arrays 0x200 = 512 bytes.
    for (const char *name : {"Splash_left", "Splash_right"}) {
        const std::size_t at = nm.out.find(std::string(" ") + name + "\n");
        ASSERT_NE(at, std::string::npos) << nm.out;
        const std::size_t line = nm.out.rfind('\n', at) + 1;
        EXPECT_EQ(nm.out.substr(line + 9, 8), "00000200") << nm.out.substr(line, at - line);
    }
}

} // namespace
