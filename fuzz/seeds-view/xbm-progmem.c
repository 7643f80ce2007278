#define x_width 13
#define x_height 7
/* glimtor V 1.0: xbm layout, 13 x 7 pixels, from picture.bmp */

#ifdef __AVR__
#include <avr/pgmspace.h> /* PROGMEM: read with pgm_read_byte() */
#else
#ifndef PROGMEM
#define PROGMEM
#endif
#endif

const unsigned char x_bits[] PROGMEM = {
0x01,0x00, /* row 0 */
0x03,0x00, /* row 1 */
0x05,0x00, /* row 2 */
0x09,0x00, /* row 3 */
0x11,0x00, /* row 4 */
0x21,0x00, /* row 5 */
0x41,0x00 /* row 6 */
};
