// buffers.cpp - the three global buffers, zero-filled at start-up.
#include "buffers.hpp"

std::array<std::uint8_t, kBmpSize> arrayBmp{};
std::array<std::uint8_t, kPixelBytes> arrayRotated{};
std::array<std::uint8_t, kLcdSize> arrayLCD{};
