// c_source.cpp - writes arrayLCD as C source.
//
// Layout of the file (every value written as "0x%x", lower case, no leading zeros):
//
//     /* Automagically generated with glimtor V 1.0 */
//     /* <credit> */
//     <2 empty lines>
//     /* Left half of the LCD */
//     <empty line>
//     const unsigned char <name>_left[] = {
//     0x..,0x.., ... 64 values ...,0x.., /* Line 0 */      comma after every value
//     ...
//     0x..,0x.., ... 64 values ...,0x.. /* Line 7 */       but the array's last
//     };
//     <empty line>
//     the same for the right half, then one more empty line.
#include "c_source.hpp"

#include <cstdint>

#include "buffers.hpp"
#include "version.hpp"

// The values of the longest data line: 64 times "0xff,".
constexpr std::size_t kLineMax = kHalfWidth * 5;

// "0x%x" for one byte, without a formatted write for each of the 1024 values.
static char *put_hex(char *p, std::uint8_t v) {
    static constexpr char kDigits[] = "0123456789abcdef";
    *p++ = '0';
    *p++ = 'x';
    if (v >= 16) *p++ = kDigits[v >> 4];
    *p++ = kDigits[v & 15];
    return p;
}

// One half of the screen: columns first .. first + 63 of every display line.
static void write_half(std::FILE *fp, const char *heading, const char *name, const char *side,
                       std::size_t first) {
    std::fprintf(fp, "/* %s half of the LCD */\n\n", heading);
    std::fprintf(fp, "const unsigned char %s_%s[] = {\n", name, side);
    for (std::size_t line = 0; line < kLines; ++line) {
        char text[kLineMax];
        char *p = text;
        const std::uint8_t *row = &arrayLCD[line * kWidth + first];
        for (std::size_t x = 0; x < kHalfWidth; ++x) {
            p = put_hex(p, row[x]);
            if (line < kLines - 1 || x < kHalfWidth - 1) *p++ = ',';
        }
        std::fwrite(text, 1, static_cast<std::size_t>(p - text), fp);
        std::fprintf(fp, " /* Line %i */\n", static_cast<int>(line));
    }
    std::fprintf(fp, "};\n\n");
}

void write_c_source(std::FILE *fp, const char *name) {
    std::fprintf(fp, "/* Automagically generated with glimtor V %s */\n", kVersion);
    std::fprintf(fp, "/* %s */\n", kCredit);
    std::fprintf(fp, "\n\n");
    write_half(fp, "Left", name, "left", 0);
    write_half(fp, "Right", name, "right", kHalfWidth);
}
