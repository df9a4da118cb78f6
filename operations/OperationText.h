#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace morvane {

// Upper-case hexadecimal with leading zeros to the given number of digits, as every operation
// text writes bytes, IDs, offsets and addresses.
inline std::string HexText(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
  return text;
}

}  // namespace morvane
