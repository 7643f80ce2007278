// stb_image's code, compiled once, with only what glimtor-prep reads. Built without the
// project's warning flags: it is Debian's copy, not ours.
#define STBI_NO_STDIO
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
