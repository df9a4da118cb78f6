#pragma once

#include <cstdint>
#include <vector>

namespace morvane::sim {

// The frames a host sends to the bootloader, each with its checksum.
using Bytes = std::vector<uint8_t>;
inline constexpr uint8_t ACK = 0x79, NACK = 0x1F;

inline Bytes Address(uint32_t a) {
  Bytes b = {uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a)};
  b.push_back(b[0] ^ b[1] ^ b[2] ^ b[3]);
  return b;
}

// Write Memory's data: the count less one, the bytes, the XOR of all.
inline Bytes DataFrame(const Bytes& data) {
  Bytes f;
  f.reserve(data.size() + 2);
  f.push_back(uint8_t(data.size() - 1));
  uint8_t x = f[0];
  for (uint8_t d : data) {
    x ^= d;
    f.push_back(d);
  }
  f.push_back(x);
  return f;
}

// Read Memory's length: the count less one and its complement.
inline Bytes LengthFrame(int length) {
  return {uint8_t(length - 1), uint8_t(~(length - 1))};
}

inline Bytes WithXor(Bytes f) {
  uint8_t x = 0;
  for (uint8_t b : f) x ^= b;
  f.push_back(x);
  return f;
}

// Extended Erase: pages, or one of the special codes.
inline Bytes ExtendedPages(const std::vector<uint16_t>& pages) {
  Bytes f = {uint8_t((pages.size() - 1) >> 8), uint8_t(pages.size() - 1)};
  for (uint16_t p : pages) {
    f.push_back(uint8_t(p >> 8));
    f.push_back(uint8_t(p));
  }
  return WithXor(f);
}
inline Bytes ExtendedSpecial(uint16_t code) {
  return WithXor({uint8_t(code >> 8), uint8_t(code)});
}

// Erase (0x43): pages.
inline Bytes LegacyPages(const std::vector<uint8_t>& pages) {
  Bytes f = {uint8_t(pages.size() - 1)};
  f.insert(f.end(), pages.begin(), pages.end());
  return WithXor(f);
}

}  // namespace morvane::sim
