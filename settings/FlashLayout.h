#pragma once

#include <cstdint>
#include <vector>

namespace morvane {

// One erase unit of the flash, a page or a sector: its offset from the flash start, its size and
// the number that the erase commands give it.
struct TEraseUnit {
  uint32_t Offset = 0;
  uint32_t Size = 0;
  uint32_t Number = 0;
};

// The erase units of a flash of flashLength bytes in unitCount units of the given type (PAGETYP).
// Pages ('P') are all of one size. Sectors ('S') of the F2, F4 and F7 lines (known by their
// product ID) follow those lines' map: four small sectors, one of four times their size, then
// sectors of eight times their size (16, 64, 128 KiB; 32, 128, 256 KiB on F74x to F77x), on
// two-bank parts once per bank; the sectors of other lines are all of one size. Units are numbered
// in flash order from 0, except where the chip facts number bank 2 apart (G0B1/G0C1, L4, L4+:
// bank 2 from 256), which holds for every flash length of such a line: its second half is bank 2.
// Empty when the figures do not describe a layout (zero units, sizes that do not add up, sectors
// of an unknown line whose sizes may differ, a second bank that does not fit its numbers).
std::vector<TEraseUnit> FlashLayout(uint32_t flashLength, int32_t unitCount, char unitType,
                                    uint32_t productId);

// Indexes of the units that hold any of the offsets start to end - 1, in order.
std::vector<uint32_t> UnitsTouching(const std::vector<TEraseUnit>& layout, uint32_t start,
                                    uint32_t end);

}  // namespace morvane
