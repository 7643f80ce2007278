// natural_order.hpp - file names in the order people number them: a run of digits compares as
// the number it spells, so frame2 comes before frame10, and everything else byte by byte.
//
//     std::sort(names.begin(), names.end(), natural_less);
//
// Numbers of any length compare exactly (leading zeros aside, by their digits); names equal
// but for leading zeros (frame01, frame1) fall back to byte order, so the order is total.
#pragma once

#include <cstddef>
#include <string_view>

inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

inline bool natural_less(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && is_digit(a[ie]))
                ++ie;
            while (je < b.size() && is_digit(b[je]))
                ++je;
            std::size_t is = i, js = j; // past the leading zeros
            while (is + 1 < ie && a[is] == '0')
                ++is;
            while (js + 1 < je && b[js] == '0')
                ++js;
            const std::string_view x = a.substr(is, ie - is), y = b.substr(js, je - js);
            if (x.size() != y.size()) return x.size() < y.size();
            if (x != y) return x < y;
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j])
                return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
    if (i < a.size() || j < b.size()) return j < b.size() && i == a.size();
    return a < b;
}
