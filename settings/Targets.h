#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvane {

// One entry of the chip catalogue targets.cfi.
struct TTargetRec {
  std::string Name;
  uint32_t ChipId = 0;      // product ID reported by Get ID
  uint32_t FlashStart = 0;  // first flash address
  uint32_t Aux1 = 0;
  uint32_t FlashEnd = 0;  // last flash address, inclusive
  int32_t PageCount = 0;
  char PageType = '\0';  // 'P', 'S' or '?'
  uint32_t Aux2 = 0;
};

constexpr int MaxTargets = 256;
extern std::array<TTargetRec, MaxTargets> TargetTable;
extern int TargetCount;

// Reads the catalogue into TargetTable and appends one display line per entry to chipList.
// Entry lines beyond MaxTargets are ignored. Throws EInOutError when reading fails.
void LoadTargets(const std::string& fileName, std::vector<std::string>& chipList);
// "Name (256 K Flash ab $08000000) 128 P"
std::string TargetDisplayLine(const TTargetRec& t);
// Copies entry index into CHIPNAM, FLASH, FLENG, PAGES and PAGETYP.
void ApplyTarget(int index);
// Index of the first entry with this product ID, -1 when none.
int FindTargetById(uint32_t chipId);
// Indexes of every entry with this product ID, in catalogue order.
std::vector<int> TargetsWithId(uint32_t chipId);
// Index of the entry with this product ID whose flash holds flashKiB KiB; the first entry of the
// ID when the size is unknown or no entry of the ID has it; -1 when no entry has the ID.
int FindTargetBySize(uint32_t chipId, std::optional<uint32_t> flashKiB);

}  // namespace morvane
