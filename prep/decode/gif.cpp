// gif.cpp - reads a GIF's frames one after another with giflib's record-by-record API and
// composes each on the screen as a browser does, within the memory limit; see gif.hpp. The
// first frame is glimtor-prep's GIF decoder (decode_gif, format.hpp).
#include "gif.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include <gif_lib.h>

#include "format.hpp"
#include "prep.hpp"

namespace {

constexpr std::size_t kChannels = 4; // RGBA
constexpr unsigned kMsPerDelayUnit = 10;
constexpr int kGcbLength = 4;
constexpr std::uint64_t kLongestCode = 4096; // pixels one LZW code can stand for
// Each frame is shown on the whole screen, and every one of its pixels fitted and toned: the
// frames' screens together are at most 32 of the largest picture (a few seconds of a set's
// work), however few bytes a file declares the frames in.
constexpr std::uint64_t kMaxShownPixels = 32 * kMaxPixels;

// giflib reads through this from the bytes in memory.
struct Source {
    const std::uint8_t *bytes;
    std::size_t size, at = 0;
};

int read_bytes(GifFileType *gif, GifByteType *out, int n) {
    auto *src = static_cast<Source *>(gif->UserData);
    const std::size_t count = std::min(static_cast<std::size_t>(n), src->size - src->at);
    std::memcpy(out, src->bytes + src->at, count);
    src->at += count;
    return static_cast<int>(count);
}

// The decoder, closed however read_gif_frames ends.
struct Decoder {
    GifFileType *gif = nullptr;
    ~Decoder() {
        if (gif) DGifCloseFile(gif, nullptr);
    }
};

const char *reason(int error) {
    switch (error) {
    case D_GIF_ERR_READ_FAILED:
    case D_GIF_ERR_EOF_TOO_SOON:
    case D_GIF_ERR_NO_SCRN_DSCR: // a screen descriptor, image descriptor or palette cut short
    case D_GIF_ERR_NO_IMAG_DSCR:
    case D_GIF_ERR_NO_COLOR_MAP:
        return "truncated GIF picture: the pixels end early";
    case D_GIF_ERR_NOT_ENOUGH_MEM:
        return kOutOfMemory;
    case D_GIF_ERR_NOT_GIF_FILE:
        return "not a picture (PNG, JPEG, GIF, BMP, TGA or netpbm expected)";
    case D_GIF_ERR_IMAGE_DEFECT:
        return "damaged GIF picture: its pixel data does not decode";
    case D_GIF_ERR_WRONG_RECORD:
        return "damaged GIF picture: a block of no known kind";
    default:
        return "damaged GIF picture";
    }
}

// What a frame's graphic control extension says, for the next frame.
struct Control {
    int disposal = DISPOSAL_UNSPECIFIED;
    int transparent = NO_TRANSPARENT_COLOR;
    std::uint32_t ms = kShortGifDelayMs;
};

// The loop count of a NETSCAPE2.0 block: its first sub-block is 1, then 16 bits.
bool loop_block(const GifByteType *app, const GifByteType *sub, unsigned long &plays) {
    if (app[0] != 11 || (std::memcmp(app + 1, "NETSCAPE2.0", 11) != 0 &&
                         std::memcmp(app + 1, "ANIMEXTS1.0", 11) != 0))
        return false;
    if (!sub || sub[0] < 3 || (sub[1] & 7) != 1) return false;
    const unsigned repeats = sub[2] | unsigned{sub[3]} << 8;
    plays = repeats == 0 ? 0 : repeats + 1ul;
    return true;
}

// The frames a walk over the blocks finds (only the first with first_only), each frame's data
// skipped undecoded by giflib on a decoder of its own, so that what the frames would cost is
// known before any is decoded or a screen made for them. False, with the reason, where a frame's
// data cannot hold its pixels (each LZW code takes at least the code size plus one bit and
// stands for at most 4096 of them: a few bytes declaring a huge frame), or where the blocks are
// damaged or cut (the reason the decoding would give).
bool survey(const std::uint8_t *bytes, std::size_t size, bool first_only, std::uint64_t &frames,
            std::string &why) {
    Source source{bytes, size};
    Decoder decoder;
    int error = 0;
    decoder.gif = DGifOpen(&source, read_bytes, &error);
    GifFileType *gif = decoder.gif;
    if (!gif) return why = reason(error), false;
    const auto failed = [&] { return why = reason(gif->Error), false; };
    frames = 0;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) return failed();
        if (record == TERMINATE_RECORD_TYPE) return true;
        GifByteType *block = nullptr;
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return failed();
            while (block)
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return failed();
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;
        int code_size = 0;
        if (DGifGetImageDesc(gif) == GIF_ERROR || DGifGetCode(gif, &code_size, &block) == GIF_ERROR)
            return failed();
        std::uint64_t data = 0;
        while (block) {
            data += block[0];
            if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return failed();
        }
        const std::uint64_t pixels = std::uint64_t{static_cast<unsigned>(gif->Image.Width)} *
                                     static_cast<unsigned>(gif->Image.Height);
        const auto code_bits = static_cast<unsigned>(std::max(code_size, 1) + 1);
        if (data * 8 / code_bits * kLongestCode < pixels)
            return why = "damaged GIF picture: its data is too short for its frame", false;
        GifFreeSavedImages(gif);
        gif->ImageCount = 0;
        ++frames;
        if (first_only) return true;
    }
}

// The rows of an interlaced frame come in four passes: every eighth row from 0, every eighth
// from 4, every fourth from 2, every second from 1.
std::vector<std::size_t> row_order(std::size_t height, bool interlaced) {
    std::vector<std::size_t> rows;
    if (!interlaced) {
        for (std::size_t y = 0; y < height; ++y)
            rows.push_back(y);
        return rows;
    }
    constexpr std::size_t kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    for (std::size_t pass = 0; pass < 4; ++pass)
        for (std::size_t y = kStart[pass]; y < height; y += kStep[pass])
            rows.push_back(y);
    return rows;
}

} // namespace

bool is_gif(const std::uint8_t *bytes, std::size_t size) {
    return size >= 6 &&
           (std::memcmp(bytes, "GIF87a", 6) == 0 || std::memcmp(bytes, "GIF89a", 6) == 0);
}

namespace {

// The frames in order, or only the first; see read_gif_frames.
bool read_frames(const std::uint8_t *bytes, std::size_t size, GifScreen &screen, bool first_only,
                 const std::function<void(const std::uint8_t *rgba, std::uint32_t ms)> &frame,
                 std::string &why) {
    Source source{bytes, size};
    Decoder decoder;
    int error = 0;
    decoder.gif = DGifOpen(&source, read_bytes, &error);
    GifFileType *gif = decoder.gif;
    if (!gif) return why = reason(error), false;
    const auto failed = [&] { return why = reason(gif->Error), false; };

    screen.width = static_cast<std::size_t>(gif->SWidth);
    screen.height = static_cast<std::size_t>(gif->SHeight);
    screen.plays = 1;
    screen.frames = 0;
    if (screen.width == 0 || screen.height == 0)
        return why = "damaged GIF picture: its screen is empty", false;
    if (screen.width * screen.height > kMaxPixels)
        return why = "too large a picture: " + std::to_string(screen.width) + " x " +
                     std::to_string(screen.height) + " pixels, more than 64 megapixels",
               false;
    // The file, the screen, and a row of a frame as wide: a second screen is counted when a
    // frame asks for it (disposed to the one before it).
    const std::size_t screen_bytes = screen.width * screen.height * kChannels;
    std::uint64_t frames = 0;
    if (!survey(bytes, size, first_only, frames, why)) return false;
    const std::uint64_t most_frames = kMaxShownPixels / (screen.width * screen.height);
    if (frames > most_frames)
        return why = "too many frames for a screen of " + std::to_string(screen.width) + " x " +
                     std::to_string(screen.height) + " pixels: " + std::to_string(frames) +
                     ", more than " + std::to_string(most_frames),
               false;
    if (memory_refused(std::uint64_t{size} + screen_bytes + screen.width, size, why)) return false;

    std::vector<std::uint8_t> canvas(screen_bytes, 0), before;
    std::vector<GifPixelType> line;
    Control control;
    bool loops_seen = false;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) return failed();
        if (record == TERMINATE_RECORD_TYPE) break;
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType *block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return failed();
            std::vector<GifByteType> first;
            if (block) first.assign(block, block + block[0] + 1);
            GraphicsControlBlock gcb;
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= kGcbLength &&
                DGifExtensionToGCB(kGcbLength, block + 1, &gcb) == GIF_OK) {
                control.disposal = gcb.DisposalMode;
                control.transparent = gcb.TransparentColor;
                control.ms = gcb.DelayTime <= 1
                                 ? kShortGifDelayMs
                                 : static_cast<std::uint32_t>(gcb.DelayTime) * kMsPerDelayUnit;
            }
            for (bool app = code == APPLICATION_EXT_FUNC_CODE && block;;) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return failed();
                if (app && !loops_seen) loops_seen = loop_block(first.data(), block, screen.plays);
                app = false;
                if (!block) break;
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;

        if (DGifGetImageDesc(gif) == GIF_ERROR) return failed();
        const GifImageDesc desc = gif->Image;
        const ColorMapObject *map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        if (!map) return why = "damaged GIF picture: a frame without colours", false;
        const auto w = static_cast<std::size_t>(desc.Width),
                   h = static_cast<std::size_t>(desc.Height);
        if (w * h > kMaxPixels)
            return why = "damaged GIF picture: a frame of more than 64 megapixels", false;
        if (memory_refused(std::uint64_t{size} +
                               std::uint64_t{screen_bytes} *
                                   (control.disposal == DISPOSE_PREVIOUS ? 2 : 1) +
                               w + h * sizeof(std::size_t),
                           size, why))
            return false;
        if (control.disposal == DISPOSE_PREVIOUS) before = canvas;
        line.resize(w);
        for (const std::size_t y : row_order(h, desc.Interlace)) {
            if (DGifGetLine(gif, line.data(), static_cast<int>(w)) == GIF_ERROR) return failed();
            const std::size_t sy = static_cast<std::size_t>(desc.Top) + y;
            if (sy >= screen.height) continue;
            for (std::size_t x = 0; x < w; ++x) {
                const std::size_t sx = static_cast<std::size_t>(desc.Left) + x;
                const int index = line[x];
                if (sx >= screen.width || index == control.transparent) continue;
                std::uint8_t *px = &canvas[(sy * screen.width + sx) * kChannels];
                if (index < map->ColorCount) {
                    const GifColorType &c = map->Colors[index];
                    px[0] = c.Red, px[1] = c.Green, px[2] = c.Blue;
                } else { // past the palette: black, as browsers show it
                    px[0] = px[1] = px[2] = 0;
                }
                px[3] = 0xFF;
            }
        }
        // giflib keeps a record of every frame's description; only the current one is needed.
        GifFreeSavedImages(gif);
        gif->ImageCount = 0;
        ++screen.frames;
        frame(canvas.data(), control.ms);
        if (first_only) return true;

        if (control.disposal == DISPOSE_BACKGROUND) {
            for (std::size_t y = 0; y < h; ++y) {
                const std::size_t sy = static_cast<std::size_t>(desc.Top) + y;
                if (sy >= screen.height) break;
                const std::size_t left = static_cast<std::size_t>(desc.Left);
                if (left >= screen.width) break;
                std::fill_n(&canvas[(sy * screen.width + left) * kChannels],
                            std::min(w, screen.width - left) * kChannels, 0);
            }
        } else if (control.disposal == DISPOSE_PREVIOUS) {
            canvas.swap(before);
        }
        control = Control{};
    }
    if (screen.frames == 0) return why = "damaged GIF picture: it has no frame", false;
    return true;
}

} // namespace

bool read_gif_frames(const std::uint8_t *bytes, std::size_t size, GifScreen &screen,
                     const std::function<void(const std::uint8_t *rgba, std::uint32_t ms)> &frame,
                     std::string &why) {
    return read_frames(bytes, size, screen, false, frame, why);
}

bool decode_gif(Input &input, Rows &rows, std::string &why) {
    const std::uint8_t *bytes = nullptr;
    std::size_t size = 0;
    std::vector<std::uint8_t> storage;
    if (!whole_file(input, bytes, size, storage, why)) return false;
    GifScreen screen;
    bool started = false;
    const bool read = read_frames(
        bytes, size, screen, true,
        [&](const std::uint8_t *rgba, std::uint32_t) {
            if (!rows.start(screen.width, screen.height, why)) return;
            started = true;
            rows.strip(rgba, screen.height, kChannels);
        },
        why);
    return read && started;
}
