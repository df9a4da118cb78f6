#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace morvane {

constexpr uint32_t ImageSize = 0x200000;

// Index k belongs to chip address FLASH + k; 0xFF is an unused (erased) byte.
extern std::array<uint8_t, ImageSize> FlashImage;
// What Read Memory fetched: index k holds chip address ReadBase + k.
extern std::array<uint8_t, ImageSize> ReadBackImage;
extern uint32_t ReadBase;

// Picks the reader by the extension (.hex, .s19, .bin in any case). The message is set in every
// case. Operating-system failures leave as EInOutError.
bool LoadImageFile(const std::string& fileName, std::string& message);
bool LoadBinary(const std::string& fileName, std::string& message);
bool LoadIntelHex(const std::string& fileName, std::string& message);
bool LoadSRecords(const std::string& fileName, std::string& message);

}  // namespace morvane
