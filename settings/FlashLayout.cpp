#include "settings/FlashLayout.h"

#include <cstddef>

#include "settings/ChipFacts.h"

namespace morvane {
namespace {

constexpr uint32_t KiB = 1024;

// Size of the first sector of the lines whose sectors differ in size (RM0033, RM0090, RM0368,
// RM0383, RM0390, RM0401, RM0402, RM0430, RM0386, RM0431, RM0385, RM0410); 0 for all others.
uint32_t FirstSectorOfMappedLine(uint32_t productId) {
  switch (productId) {
    case 0x411:  // F2
    case 0x413:  // F405/F407, F415/F417
    case 0x419:  // F42x/F43x
    case 0x421:  // F446
    case 0x423:  // F401xB/C
    case 0x431:  // F411
    case 0x433:  // F401xD/E
    case 0x434:  // F469/F479
    case 0x441:  // F412
    case 0x458:  // F410
    case 0x463:  // F413/F423
    case 0x452:  // F72x/F73x
      return 16 * KiB;
    case 0x449:  // F74x/F75x
    case 0x451:  // F76x/F77x, single-bank mode
      return 32 * KiB;
    default:
      return 0;
  }
}

// One bank of such a line: 4 x s, 1 x 4s, then 8s; false when count is too small for that.
bool AppendBank(std::vector<TEraseUnit>& units, uint32_t count, uint32_t s) {
  if (count < 5) return false;
  uint64_t offset = units.empty() ? 0 : uint64_t{units.back().Offset} + units.back().Size;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t size = i < 4 ? s : i == 4 ? 4 * s : 8 * s;
    if (offset + size > UINT32_MAX) return false;
    units.push_back({static_cast<uint32_t>(offset), size, static_cast<uint32_t>(units.size())});
    offset += size;
  }
  return true;
}

uint64_t Total(const std::vector<TEraseUnit>& units) {
  return units.empty() ? 0 : uint64_t{units.back().Offset} + units.back().Size;
}

std::vector<TEraseUnit> Uniform(uint32_t flashLength, uint32_t count) {
  if (flashLength % count != 0) return {};
  const uint32_t size = flashLength / count;
  std::vector<TEraseUnit> units;
  units.reserve(count);
  for (uint32_t i = 0; i < count; ++i) units.push_back({i * size, size, i});
  return units;
}

// Bank 2 numbered from its own first number (the chip facts'), when the line does so.
std::vector<TEraseUnit> NumberBanks(std::vector<TEraseUnit> units, uint32_t productId) {
  const TChipFacts* facts = FindChipFacts(productId);
  if (units.empty() || !facts || !facts->DualBank || facts->Bank2FirstNumber == 0) return units;
  const size_t half = units.size() / 2;
  // Two banks of the same map: the second half starts at half the flash.
  if (units.size() % 2 != 0 || units[half].Offset * uint64_t{2} != Total(units)) return {};
  if (half > facts->Bank2FirstNumber || facts->Bank2FirstNumber + half > 0xFFF0) return {};
  for (size_t i = half; i < units.size(); ++i)
    units[i].Number = facts->Bank2FirstNumber + static_cast<uint32_t>(i - half);
  return units;
}

}  // namespace

std::vector<TEraseUnit> FlashLayout(uint32_t flashLength, int32_t unitCount, char unitType,
                                    uint32_t productId) {
  if (unitCount <= 0 || flashLength == 0) return {};
  const auto count = static_cast<uint32_t>(unitCount);
  if (unitType == 'P') return NumberBanks(Uniform(flashLength, count), productId);
  if (unitType != 'S') return {};
  const uint32_t first = FirstSectorOfMappedLine(productId);
  if (first == 0) {
    // Sectors of one size (H5, H7): only a line known to the catalogue says so.
    return productId != 0 ? NumberBanks(Uniform(flashLength, count), productId)
                          : std::vector<TEraseUnit>{};
  }
  std::vector<TEraseUnit> units;
  if (AppendBank(units, count, first) && Total(units) == flashLength) return units;
  // Two banks of the same map (F42x/F43x, F469/F479 with 2 MiB).
  units.clear();
  if (count % 2 == 0 && AppendBank(units, count / 2, first) &&
      AppendBank(units, count / 2, first) && Total(units) == flashLength)
    return units;
  return {};
}

std::vector<uint32_t> UnitsTouching(const std::vector<TEraseUnit>& layout, uint32_t start,
                                    uint32_t end) {
  std::vector<uint32_t> touched;
  if (start >= end) return touched;
  for (uint32_t i = 0; i < layout.size(); ++i) {
    const uint64_t unitEnd = uint64_t{layout[i].Offset} + layout[i].Size;
    if (layout[i].Offset < end && unitEnd > start) touched.push_back(i);
  }
  return touched;
}

}  // namespace morvane
