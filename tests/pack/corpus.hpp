// corpus.hpp - the compression corpus for the tests: the screens tests/pack/corpus.py draws
// (menus and text, status bars and icons, line art and charts, dithered photographs), made
// 1-bit by glimtor-prep in a scratch folder.
//
//     for (const CorpusPicture &p : draw_corpus(dir)) ... p.dark(x, y) ...
//
// Needs Pillow (python3-pil) and glimtor-prep: without them the calling test is skipped (failed
// in CI) and the list is empty.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp_layout.hpp"
#include "file_io.hpp"
#include "suite.hpp"

struct CorpusPicture {
    std::string name;
    std::size_t width, height;
    std::function<bool(std::size_t, std::size_t)> dark;
};

// A 1-bit BMP of any size as glimtor-prep writes it.
inline CorpusPicture read_corpus_bmp(const std::string &name, const std::vector<std::uint8_t> &b) {
    const auto le = [&b](std::size_t at, int n) {
        std::uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = v << 8 | b.at(at + static_cast<std::size_t>(i));
        return v;
    };
    const std::size_t width = le(kOffWidth, 4);
    const auto height = static_cast<std::int32_t>(le(kOffHeight, 4));
    const std::size_t rows = static_cast<std::size_t>(std::abs(height));
    const std::size_t at = le(kOffPixelOffset, 4);
    const std::size_t stride = stored_row_bytes(width);
    const std::size_t palette = kFileHeaderSize + le(kOffInfoSize, 4);
    // Bit 0 is dark when palette entry 0 is the darker.
    const bool zero_dark = b.at(palette) + b.at(palette + 1) + b.at(palette + 2) <
                           b.at(palette + 4) + b.at(palette + 5) + b.at(palette + 6);
    if (b.size() < at + stride * rows) throw std::runtime_error(name + ": short BMP");
    return {name, width, rows,
            [b, rows, at, stride, height, zero_dark](std::size_t x, std::size_t y) {
                const std::size_t stored = height > 0 ? rows - 1 - y : y;
                const bool bit = b[at + stored * stride + x / 8] >> (7 - x % 8) & 1;
                return bit != zero_dark;
            }};
}

#ifdef GLIMTOR_PREP_EXE
// Draws the corpus into dir; empty, with the test skipped or failed, without Pillow.
inline std::vector<CorpusPicture> draw_corpus(const std::string &dir) {
    const std::string python = python_with_pillow();
    if (python.empty()) {
        [] { MISSING_TOOL("Pillow (python3-pil)"); }();
        return {};
    }
    must({python, kSourceDir + "/tests/pack/corpus.py", dir + "/png"});
    std::istringstream list(read_text(dir + "/png/corpus.txt"));
    std::vector<CorpusPicture> corpus;
    std::string name, png, size, dither;
    while (list >> name >> png >> size >> dither) {
        const std::string bmp = dir + "/" + name + ".bmp";
        must({kPrep, "--size", size, "--dither", dither, png, bmp});
        corpus.push_back(read_corpus_bmp(name, read_file(bmp)));
    }
    return corpus;
}
#endif
