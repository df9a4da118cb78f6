#pragma once

#include <cstdint>
#include <vector>

namespace morvane {

// What a chip line's reference manual and ST's AN2606 tell beyond the catalogue's flash layout,
// one row per product ID (the catalogue may hold several size variants of one ID).
struct TChipFacts {
  uint32_t ProductId = 0;
  // The 16-bit flash size in KiB of the device electronic signature; 0 where the line has no such
  // register that one Read Memory could use.
  uint32_t FlashSizeAddress = 0;
  // The bits of that register that hold the size (some lines leave the high byte undefined).
  uint16_t FlashSizeMask = 0xFFFF;
  // The 96-bit unique ID, twelve bytes in a row; 0 where the line has none or keeps its words
  // apart.
  uint32_t UidAddress = 0;
  // AN2606 "Programming constraints" (Table 7): a Write Memory into flash must start on a
  // multiple of this many bytes.
  uint32_t WriteAlignment = 0;
  // Two banks of the same size in the default option bytes; the erase units of the second half
  // of the flash are bank 2's.
  bool DualBank = false;
  // The number that Extended Erase gives bank 2's first unit; 0 where bank 2 counts on from the
  // last unit of bank 1.
  uint32_t Bank2FirstNumber = 0;
  // The documents the row follows.
  const char* Source = "";
};

// The row of that product ID; nullptr for a line the table does not know.
const TChipFacts* FindChipFacts(uint32_t productId);
// Every row, in the order of the catalogue's families.
const std::vector<TChipFacts>& ChipFactsTable();

}  // namespace morvane
