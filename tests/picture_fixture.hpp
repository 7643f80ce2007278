// picture_fixture.hpp - pictures of any format for the tests of glimtor-prep: a raster of
// 8-bit pixels, saved as PNG, JPEG, BMP or TGA by stb_image_write (by the path's extension).
// Include it in one source file of a test program: the writer is compiled into it, static.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

#include "file_io.hpp"

using PixelFn = std::function<bool(std::size_t, std::size_t)>;

// An 8-bit picture of 1 to 4 channels, row by row from the top.
struct Raster {
    std::size_t width = 0, height = 0;
    int channels = 1;
    std::vector<std::uint8_t> px;

    static Raster grey(std::size_t w, std::size_t h,
                       const std::function<std::uint8_t(std::size_t, std::size_t)> &level) {
        Raster r{w, h, 1, std::vector<std::uint8_t>(w * h)};
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x)
                r.px[y * w + x] = level(x, y);
        return r;
    }
    static Raster ink(std::size_t w, std::size_t h, const PixelFn &dark) {
        return grey(w, h, [&](std::size_t x, std::size_t y) -> std::uint8_t {
            return dark(x, y) ? 0 : 255;
        });
    }
};

inline void collect(void *context, void *data, int size) {
    auto *out = static_cast<std::vector<std::uint8_t> *>(context);
    out->insert(out->end(), static_cast<std::uint8_t *>(data),
                static_cast<std::uint8_t *>(data) + size);
}

// The raster as a file of the format named by the path's extension.
inline void save(const std::string &path, const Raster &r) {
    std::vector<std::uint8_t> bytes;
    const int w = static_cast<int>(r.width), h = static_cast<int>(r.height), c = r.channels;
    const std::string ext = std::filesystem::path(path).extension().string();
    int ok = 0;
    if (ext == ".png") ok = stbi_write_png_to_func(collect, &bytes, w, h, c, r.px.data(), w * c);
    if (ext == ".jpg") ok = stbi_write_jpg_to_func(collect, &bytes, w, h, c, r.px.data(), 100);
    if (ext == ".bmp") ok = stbi_write_bmp_to_func(collect, &bytes, w, h, c, r.px.data());
    if (ext == ".tga") ok = stbi_write_tga_to_func(collect, &bytes, w, h, c, r.px.data());
    if (!ok) throw std::runtime_error("cannot encode " + path);
    write_file(path, bytes);
}
