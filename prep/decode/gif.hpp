// gif.hpp - every frame of a GIF as a browser shows it, through Debian's giflib: the
// logical screen, each frame's sub-rectangle at its place (clipped to the screen), its
// transparency, its own or the global palette, interlacing, and the disposal of the frame
// before (none, background: cleared to transparent, previous: the screen as it was before that
// frame). The screen starts transparent, as browsers show it, whatever the background index.
// glimtor-set takes every frame; glimtor-prep's GIF decoder (decode_gif, format.hpp) the first.
//
//     GifScreen screen;
//     std::string why;
//     const bool ok = read_gif_frames(bytes, size, screen, [&](const std::uint8_t *rgba,
//     std::uint32_t ms) {
//         FittedRows rows(geometry, background); // fit.hpp
//         rows.start(screen.width, screen.height, why);
//         rows.strip(rgba, screen.height, 4);
//         ...
//     }, why);
//
// A delay is in hundredths of a second; 0 or 1 is shown for 100 ms, as browsers do. A
// NETSCAPE2.0 (or ANIMEXTS1.0) loop count of n repeats the frames n times after the first, so
// they play n + 1 times, 0 forever; without it they play once. Memory: the screen as RGBA, a
// copy of it for a frame disposed to the previous one, and a row of the frame, held with the
// file to the memory limit of rows.hpp before each is allocated. Before the screen is made,
// giflib walks every frame's data undecoded: each must be able to hold its frame's pixels (a
// few bytes declaring a huge frame are refused, not decoded), and the frames are counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct GifScreen {
    std::size_t width = 0, height = 0;
    unsigned long plays = 1; // how many times the frames play; 0 for forever
    std::size_t frames = 0;  // read so far
};

// A delay of 0 or 1 hundredth of a second, as browsers show it.
constexpr std::uint32_t kShortGifDelayMs = 100;

// Whether the bytes start as a GIF does.
bool is_gif(const std::uint8_t *bytes, std::size_t size);

// Calls frame with the screen (width x height RGBA, top row first) and the frame's delay in
// milliseconds once for each frame, in order. False, with the reason, for a GIF that is
// damaged or ends early (a raster that stops before its frame is full, a block cut short, no
// trailer), whose screen holds more than kMaxPixels or needs more memory than the limit for a
// file of size bytes, that has more frames than their screens allow (2048 megapixels together),
// or that has no frame.
bool read_gif_frames(const std::uint8_t *bytes, std::size_t size, GifScreen &screen,
                     const std::function<void(const std::uint8_t *rgba, std::uint32_t ms)> &frame,
                     std::string &why);
