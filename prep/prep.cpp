// prep.cpp - glimtor-prep's entry points (see prep.hpp): a file (read from its descriptor, or
// in memory) decoded and fitted, or decoded whole for a sheet cut up later; pixels from
// elsewhere as a picture; and the screen as the 1-bit BMP glimtor reads.
#include "prep.hpp"

#include <algorithm>

#include "bytes.hpp"
#include "decode/format.hpp"
#include "fit.hpp"
#include "light.hpp"

namespace {

bool fitted_from(Input &input, const Geometry &geometry, Background background, Picture &fitted,
                 std::string &why) {
    FittedRows rows(geometry, background);
    if (!decode_rows(input, rows, why)) return false;
    fitted = rows.result();
    return true;
}

// Pixels [at, at + n) of px into the picture's luminance, and with colour its channels.
void add_pixels(const std::uint8_t *px, int channels, float ground, bool colour, Picture &picture,
                std::size_t at, std::size_t n) {
    with_luminance(px, channels, ground, [&](const auto &lum) {
        for (std::size_t i = 0; i < n; ++i)
            picture.luminance[at + i] = lum(i);
    });
    if (!colour) return;
    std::vector<float> *planes[] = {&picture.red, &picture.green, &picture.blue};
    for (int c = 0; c < 3; ++c)
        with_channel(px, channels, ground, c, [&](const auto &channel) {
            for (std::size_t i = 0; i < n; ++i)
                (*planes[c])[at + i] = channel(i);
        });
}

void size_picture(Picture &picture, std::size_t width, std::size_t height, bool colour) {
    picture.width = width;
    picture.height = height;
    picture.luminance.assign(width * height, 0.0f);
    for (std::vector<float> *plane : {&picture.red, &picture.green, &picture.blue})
        plane->assign(colour ? width * height : 0, 0.0f);
}

// Rows kept whole, as luminance (and with colour, its channels).
class WholeRows final : public Rows {
  public:
    WholeRows(Background background, bool colour, Picture &picture)
        : ground_(ground_of(background)), colour_(colour), picture_(picture) {}
    void strip(const std::uint8_t *px, std::size_t count, int channels) override {
        add_pixels(px, channels, ground_, colour_, picture_, y_ * picture_.width,
                   count * picture_.width);
        y_ += count;
    }

  private:
    void on_start(std::size_t width, std::size_t height) override {
        size_picture(picture_, width, height, colour_);
        y_ = 0;
    }
    float ground_;
    bool colour_;
    Picture &picture_;
    std::size_t y_ = 0;
};

} // namespace

bool decode_fitted(int fd, const Geometry &geometry, Background background, Picture &fitted,
                   std::string &why) {
    Input input(fd);
    return fitted_from(input, geometry, background, fitted, why);
}

bool decode_fitted(const std::uint8_t *bytes, std::size_t size, const Geometry &geometry,
                   Background background, Picture &fitted, std::string &why) {
    Input input(bytes, size);
    return fitted_from(input, geometry, background, fitted, why);
}

bool decode_picture(const std::uint8_t *bytes, std::size_t size, Background background, bool colour,
                    Picture &picture, std::string &why) {
    WholeRows rows(background, colour, picture);
    Input input(bytes, size);
    return decode_rows(input, rows, why);
}

void picture_from_pixels(const std::uint8_t *px, std::size_t width, std::size_t height,
                         int channels, Background background, bool colour, Picture &picture) {
    size_picture(picture, width, height, colour);
    add_pixels(px, channels, ground_of(background), colour, picture, 0, width * height);
}

// An indexed screen as an 8-bit BMP: 40-byte info header, the screen's palette, a byte a pixel,
// bottom-up, rows padded to 4 bytes.
static std::vector<std::uint8_t> indexed_bmp(const Screen &screen) {
    const std::size_t row_bytes = indexed_row_bytes(screen.width);
    const std::size_t pixels_at =
        kFileHeaderSize + kInfoHeaderSize + screen.palette.size() * kPaletteEntrySize;
    std::vector<std::uint8_t> b(pixels_at + row_bytes * screen.height);
    const auto field = [](std::size_t v) { return static_cast<std::uint32_t>(v); };
    b[kOffSignature] = 'B';
    b[kOffSignature + 1] = 'M';
    put_le32(&b[kOffFileSize], field(b.size()));
    put_le32(&b[kOffPixelOffset], field(pixels_at));
    put_le32(&b[kOffInfoSize], kInfoHeaderSize);
    put_le32(&b[kOffWidth], field(screen.width));
    put_le32(&b[kOffHeight], field(screen.height));
    put_le16(&b[kOffPlanes], 1);
    put_le16(&b[kOffBpp], kIndexedBpp);
    put_le32(&b[kOffImageSize], field(row_bytes * screen.height));
    put_le32(&b[kOffResolutionX], kPixelsPerMetre);
    put_le32(&b[kOffResolutionY], kPixelsPerMetre);
    put_le32(&b[kOffColorsUsed], field(screen.palette.size()));
    for (std::size_t i = 0; i < screen.palette.size(); ++i) // blue, green, red, unused
        put_le32(&b[kFileHeaderSize + kInfoHeaderSize + i * kPaletteEntrySize], screen.palette[i]);
    for (std::size_t y = 0; y < screen.height; ++y)
        std::copy_n(&screen.index[y * screen.width], screen.width,
                    &b[pixels_at + (screen.height - 1 - y) * row_bytes]);
    return b;
}

std::vector<std::uint8_t> screen_bmp(const Screen &screen) {
    if (!screen.palette.empty()) return indexed_bmp(screen);
    const std::size_t row_bytes = stored_row_bytes(screen.width);
    const std::size_t pixel_bytes = row_bytes * screen.height;
    std::vector<std::uint8_t> b(kPixelStart + pixel_bytes);
    // Every field fits 32 bits: a side is at most kMaxSide.
    const auto field = [](std::size_t v) { return static_cast<std::uint32_t>(v); };
    b[kOffSignature] = 'B';
    b[kOffSignature + 1] = 'M';
    put_le32(&b[kOffFileSize], field(b.size()));
    put_le32(&b[kOffPixelOffset], kPixelStart);
    put_le32(&b[kOffInfoSize], kInfoHeaderSize);
    put_le32(&b[kOffWidth], field(screen.width));
    put_le32(&b[kOffHeight], field(screen.height));
    put_le16(&b[kOffPlanes], 1);
    put_le16(&b[kOffBpp], 1);
    put_le32(&b[kOffImageSize], field(pixel_bytes));
    put_le32(&b[kOffResolutionX], kPixelsPerMetre);
    put_le32(&b[kOffResolutionY], kPixelsPerMetre);
    put_le32(&b[kOffColorsUsed], kPaletteEntries);
    // Entry 0 stays black; entry 1 is white, so a set bit is a light pixel.
    put_le32(&b[kFileHeaderSize + kInfoHeaderSize + kPaletteEntrySize], kWhiteEntry);
    for (std::size_t y = 0; y < screen.height; ++y)
        pack_row(&b[kPixelStart + (screen.height - 1 - y) * row_bytes], screen.width,
                 [&](std::size_t x) { return !screen(x, y); });
    return b;
}
