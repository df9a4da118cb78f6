#pragma once

#include <cstddef>
#include <cstdint>

namespace morvane {

// CRC-32 as zip and Ethernet have it (reflected polynomial 0xEDB88320), continued from crc: the
// CRC of a whole is that of its parts fed one after the other.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);

}  // namespace morvane
