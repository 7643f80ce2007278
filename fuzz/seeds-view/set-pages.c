/* glimtor-set V 1.0: pages layout, 16 x 8 pixels
 * from two-frames-loop.gif
 * 2 frames, 2 distinct: 32 bytes of frames, 0 saved by storing each once
 * 2 steps, 200 ms in all, played forever
 */
#include <stdint.h>

#define set_pages_width 16
#define set_pages_height 8
#define set_pages_frame_bytes 16
#define set_pages_frame_count 2
#define set_pages_step_count 2
#define set_pages_loops 0

const unsigned char set_pages_frames[set_pages_frame_count][set_pages_frame_bytes] = {
/* frame 0: two-frames-loop.gif, frame 0 */
{0x0,0x0,0x0,0x0,0x0,0x0,0x0,0x0,0x0,0x0,0x0,0x0,0x0,0x0,0x0,0x0},
/* frame 1: two-frames-loop.gif, frame 1 */
{0xff,0xff,0xff,0xff,0xff,0xff,0xff,0xff,0xff,0xff,0xff,0xff,0xff,0xff,0xff,0xff}
};

const uint8_t set_pages_step_frame[set_pages_step_count] = {
0,1
};
const uint8_t set_pages_step_ms[set_pages_step_count] = {
100,100
};
