#pragma once

#include <cstdint>
#include <vector>

namespace morvane {

// How long a line's system bootloader may take from the end of reset until it listens for its
// 0x7F, one row per product ID.
struct TBootloaderStartup {
  uint32_t ProductId = 0;
  uint32_t LimitMs = 0;
};

// For a line the table does not know (or an unknown chip) a general limit.
constexpr uint32_t UnknownLineStartupMs = 3000;

// The limit of that product ID; UnknownLineStartupMs for a line the table does not know.
uint32_t BootloaderStartupMs(uint32_t productId);
// Every row.
const std::vector<TBootloaderStartup>& BootloaderStartupTable();

}  // namespace morvane
