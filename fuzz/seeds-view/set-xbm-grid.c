/* glimtor-set V 1.0: xbm layout, 6 x 3 pixels
 * from gif.gif
 * 4 frames, 4 distinct: 12 bytes of frames, 0 saved by storing each once
 * 4 steps, 1000 ms in all, played forever
 */
#include <stdint.h>

#define set_xbm_grid_width 6
#define set_xbm_grid_height 3
#define set_xbm_grid_frame_bytes 3
#define set_xbm_grid_frame_count 4
#define set_xbm_grid_step_count 4
#define set_xbm_grid_loops 0

const unsigned char set_xbm_grid_frames[set_xbm_grid_frame_count][set_xbm_grid_frame_bytes] = {
/* frame 0: gif.gif, row 0, column 0 */
{0x3f,
0x1f,
0x07},
/* frame 1: gif.gif, row 0, column 1 */
{0x00,
0x00,
0x30},
/* frame 2: gif.gif, row 1, column 0 */
{0x03,
0x00,
0x00},
/* frame 3: gif.gif, row 1, column 1 */
{0x38,
0x3e,
0x3f}
};

const uint8_t set_xbm_grid_step_frame[set_xbm_grid_step_count] = {
0,1,2,3
};
const uint8_t set_xbm_grid_step_ms[set_xbm_grid_step_count] = {
250,250,250,250
};
