// glimtor-prep - turns any picture (PNG, JPEG, GIF, BMP, TGA, netpbm) into the 128 x 64, 1-bit
// BMP that glimtor converts: fitted to the screen, thresholded or dithered.
//
//     glimtor-prep [options] <picture> <out.bmp>
//     glimtor-prep --preview [options] <picture> [<out.bmp>]
//
// The output is written whole or not at all (see write_output); the input is read up to
// kMaxInputSize. Exit status: 0 when done, 1 on any error (one line on standard error), 2 on
// usage.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include "prep.hpp"
#include "program.hpp"
#include "screen_text.hpp"
#include "version.hpp"

namespace {

// Far more than any picture of kMaxPixels needs, and a bound for an endless input (/dev/zero).
constexpr std::size_t kMaxInputSize = std::size_t{256} << 20;

constexpr const char *kUsage =
    "usage: glimtor-prep [options] <picture> <out.bmp>\n"
    "       glimtor-prep --preview [options] <picture> [<out.bmp>]\n"
    "  -f, --fit contain|cover|stretch|none       fit to 128 x 64 (contain)\n"
    "  -t, --threshold 0-100                      dark below this lightness, without dithering "
    "(50)\n"
    "  -d, --dither none|floyd-steinberg|atkinson|ordered   (none)\n"
    "  -i, --invert                               swap dark and light\n"
    "  -b, --background light|dark                behind transparency and around the picture "
    "(light)\n"
    "  -p, --preview                              draw the result on the terminal\n"
    "  -h, --help                                 this text\n"
    "  -V, --version                              the version\n";

[[noreturn]] void usage() {
    std::fputs(kUsage, stderr);
    std::exit(kExitUsage);
}

// A wrong command line: what is wrong, then the usage.
[[noreturn]] void bad_usage(const char *what, const char *arg) {
    std::fprintf(stderr, "glimtor-prep: %s%s\n", what, arg);
    usage();
}

// Every failure ends here: die(file, format, ...).
#define die(...) fail(kExitFail, "glimtor-prep", __VA_ARGS__)

[[noreturn]] void too_large_a_file(const char *path) {
    die(path, "too large a file, more than %zu MiB", kMaxInputSize >> 20);
}

std::vector<std::uint8_t> read_all(const char *path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) die(path, "cannot open: %s", std::strerror(errno));
    std::vector<std::uint8_t> bytes;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (static_cast<std::uint64_t>(st.st_size) > kMaxInputSize) too_large_a_file(path);
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    }
    std::uint8_t buf[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            die(path, "cannot read: %s", std::strerror(errno));
        }
        if (bytes.size() + static_cast<std::size_t>(n) > kMaxInputSize) too_large_a_file(path);
        bytes.insert(bytes.end(), buf, buf + n);
    }
    close(fd);
    return bytes;
}

} // namespace

int main(int argc, char **argv) {
    static const option kOptions[] = {{"fit", required_argument, nullptr, 'f'},
                                      {"threshold", required_argument, nullptr, 't'},
                                      {"dither", required_argument, nullptr, 'd'},
                                      {"invert", no_argument, nullptr, 'i'},
                                      {"background", required_argument, nullptr, 'b'},
                                      {"preview", no_argument, nullptr, 'p'},
                                      {"help", no_argument, nullptr, 'h'},
                                      {"version", no_argument, nullptr, 'V'},
                                      {nullptr, 0, nullptr, 0}};
    guard_console();
    Fit fit = Fit::contain;
    Tone tone;
    bool preview = false;
    for (int c; (c = getopt_long(argc, argv, ":f:t:d:ib:phV", kOptions, nullptr)) != -1;) {
        switch (c) {
        case 'f':
            if (!parse_fit(optarg, fit)) bad_usage("unknown --fit: ", optarg);
            break;
        case 't': {
            char *end = nullptr;
            errno = 0;
            tone.threshold = std::strtod(optarg, &end);
            if (end == optarg || *end || errno || !(tone.threshold >= 0 && tone.threshold <= 100))
                bad_usage("--threshold is a number from 0 to 100, not ", optarg);
            break;
        }
        case 'd':
            if (!parse_dither(optarg, tone.dither)) bad_usage("unknown --dither: ", optarg);
            break;
        case 'i':
            tone.invert = true;
            break;
        case 'b':
            if (!parse_background(optarg, tone.background))
                bad_usage("unknown --background: ", optarg);
            break;
        case 'p':
            preview = true;
            break;
        case 'h':
            std::fputs(kUsage, stdout);
            return std::fflush(stdout) == 0 ? kExitOk : kExitFail;
        case 'V':
            std::printf("glimtor-prep %s\n", kVersion);
            return std::fflush(stdout) == 0 ? kExitOk : kExitFail;
        case ':':
            bad_usage("a value is missing after ", argv[optind - 1]);
        default: {
            const char short_option[] = {'-', static_cast<char>(optopt), '\0'};
            bad_usage("unknown option ", optopt ? short_option : argv[optind - 1]);
        }
        }
    }
    const int operands = argc - optind;
    if (operands < 1 || operands > 2 || (operands == 1 && !preview))
        bad_usage(operands == 1 ? "an output path is needed without --preview"
                                : "wrong number of arguments",
                  "");
    const char *input = argv[optind];
    const char *output = operands == 2 ? argv[optind + 1] : nullptr;
    if (output && same_file(input, output))
        die(output, "is the input picture; the result would replace it");

    const std::vector<std::uint8_t> bytes = read_all(input);
    Picture picture;
    std::string why;
    if (!decode_picture(bytes.data(), bytes.size(), tone.background, picture, why))
        die(input, "%s", why.c_str());
    const Screen screen = prepare(picture, fit, tone);

    if (output) {
        const auto bmp = screen_bmp(screen);
        if (const int error = write_output(output, bmp.data(), bmp.size()))
            die(output, "cannot write: %s", std::strerror(error));
    }
    if (preview) {
        const std::string text = screen_text(screen);
        std::fwrite(text.data(), 1, text.size(), stdout);
        if (std::fflush(stdout) != 0 || std::ferror(stdout))
            die("standard output", "cannot write: %s", std::strerror(errno));
    }
    return kExitOk;
}
