/* glimtor V 1.0: rows layout, 13 x 7 pixels, from picture.bmp */
#define icon_width 13
#define icon_height 7

const unsigned char icon[] = {
0x80,0x0, /* row 0 */
0xc0,0x0, /* row 1 */
0xa0,0x0, /* row 2 */
0x90,0x0, /* row 3 */
0x88,0x0, /* row 4 */
0x84,0x0, /* row 5 */
0x82,0x0 /* row 6 */
};
