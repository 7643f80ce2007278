/* glimtor V 1.0: rows layout, 1 x 1 pixels, from picture.bmp */
#define dot_width 1
#define dot_height 1

const unsigned char dot[] = {
0x80 /* row 0 */
};
