/* glimtor V 1.0: pages layout, 13 x 7 pixels, from picture.bmp */
#define Splash_width 13
#define Splash_height 7

#ifdef __AVR__
#include <avr/pgmspace.h> /* PROGMEM: read with pgm_read_byte() */
#else
#ifndef PROGMEM
#define PROGMEM
#endif
#endif

const unsigned char Splash[] PROGMEM = {
0x7f,0x2,0x4,0x8,0x10,0x20,0x40,0x0,0x0,0x0,0x0,0x0,0x0 /* page 0 */
};
