#pragma once

#include <cstdint>
#include <string>

namespace morvane {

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
