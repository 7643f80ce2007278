/* glimtor-set V 1.0: rows layout, 12 x 6 pixels
 * from gif.gif, palette.png
 * 2 frames, 1 distinct: 12 bytes of frames, 12 saved by storing each once
 */
#define set_rows_icons_width 12
#define set_rows_icons_height 6
#define set_rows_icons_frame_bytes 12
#define set_rows_icons_frame_count 1
#define set_rows_icons_gif 0
#define set_rows_icons_palette 0

const unsigned char set_rows_icons_frames[set_rows_icons_frame_count][set_rows_icons_frame_bytes] = {
/* frame 0: gif.gif, frame 0 */
{0xfc,0x0,
0xf8,0x0,
0xe0,0x30,
0xc0,0x70,
0x1,0xf0,
0x3,0xf0}
};
