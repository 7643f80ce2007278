// picture.hpp - the picture a generated file or an XBM holds: its layout found from the opening
// comment or from what the file declares, its size from its defines, its bytes in the layout's
// order, and each pixel read back from them.
//
//     const Held picture = read_picture(src);
//     if (dark(picture, x, y)) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bmp_layout.hpp"
#include "c_file.hpp"
#include "colour.hpp"
#include "layouts.hpp"

// The picture a file holds: its layout, size and bytes in the layout's order.
struct Held {
    Layout layout = Layout::halves;
    std::size_t width = kWidth;
    std::size_t height = kHeight;
    std::vector<std::uint8_t> bytes; // halves: the left array, then the right one; planes: the
                                     // black plane, then the colour's
    Palette palette = Palette::none; // rows planes of black and the colour (glimtor --palette)
    bool ink = true;                 // a grey value or a plane's set bit is ink (glimtor --ink 1)
};

// The layout the opening comment names ("/* glimtor V 1.0: pages layout, ..." or glimtor-set's
// "/* glimtor-set V 1.0: ..."), or nullptr for a file without one.
const LayoutInfo *named_layout(const Source &src);

// The palette and the ink the opening comment gives (", bwr planes, a clear bit ink", ", 0
// black to 15 white"), as glimtor and glimtor-set write them with --palette and --ink.
void read_ink(const Source &src, Held &h);

// The picture src holds, or one message and kExitFail.
Held read_picture(const Source &src);

// Pixel (x, y) of the picture, (0, 0) at the top left: dark, or in a grey layout darker than
// the middle level.
bool dark(const Held &h, std::size_t x, std::size_t y);

// The value of pixel (x, y): 0 or 1 (dark) in the 1-bit layouts, the ink in the grey ones (0
// white to 3 or 15 black, whichever way the file's --ink wrote them).
unsigned level(const Held &h, std::size_t x, std::size_t y);

// Pixel (x, y) of a picture of planes: black, white or the palette's colour.
Tint tint(const Held &h, std::size_t x, std::size_t y);
