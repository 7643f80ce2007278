// c_source.hpp - the generated C file: arrayLCD as <name>_left[] (columns 0-63) and
// <name>_right[] (columns 64-127), one text line of 64 values per display line. The other
// layouts and the header are in generate.hpp.
#pragma once

#include <cstdio>

// Writes the whole file to fp; write errors are left in fp's error state for the caller.
void write_c_source(std::FILE *fp, const char *name);
