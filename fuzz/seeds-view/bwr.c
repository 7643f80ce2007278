/* glimtor V 1.0: rows layout, 9 x 5 pixels, bwr planes, a set bit ink, from picture.bmp */
#define badge_width 9
#define badge_height 5

const unsigned char badge_black[] = {
0x92,0x0, /* row 0 */
0x24,0x80, /* row 1 */
0x49,0x0, /* row 2 */
0x92,0x0, /* row 3 */
0x24,0x80 /* row 4 */
};

const unsigned char badge_red[] = {
0x24,0x80, /* row 0 */
0x49,0x0, /* row 1 */
0x92,0x0, /* row 2 */
0x24,0x80, /* row 3 */
0x49,0x0 /* row 4 */
};
