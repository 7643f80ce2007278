// buffers.cpp - the global buffers, zero-filled at start-up.
#include "buffers.hpp"

std::array<std::uint8_t, kMaxBmpSize> arrayBmp{};
std::array<std::uint8_t, kMaxPixelBytes> arrayRotated{};
std::array<std::uint8_t, kMaxLayoutBytes> arrayLCD{};
std::array<std::uint8_t, kMaxPaletteEntries> arrayInk{};
std::array<std::uint8_t, kMaxPackedBytes> arrayPacked{};
