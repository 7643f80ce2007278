// set_cache.cpp - what a set's run made, kept for the next run of the page's glimtor-set
// (set_engine.cpp) while the words that decide it and the pictures stay the same.
//
// Most changes of an option leave the frames as they were: a set of 100 frames took 25 ms to
// decode, fit, tone and encode again and 15 ms to read back, for every change of its name. So
// the run's add_frames (set_frames.hpp) is wrapped (-Wl,--wrap, web/CMakeLists.txt): what it made
// is kept with the words that decide it (all but the name, the outputs, PROGMEM and the
// compression) and the pictures, and given again while they stay the same; and what was read back
// is kept (set_engine.cpp, for file_key()) while only the name and PROGMEM change, which change
// no byte of any array. A GIF's frames as its reader gives them (read_gif_frames, wrapped as
// well) are kept while the set's pictures stay, so that a change of the tone, the fit or the
// layout fits, tones and encodes them again without decoding them; and a still picture fitted
// (decode_fitted, wrapped too) is kept while its fit, size and background stay, so that a change
// of the tone or the layout does not decode a camera's picture again.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "decode/gif.hpp"
#include "frame_set.hpp"
#include "prep.hpp"
#include "set_cache.hpp"
#include "set_frames.hpp"

// add_frames as set_frames.cpp defines it, and as glimtor_set.cpp calls it: kept frames given
// again. GLIMTOR_ADD_FRAMES is its symbol, which web/CMakeLists.txt wraps; should its signature
// change, the link fails for want of the real one.
GifsRead
real_add_frames(SetFile &set, const Request &request,
                const std::vector<std::string> &pictures) __asm__("__real_" GLIMTOR_ADD_FRAMES);
GifsRead
kept_add_frames(SetFile &set, const Request &request,
                const std::vector<std::string> &pictures) __asm__("__wrap_" GLIMTOR_ADD_FRAMES);

// decode_fitted (prep.hpp) as prep/prep.cpp defines it, for a file in memory: a still picture
// of the set fitted once for the words that decide its fit.
bool real_decode_fitted(const std::uint8_t *bytes, std::size_t size, const Geometry &geometry,
                        Background background, Picture &fitted,
                        std::string &why) __asm__("__real_" GLIMTOR_DECODE_FITTED);
bool kept_decode_fitted(const std::uint8_t *bytes, std::size_t size, const Geometry &geometry,
                        Background background, Picture &fitted,
                        std::string &why) __asm__("__wrap_" GLIMTOR_DECODE_FITTED);

// read_gif_frames as prep/decode/gif.cpp defines it: a GIF's kept frames given again.
using GifFrame = std::function<void(const std::uint8_t *rgba, std::uint32_t ms)>;
bool real_read_gif_frames(const std::uint8_t *bytes, std::size_t size, GifScreen &screen,
                          const GifFrame &frame,
                          std::string &why) __asm__("__real_" GLIMTOR_READ_GIF_FRAMES);
bool kept_read_gif_frames(const std::uint8_t *bytes, std::size_t size, GifScreen &screen,
                          const GifFrame &frame,
                          std::string &why) __asm__("__wrap_" GLIMTOR_READ_GIF_FRAMES);

namespace {

// The pictures' generation, one more for each change of them, and the keys of this run: the
// words that decide what the file holds beside its names, its frames, and its fitted pictures.
unsigned long g_pictures = 0;
std::string g_file_key, g_frames_key, g_fitted_key;
// The frames the last add_frames made (the whole set as it left it, with what it said of the
// GIFs), for g_frames_key.
struct KeptFrames {
    std::string key;
    SetFile set;
    GifsRead gifs;
};
std::unique_ptr<KeptFrames> g_kept_frames;

// The set's GIFs as their reader gave them, each with its file, to kKeptGifBytes together: a
// GIF larger than that is decoded on every run.
struct KeptGif {
    std::vector<std::uint8_t> file;
    std::size_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba; // every frame's screen, one after another
    std::vector<std::uint32_t> ms;
    std::vector<unsigned long> plays; // what the screen said of its plays as each frame came
    unsigned long plays_at_end = 1;
    std::size_t bytes() const { return file.size() + rgba.size(); }
};
constexpr std::size_t kKeptGifBytes = 64u << 20;
std::vector<KeptGif> g_kept_gifs;

// The set's still pictures as decode_fitted gave them, for g_fitted_key, each known by its file's
// size and hash (within one set of pictures, whose generation the key holds), to kKeptFitted
// values of linear light together.
struct KeptPicture {
    std::size_t size;
    std::uint64_t hash;
    Picture fitted;
};
constexpr std::size_t kKeptFitted = 16u << 20;
std::string g_kept_pictures_key;
std::vector<KeptPicture> g_kept_pictures;

std::size_t values_of(const Picture &picture) {
    return picture.luminance.size() + picture.red.size() + picture.green.size() +
           picture.blue.size();
}

// FNV-1a over the file, 8 bytes at a time: a key among one set's pictures.
std::uint64_t hash_of(const std::uint8_t *bytes, std::size_t size) {
    std::uint64_t h = 14695981039346656037u;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        h = (h ^ word) * 1099511628211u;
    }
    for (; i < size; ++i)
        h = (h ^ bytes[i]) * 1099511628211u;
    return h;
}
// A run's keys from its words (those after "glimtor-set", as the page gives them): each word
// goes into every key but those this table leaves it out of. The file's key leaves out the
// outputs and the C names, the frames' key the compression too, the fitted pictures' key also
// what is done with a fitted picture (its tone, its layout, its steps, the set's limit).
struct KeyWord {
    const char *word;
    bool takes_value;
    int keys; // 0: in none; 1: in the file's key; 2: in the file's and the frames' keys
};
constexpr KeyWord kKeyWords[] = {
    {"-o", true, 0},         {"--header", true, 0},   {"--name", true, 0},
    {"--progmem", false, 0}, {"--compress", true, 1}, {"--threshold", true, 2},
    {"--dither", true, 2},   {"--invert", false, 2},  {"--layout", true, 2},
    {"--ink", true, 2},      {"--delay", true, 2},    {"--budget", true, 2},
};

} // namespace

namespace set_cache {

void keys_of(const std::vector<std::string> &words) {
    g_file_key = g_frames_key = g_fitted_key = std::to_string(g_pictures);
    const auto add = [](int keys, const std::string &word) {
        if (keys >= 1) g_file_key += "\n" + word;
        if (keys >= 2) g_frames_key += "\n" + word;
        if (keys >= 3) g_fitted_key += "\n" + word;
    };
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i] == "--") {
            for (; i < words.size(); ++i)
                add(3, words[i]);
            break;
        }
        int keys = 3;
        std::string word = words[i];
        for (const KeyWord &known : kKeyWords)
            if (word == known.word && (!known.takes_value || i + 1 < words.size())) {
                keys = known.keys;
                if (known.takes_value) word += " " + words[++i];
                break;
            }
        add(keys, word);
    }
}

const std::string &file_key() {
    return g_file_key;
}

void picture_added() {
    ++g_pictures;
}

void pictures_cleared() {
    g_kept_gifs.clear();
    g_kept_pictures.clear();
    ++g_pictures;
}

} // namespace set_cache

bool kept_decode_fitted(const std::uint8_t *bytes, std::size_t size, const Geometry &geometry,
                        Background background, Picture &fitted, std::string &why) {
    if (!set_cache::g_in_run)
        return real_decode_fitted(bytes, size, geometry, background, fitted, why);
    if (g_kept_pictures_key != g_fitted_key) {
        g_kept_pictures.clear();
        g_kept_pictures_key = g_fitted_key;
    }
    const std::uint64_t hash = hash_of(bytes, size);
    for (const KeptPicture &kept : g_kept_pictures)
        if (kept.size == size && kept.hash == hash) {
            fitted = kept.fitted;
            return true;
        }
    if (!real_decode_fitted(bytes, size, geometry, background, fitted, why)) return false;
    std::size_t values = values_of(fitted);
    for (const KeptPicture &kept : g_kept_pictures)
        values += values_of(kept.fitted);
    if (values <= kKeptFitted) g_kept_pictures.push_back({size, hash, fitted});
    return true;
}

bool kept_read_gif_frames(const std::uint8_t *bytes, std::size_t size, GifScreen &screen,
                          const GifFrame &frame, std::string &why) {
    if (!set_cache::g_in_run) return real_read_gif_frames(bytes, size, screen, frame, why);
    for (const KeptGif &gif : g_kept_gifs) {
        if (gif.file.size() != size || !std::equal(bytes, bytes + size, gif.file.begin())) continue;
        screen = GifScreen{.width = gif.width, .height = gif.height};
        const std::size_t frame_bytes = gif.width * gif.height * 4;
        for (std::size_t f = 0; f < gif.ms.size(); ++f) {
            screen.plays = gif.plays[f];
            screen.frames = f + 1;
            frame(&gif.rgba[f * frame_bytes], gif.ms[f]);
        }
        screen.plays = gif.plays_at_end;
        return true;
    }
    std::size_t room = kKeptGifBytes;
    for (const KeptGif &gif : g_kept_gifs)
        room -= gif.bytes();
    KeptGif kept;
    bool keeping = size <= room;
    if (keeping) kept.file.assign(bytes, bytes + size);
    const auto keep = [&](const std::uint8_t *rgba, std::uint32_t ms) {
        const std::size_t n = screen.width * screen.height * 4;
        keeping = keeping && kept.bytes() + n <= room;
        if (keeping) {
            kept.rgba.insert(kept.rgba.end(), rgba, rgba + n);
            kept.ms.push_back(ms);
            kept.plays.push_back(screen.plays);
        } else {
            kept = KeptGif{};
        }
        frame(rgba, ms);
    };
    if (!real_read_gif_frames(bytes, size, screen, keep, why)) return false;
    if (keeping) {
        kept.width = screen.width;
        kept.height = screen.height;
        kept.plays_at_end = screen.plays;
        g_kept_gifs.push_back(std::move(kept));
    }
    return true;
}

GifsRead kept_add_frames(SetFile &set, const Request &request,
                         const std::vector<std::string> &pictures) {
    if (g_kept_frames && g_kept_frames->key == g_frames_key) {
        // The name and PROGMEM came before the frames, from words the key leaves out.
        std::string name = std::move(set.name);
        const bool progmem = set.progmem;
        set = g_kept_frames->set;
        set.name = std::move(name);
        set.progmem = progmem;
        return g_kept_frames->gifs;
    }
    g_kept_frames.reset(); // before the new frames take their room
    const GifsRead gifs = real_add_frames(set, request, pictures);
    g_kept_frames.reset(new KeptFrames{g_frames_key, set, gifs});
    return gifs;
}
