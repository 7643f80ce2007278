/* glimtor-set V 1.0: pages layout, 24 x 16 pixels, compressed
 * from dispose-background.gif
 * 3 frames, 3 distinct: 144 bytes of frames, 0 saved by storing each once
 * 3 steps, 300 ms in all, played forever
 * compressed: 5 bytes of frames drawn whole (stream format 1), 39 of changes (format 1, kind 2)
 */
#include <stdint.h>

#define set_pages_stream_width 24
#define set_pages_stream_height 16
#define set_pages_stream_frame_bytes 48
#define set_pages_stream_frame_count 3
#define set_pages_stream_step_count 3
#define set_pages_stream_loops 0
#define set_pages_stream_packed_bytes 5
#define set_pages_stream_changes_bytes 39

/* Frame i drawn on its own: the stream (format 1) from set_pages_stream_packed[set_pages_stream_frame_at[i]] up to
 * set_pages_stream_packed[set_pages_stream_frame_at[i + 1]], which glimtor_unpack.h turns into its set_pages_stream_frame_bytes bytes;
 * empty for every frame but step 0's, which the changes reach. */
const unsigned char set_pages_stream_packed[set_pages_stream_packed_bytes] = {
0x11,0x30,0x0,0x0,0x2f
};
const uint8_t set_pages_stream_frame_at[set_pages_stream_frame_count + 1] = {
0,5,5,5
};

/* Step i's changes (format 1, kind 2): set_pages_stream_changes[set_pages_stream_step_at[i]] up to
 * set_pages_stream_changes[set_pages_stream_step_at[i + 1]], which turn step i - 1's frame into step i's (step 0's:
 * the last step's into the first); glimtor_unpack_change() gives each place. */
const unsigned char set_pages_stream_changes[set_pages_stream_changes_bytes] = {
0x12,0x30,0x0,0x0,0x87,0xa,0x0,0x87,0x11,0x0,0x0,0x12,0x30,0x0,0x0,0x87,
0x5,0xf8,0x87,0x11,0x3,0x0,0x12,0x30,0x0,0x0,0x85,0x5,0x0,0x87,0x0,0xc0,
0x85,0xc,0x0,0x87,0x0,0x1f,0x0
};
const uint8_t set_pages_stream_step_at[set_pages_stream_step_count + 1] = {
0,11,22,39
};

const uint8_t set_pages_stream_step_frame[set_pages_stream_step_count] = {
0,1,2
};
const uint8_t set_pages_stream_step_ms[set_pages_stream_step_count] = {
100,100,100
};
