/* glimtor V 1.0: rows layout, 9 x 5 pixels, bwy planes, a clear bit ink, from picture.bmp */
#define badge_width 9
#define badge_height 5

const unsigned char badge_black[] = {
0x49,0x0, /* row 0 */
0x92,0x0, /* row 1 */
0x24,0x80, /* row 2 */
0x49,0x0, /* row 3 */
0x92,0x0 /* row 4 */
};

const unsigned char badge_yellow[] = {
0xff,0x80, /* row 0 */
0xff,0x80, /* row 1 */
0xff,0x80, /* row 2 */
0xff,0x80, /* row 3 */
0xff,0x80 /* row 4 */
};
