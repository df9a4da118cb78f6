#pragma once

#include <array>
#include <cstdint>
#include <string>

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

// Value of c as a hex digit of either case, -1 when it is none.
inline int HexDigitValue(char c) {
  static constexpr auto kValues = HexDigitValues(true);
  return kValues[static_cast<unsigned char>(c)];
}

// Upper-case hexadecimal with leading zeros to exactly `digits` places (the low bits of value).
inline std::string HexFixed(uint32_t value, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i) {
    text[static_cast<size_t>(i)] = kDigits[value & 0xF];
    value >>= 4;
  }
  return text;
}

// Upper-case hexadecimal without leading zeros, at least one digit.
inline std::string HexPlain(uint32_t value) {
  int digits = 1;
  while (digits < 8 && (value >> (4 * digits)) != 0) ++digits;
  return HexFixed(value, digits);
}

}  // namespace morvane
