// guess.cpp - the layouts and sizes an array fits, scored by the bits a pixel takes when
// foreseen from its neighbours (see guess.hpp).
#include "guess.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>
#include <utility>

#include "bmp_layout.hpp"
#include "generate.hpp"
#include "picture.hpp"

namespace {

struct Size {
    std::size_t width, height;
};

// The sizes that win a tie, the first most: monochrome displays' (OLED, LCD and e-paper
// modules, landscape and portrait) and icons'. Not 64 x 128: the two halves of the far more
// common 128 x 64 module, one above the other, are a 64 x 128 pages picture.
constexpr std::array kCommonSizes = {
    Size{128, 64},  Size{128, 32},  Size{128, 128}, Size{96, 16},   Size{64, 48},   Size{64, 32},
    Size{72, 40},   Size{84, 48},   Size{102, 64},  Size{132, 64},  Size{192, 64},  Size{240, 64},
    Size{240, 128}, Size{256, 64},  Size{200, 200}, Size{122, 250}, Size{250, 122}, Size{128, 296},
    Size{296, 128}, Size{152, 152}, Size{176, 264}, Size{264, 176}, Size{400, 300}, Size{400, 240},
    Size{144, 168}, Size{320, 240}, Size{800, 480}, Size{16, 16},   Size{32, 32},   Size{8, 8},
    Size{24, 24},   Size{48, 48},   Size{64, 64},   Size{12, 12},   Size{10, 10},   Size{20, 20},
    Size{40, 40},
};

// Layouts that win a tie before the table's order: a display's frame buffer, then drawBitmap's.
constexpr std::array kTieOrder = {Layout::pages, Layout::rows};

constexpr std::size_t kContextBits = 6;         // the neighbours a pixel is foreseen from
constexpr std::size_t kScoredPixels = 1u << 20; // the first rows of a large picture are scored
constexpr double kUncommon = 1.1; // an uncommon size must do this much better to come first
// 1-bit art read as grey is a picture of pixel pairs, nearly as well foreseen: a grey layout
// must do this much better than a 1-bit one to come first.
constexpr double kGrey = 1.05;
constexpr double kTieScale = 1e9; // scores equal to nine digits are a tie

bool fits(Layout layout, std::size_t width, std::size_t height, std::size_t count) {
    return !size_problem(layout, static_cast<long>(width), static_cast<long>(height)) &&
           layout_bytes(layout, width, height) == count;
}

// The widest, then the tallest, size with the same bytes as width x height.
Size padded(Layout layout, std::size_t width, std::size_t height) {
    const std::size_t count = layout_bytes(layout, width, height);
    while (width < kMaxSide && fits(layout, width + 1, height, count))
        ++width;
    while (height < kMaxSide && fits(layout, width, height + 1, count))
        ++height;
    return {width, height};
}

// The tallest height from 1 to kMaxSide at which width x height is count bytes, or 0.
std::size_t tallest(Layout layout, std::size_t width, std::size_t count) {
    // Bytes never fall as rows are added: the last height whose bytes are at most count.
    std::size_t low = 1, high = kMaxSide;
    if (layout_bytes(layout, width, low) > count) return 0;
    while (low < high) {
        const std::size_t mid = (low + high + 1) / 2;
        if (layout_bytes(layout, width, mid) <= count)
            low = mid;
        else
            high = mid - 1;
    }
    return fits(layout, width, low, count) ? low : 0;
}

// The bits a stored bit takes, on average, when the picture is coded pixel by pixel from the
// neighbours already coded (the two to its left, the three above, the one two rows up: dark or
// not), each context's odds of every value learnt as it goes (the Krichevsky-Trofimov
// estimate): a picture in its own layout is foreseen from its neighbours, one in another layout
// is not. A grey pixel's value is coded whole, so that 1-bit art read as grey pays for pairs
// of pixels its neighbours cannot foresee. Only the first rows of a large picture are coded,
// which is enough to tell.
double bits_per_pixel(const Held &h) {
    const unsigned depth = layout_info(h.layout).bits;
    const std::size_t rows = std::min(h.height, std::max<std::size_t>(1, kScoredPixels / h.width));
    std::vector<std::uint8_t> px(h.width * rows);
    for (std::size_t y = 0; y < rows; ++y)
        for (std::size_t x = 0; x < h.width; ++x)
            px[y * h.width + x] = static_cast<std::uint8_t>(level(h, x, y));
    // Plane by plane, the most significant first: each bit foreseen from the same plane's bits
    // of its neighbours and from the pixel's bits already coded.
    double bits = 0;
    for (unsigned plane = depth; plane-- > 0;) {
        const auto at = [&](std::size_t x, std::size_t y, int dx, int dy) -> unsigned {
            const std::size_t nx = x + static_cast<std::size_t>(dx);
            const std::size_t ny = y + static_cast<std::size_t>(dy);
            // Outside the picture is paper.
            return nx < h.width && ny < rows ? px[ny * h.width + nx] >> plane & 1 : 0;
        };
        const unsigned above_bits = depth - 1 - plane;
        std::vector<std::array<double, 2>> seen(std::size_t{1} << (kContextBits + above_bits));
        for (std::size_t y = 0; y < rows; ++y)
            for (std::size_t x = 0; x < h.width; ++x) {
                const unsigned value = px[y * h.width + x];
                const unsigned context = at(x, y, -1, 0) | at(x, y, -2, 0) << 1 |
                                         at(x, y, -1, -1) << 2 | at(x, y, 0, -1) << 3 |
                                         at(x, y, 1, -1) << 4 | at(x, y, 0, -2) << 5 |
                                         (value >> (plane + 1)) << kContextBits;
                auto &n = seen[context];
                const unsigned bit = value >> plane & 1;
                bits -= std::log2((n[bit] + 0.5) / (n[0] + n[1] + 1));
                n[bit] += 1;
            }
    }
    return bits / static_cast<double>(px.size() * depth);
}

std::size_t common_rank(std::size_t width, std::size_t height) {
    for (std::size_t i = 0; i < kCommonSizes.size(); ++i)
        if (kCommonSizes[i].width == width && kCommonSizes[i].height == height) return i;
    return kCommonSizes.size();
}

std::size_t layout_rank(Layout layout) {
    const auto it = std::find(kTieOrder.begin(), kTieOrder.end(), layout);
    return it != kTieOrder.end() ? static_cast<std::size_t>(it - kTieOrder.begin())
                                 : kTieOrder.size() + static_cast<std::size_t>(layout);
}

} // namespace

std::vector<Guess> guesses(const std::vector<std::uint8_t> &bytes, const LayoutInfo *only,
                           std::size_t width, std::size_t height) {
    const std::size_t count = bytes.size();
    std::vector<Guess> found;
    for (const LayoutInfo &info : kLayouts) {
        if (only && only != &info) continue;
        const Layout layout = info.layout;
        if (width || info.module_size) {
            const Size s = width ? Size{width, height} : Size{kWidth, kHeight};
            if (fits(layout, s.width, s.height, count))
                found.push_back({layout, s.width, s.height, 0, 0});
            continue;
        }
        for (std::size_t w = 1; w <= kMaxSide; ++w) {
            const std::size_t h = tallest(layout, w, count);
            if (!h || (w < kMaxSide && fits(layout, w + 1, h, count))) continue;
            Guess g = {layout, w, h, 0, 0};
            // A common size shown as itself where its padding makes this one.
            for (const Size &c : kCommonSizes) {
                if (!fits(layout, c.width, c.height, count)) continue;
                const Size p = padded(layout, c.width, c.height);
                if (p.width == w && p.height == h) {
                    g.width = c.width;
                    g.height = c.height;
                    break;
                }
            }
            found.push_back(g);
        }
    }
    for (Guess &g : found) {
        const Held h = {.layout = g.layout, .width = g.width, .height = g.height, .bytes = bytes};
        g.bits = bits_per_pixel(h);
        g.score = g.bits * (common_rank(g.width, g.height) < kCommonSizes.size() ? 1 : kUncommon) *
                  (layout_info(g.layout).bits > 1 ? kGrey : 1);
    }
    const auto key = [](const Guess &g) {
        const auto w = static_cast<long>(std::max(g.width, g.height));
        const auto n = static_cast<long>(std::min(g.width, g.height));
        return std::tuple(std::llround(g.score * kTieScale), common_rank(g.width, g.height),
                          layout_rank(g.layout), w / n, g.height > g.width, g.width);
    };
    std::stable_sort(found.begin(), found.end(),
                     [&](const Guess &a, const Guess &b) { return key(a) < key(b); });
    return found;
}
