// set_engine.cpp - glimtor-set for the page: a set (several pictures, or a GIF of several
// frames) made by glimtor-set itself, compiled to WebAssembly with the rest of the engine.
//
// The set's pictures are files in a folder of the engine's memory file system, and glimtor-set's
// run() is called there with the words of the shell command the page shows (glimtor_set_run). A
// refusal ends that run as it ends the program, through exit(); the engine is linked with exit
// wrapped (-Wl,--wrap=exit), so that inside a run it throws, and the run's frames unwind to
// glimtor_set_run, freeing what they hold as they go: left to Emscripten's exit, which leaves
// the WebAssembly as a JavaScript exception past every destructor, each refusal kept all the run
// had allocated (140 kB for a GIF of 100 frames). The file it wrote is read back as glimtor-view
// reads a set file (view/set_file.hpp), which gives the preview its frames and steps; what a run
// made is kept for the next while the words that decide it stay (set_cache.hpp), and what was
// read back likewise, for the file's key.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <getopt.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <emscripten/emscripten.h>

#include "colour.hpp"
#include "engine.hpp"
#include "json.hpp"
#include "layouts.hpp"
#include "natural_order.hpp"
#include "set_cache.hpp"
#include "set_file.hpp"

int run(int argc, char **argv); // glimtor-set's, in set/glimtor_set.cpp

// exit() as the C library has it, and as the engine's code calls it: a throw inside a run.
extern "C" [[noreturn]] void __real_exit(int status);
extern "C" [[noreturn]] void __wrap_exit(int status);

namespace {

using engine::Buffer;
using engine::fail;
using engine::g_error;
using engine::g_header;
using engine::g_text;

// A set's pictures are files in kSetFolder, where glimtor-set runs and writes its files; its
// console and its messages go to files beside it while it runs.
constexpr const char *kSetFolder = "/set";
constexpr const char *kSetConsole = "/set-console.txt";
constexpr const char *kSetMessages = "/set-messages.txt";
std::vector<std::string> g_set_files; // the pictures' names, in natural order
int g_saved_out = -1, g_saved_err = -1;
std::string g_set_json;                 // the set read back: counts, steps, the console line
std::vector<std::uint8_t> g_set_frames; // each distinct frame's screen: 1 for a dark pixel, a
                                        // grey layout's ink level

// glimtor-set's exit() in the middle of a run, with its status.
struct Exited {
    int status;
};
// What was read back for the file's key (set_cache::file_key()), its JSON without the console.
std::string g_read_key, g_read_json;

std::string file_text(const std::string &path) {
    std::string text;
    if (std::FILE *fp = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, fp)) > 0;)
            text.append(chunk, n);
        std::fclose(fp);
    }
    return text;
}

// Standard output and error into files while glimtor-set runs, and back.
void capture_console() {
    std::fflush(stdout);
    std::fflush(stderr);
    g_saved_out = dup(STDOUT_FILENO);
    g_saved_err = dup(STDERR_FILENO);
    const int out = open(kSetConsole, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(kSetMessages, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    close(out);
    close(err);
}
void restore_console() {
    if (g_saved_out < 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(g_saved_out, STDOUT_FILENO);
    dup2(g_saved_err, STDERR_FILENO);
    close(g_saved_out);
    close(g_saved_err);
    g_saved_out = g_saved_err = -1;
}

// The set glimtor-set wrote into c_file, read back as glimtor-view reads it, unless what is kept
// is what it holds.
bool read_back(const std::string &c_file, const std::string &console) {
    if (!g_read_key.empty() && g_read_key == set_cache::file_key()) {
        g_set_json = g_read_json + json_string(console.c_str()) + "}";
        return true;
    }
    g_read_key.clear();
    const std::string text = file_text(c_file);
    const Source src = {
        .path = c_file.c_str(), .text = text, .code = blank_comments(c_file.c_str(), text)};
    const HeldSet set = read_set(src);
    if (set.frames.empty()) return fail("the set has no frames");
    const std::size_t w = set.frames.front().width, h = set.frames.front().height;
    const Palette palette = set.frames.front().palette;
    g_set_frames.assign(set.frames.size() * w * h, 0);
    for (std::size_t f = 0; f < set.frames.size(); ++f)
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x)
                g_set_frames[(f * h + y) * w + x] = static_cast<std::uint8_t>(
                    palette != Palette::none ? static_cast<unsigned>(tint(set.frames[f], x, y))
                                             : level(set.frames[f], x, y));
    // A grey layout's levels in the greys glimtor-prep gives them, white first (entry i for ink
    // i), as a single picture's preview draws its prepared BMP's; a palette's black, white and
    // colour, each pixel's tint.
    const unsigned levels = 1u << layout_info(set.frames.front().layout).bits;
    std::string greys;
    if (palette != Palette::none)
        greys = "0," + std::to_string(0xFFFFFFu) + "," + std::to_string(palette_info(palette).rgb);
    for (unsigned i = 0; levels > 2 && i < levels; ++i)
        greys += (greys.empty() ? "" : ",") +
                 std::to_string(0x010101u * srgb_level(luminance_of_lightness(
                                                level_lightness(levels - 1 - i, levels))));
    std::string steps;
    for (const auto &[frame, ms] : set.steps)
        steps += (steps.empty() ? "" : ",") + std::string("[") + std::to_string(frame) + "," +
                 std::to_string(ms) + "]";
    g_read_json = "{\"distinct\":" + std::to_string(set.frames.size()) +
                  ",\"frameBytes\":" + std::to_string(set.frames.front().bytes.size()) +
                  ",\"width\":" + std::to_string(w) + ",\"height\":" + std::to_string(h) +
                  ",\"steps\":[" + steps + "],\"greys\":[" + greys + "],\"console\":";
    g_read_key = set_cache::file_key();
    g_set_json = g_read_json + json_string(console.c_str()) + "}";
    return true;
}

} // namespace

extern "C" {

void __wrap_exit(int status) {
    if (set_cache::g_in_run) throw Exited{status};
    __real_exit(status);
}

// The set's pictures: none again.
EMSCRIPTEN_KEEPALIVE void glimtor_set_clear() {
    for (const std::string &name : g_set_files)
        unlink((std::string(kSetFolder) + "/" + name).c_str());
    g_set_files.clear();
    set_cache::pictures_cleared();
    mkdir(kSetFolder, 0755);
}

// One of the set's pictures under its file name, its bytes in a buffer the page took from
// malloc and gives over to the engine. 0 when it is kept; 1 for a name a folder cannot hold
// or one already there.
EMSCRIPTEN_KEEPALIVE int glimtor_set_add(const char *name, std::uint8_t *bytes, int size) {
    const Buffer file(bytes);
    const std::string base = name;
    // The run's words come one a line, so a name cannot hold a line's end either.
    if (base.empty() || base == "." || base == ".." ||
        base.find_first_of("/\n") != std::string::npos)
        return fail(base + ": not a name a folder holds"), 1;
    for (const std::string &known : g_set_files)
        if (known == base) return fail(base + ": two pictures of that name"), 1;
    const std::string path = std::string(kSetFolder) + "/" + base;
    std::FILE *fp = std::fopen(path.c_str(), "wb");
    const bool written = fp && std::fwrite(file.get(), 1, static_cast<std::size_t>(size), fp) ==
                                   static_cast<std::size_t>(size);
    if (fp && std::fclose(fp) != 0) return fail(base + ": no room for it"), 1;
    if (!written) return fail(base + ": no room for it"), 1;
    g_set_files.push_back(base);
    set_cache::picture_added();
    std::sort(g_set_files.begin(), g_set_files.end(),
              [](const std::string &a, const std::string &b) { return natural_less(a, b); });
    return 0;
}

// The pictures in the order glimtor-set takes a folder's: natural order, as JSON.
EMSCRIPTEN_KEEPALIVE const char *glimtor_set_order() {
    static std::string json;
    json = "[";
    for (const std::string &name : g_set_files)
        json += (json.size() > 1 ? "," : "") + json_string(name.c_str());
    json += "]";
    return json.c_str();
}

// glimtor-set run on the set's folder with these words, one a line (the shell command's words
// after "glimtor-set"), writing c_file and h_file there; 0 when the set is made, and then read
// back (glimtor_set_info, glimtor_set_frames, glimtor_c_text, glimtor_header); otherwise 1 with
// glimtor-set's message, its first line (not the usage after it), in glimtor_error().
EMSCRIPTEN_KEEPALIVE int glimtor_set_run(const char *lines, const char *c_file,
                                         const char *h_file) {
    std::vector<std::string> words = {"glimtor-set"};
    for (const char *p = lines; *p;) {
        const char *end = std::strchr(p, '\n');
        words.emplace_back(p, end ? end : p + std::strlen(p));
        p = end ? end + 1 : p + std::strlen(p);
    }
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    if (chdir(kSetFolder) != 0) return fail("no folder for the set"), 1;
    unlink(c_file);
    unlink(h_file);
    capture_console();
    set_cache::keys_of(words);
    optind = 0; // getopt starts again for every run
    int status = 1;
    set_cache::g_in_run = true;
    try {
        status = run(static_cast<int>(words.size()), argv.data());
    } catch (const Exited &exited) {
        status = exited.status;
    } catch (const std::bad_alloc &) {
        std::fputs("glimtor-set: out of memory\n", stderr);
    }
    set_cache::g_in_run = false;
    restore_console();
    const std::string console = file_text(kSetConsole);
    chdir("/");
    if (status != 0) {
        std::string message = file_text(kSetMessages);
        return fail(message.substr(0, message.find('\n'))), 1;
    }
    const std::string folder = std::string(kSetFolder) + "/";
    g_text = file_text(folder + c_file);
    g_header = file_text(folder + h_file);
    const bool read = read_back(folder + c_file, console.substr(0, console.find('\n')));
    unlink((folder + c_file).c_str());
    unlink((folder + h_file).c_str());
    return read ? 0 : 1;
}

// The set read back, as JSON: {"distinct":D,"width":W,"height":H,"steps":[[frame,ms],...],
// "greys":[0xRRGGBB by ink level, for a grey layout; black, white and the colour, for a
// palette],"console":"<glimtor-set's console line>"}; and each distinct frame's screen, W x H
// bytes a frame, 1 for a dark pixel, a grey layout's ink level or a palette's tint (0 black,
// 1 white, 2 the colour).
EMSCRIPTEN_KEEPALIVE const char *glimtor_set_info() {
    return g_set_json.c_str();
}
EMSCRIPTEN_KEEPALIVE const std::uint8_t *glimtor_set_frames() {
    return g_set_frames.data();
}

// The bytes the engine's heap has given out and not had back: the page's test reads it across
// many refused sets, which must leave nothing behind.
EMSCRIPTEN_KEEPALIVE double glimtor_heap_in_use() {
    return static_cast<double>(mallinfo().uordblks);
}
}
