#pragma once

#include <array>
#include <cstdint>

namespace morvane {

// Value of each character as a hex digit, -1 for any other. A table rather than comparisons:
// the digits of image data are random, and mispredicted branches cost most of a load.
constexpr std::array<int8_t, 256> HexDigitValues(bool lowerCaseToo) {
  std::array<int8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    if (lowerCaseToo && c >= 'a' && c <= 'f') value = c - 'a' + 10;
    table[static_cast<size_t>(c)] = static_cast<int8_t>(value);
  }
  return table;
}

}  // namespace morvane
