// lcd_convert.cpp - the conversion from BMP rows to the display's bytes.
//
// A BMP stores its rows bottom-up, 8 pixels a byte, leftmost pixel in the top bit, and a 0 bit
// for the first palette colour (black in the usual palette). The module takes bands of 8 rows,
// one byte per column, top pixel in bit 0, a set bit for a dark pixel; the other layouts are
// read from the same top-down picture in arrayRotated.
#include "lcd_convert.hpp"

#include "buffers.hpp"

// Both loops are unrolled so that, once comp_byte is inlined into convert_1bpp, every shift is
// by a constant: that halves the time of a conversion.
std::uint8_t comp_byte(int k, int j, std::uint8_t mask, int s) {
    const std::uint8_t *column = &arrayRotated[static_cast<std::size_t>(k + j)];
    std::uint8_t result = 0;
#pragma GCC unroll 8
    for (std::size_t n = 0; n < kBandRows; ++n) {
        const unsigned bit = column[kRowBytes * n] & mask;
        // Move the selected pixel to bit 7, then down to bit n.
        result |= static_cast<std::uint8_t>(((bit << s) & 0xFFu) >> (7 - n));
    }
    return result;
}

// The module's bands, from the 128 x 64 picture in arrayRotated.
static void convert_bands() {
    int k = 0;
    int j = 0;
    for (std::size_t i = 0; i < kLcdSize; i += 8) {
#pragma GCC unroll 8
        for (int f = 0; f < 8; ++f)
            arrayLCD[i + static_cast<std::size_t>(f)] =
                comp_byte(k, j, static_cast<std::uint8_t>(0x80 >> f), f);
        if (++j == static_cast<int>(kRowBytes)) {
            j = 0;
            k += static_cast<int>(kBandBytes);
        }
    }
}

void convert_1bpp() {
    // Top row first, and a stored 0 becomes a dark (set) pixel.
    for (std::size_t i = 0; i < kPixelBytes; i += kRowBytes)
        for (std::size_t j = 0; j < kRowBytes; ++j)
            arrayRotated[i + j] = static_cast<std::uint8_t>(~arrayBmp[kLastRowStart - i + j]);
    convert_bands();
}

void rotate_rows(std::size_t width, std::size_t height) {
    const std::size_t bytes = row_bytes(width);
    const std::size_t stride = stored_row_bytes(width);
    // The pixels past the width in a row's last byte are not part of the picture.
    const std::uint8_t last = last_byte_mask(width);
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t *stored = &arrayBmp[kPixelStart + (height - 1 - y) * stride];
        std::uint8_t *row = &arrayRotated[y * bytes];
        for (std::size_t i = 0; i < bytes; ++i)
            row[i] = static_cast<std::uint8_t>(~stored[i]);
        row[bytes - 1] &= last;
    }
}

static bool dark_at(std::size_t bytes, std::size_t x, std::size_t y) {
    return arrayRotated[y * bytes + x / 8] >> (7 - x % 8) & 1;
}

static std::uint8_t reversed(std::uint8_t v) {
    v = static_cast<std::uint8_t>((v & 0xF0) >> 4 | (v & 0x0F) << 4);
    v = static_cast<std::uint8_t>((v & 0xCC) >> 2 | (v & 0x33) << 2);
    return static_cast<std::uint8_t>((v & 0xAA) >> 1 | (v & 0x55) << 1);
}

static_assert(layout_bytes(Layout::halves, kWidth, kHeight) == kLcdSize);

void convert_layout(Layout layout, std::size_t width, std::size_t height) {
    const std::size_t bytes = row_bytes(width);
    const std::size_t total = layout_bytes(layout, width, height);
    switch (layout) {
    case Layout::halves:
        convert_bands();
        break;
    case Layout::pages:
        for (std::size_t i = 0; i < total; ++i) {
            const std::size_t x = i % width;
            const std::size_t top = i / width * kBandRows;
            std::uint8_t column = 0;
            for (std::size_t n = 0; n < kBandRows && top + n < height; ++n)
                column = static_cast<std::uint8_t>(column | dark_at(bytes, x, top + n) << n);
            arrayLCD[i] = column;
        }
        break;
    case Layout::xbm:
        for (std::size_t i = 0; i < total; ++i)
            arrayLCD[i] = reversed(arrayRotated[i]);
        break;
    case Layout::rows:
        for (std::size_t i = 0; i < total; ++i)
            arrayLCD[i] = arrayRotated[i];
        break;
    case Layout::st7920:
        // The controller's lower half of the screen is the right half of its upper lines.
        for (std::size_t line = 0; line < kHeight / 2; ++line)
            for (std::size_t i = 0; i < kRowBytes; ++i) {
                arrayLCD[line * 2 * kRowBytes + i] = arrayRotated[line * kRowBytes + i];
                arrayLCD[(line * 2 + 1) * kRowBytes + i] =
                    arrayRotated[(line + kHeight / 2) * kRowBytes + i];
            }
        break;
    case Layout::grey2:
    case Layout::grey4: // from an 8-bit picture, by convert_indexed
        break;
    }
}

std::size_t convert_indexed(Layout layout, bool planes, std::size_t width, std::size_t height) {
    const std::size_t stride = indexed_row_bytes(width);
    const unsigned bits = planes ? 1 : layout_info(layout).bits;
    const std::size_t bytes = grey_row_bytes(width, bits);
    const std::size_t plane = bytes * height;
    const unsigned per_byte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    for (std::size_t i = 0; i < (planes ? 2 : 1) * plane; ++i)
        arrayLCD[i] = 0;
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t *stored = &arrayBmp[kPixelStart + (height - 1 - y) * stride];
        std::uint8_t *row = &arrayLCD[y * bytes];
        for (std::size_t x = 0; x < width; ++x) {
            const unsigned value = arrayInk[stored[x]];
            // The leftmost pixel of a byte in its top bits.
            const unsigned shift = 8 - bits * (1 + static_cast<unsigned>(x % per_byte));
            row[x / per_byte] =
                static_cast<std::uint8_t>(row[x / per_byte] | (value & mask) << shift);
            if (planes)
                row[plane + x / per_byte] = static_cast<std::uint8_t>(row[plane + x / per_byte] |
                                                                      (value >> 1 & 1) << shift);
        }
    }
    return (planes ? 2 : 1) * plane;
}
