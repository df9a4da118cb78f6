#pragma once

#include <cstdint>
#include <vector>

#include "sim/SimulatedChip.h"

namespace morvane::sim {

// The chip's flash as its controller treats it: programming only clears bits, erasing sets whole
// pages or sectors to 0xFF, and the write rules of real parts that ChipConfig switches on
// (alignment, ECC granules, no write over unerased bytes).
class FlashArray {
 public:
  explicit FlashArray(const ChipConfig& config);

  std::vector<uint8_t> bytes;  // index 0 at the flash's base

  // Erase units (the configured sectors, else pages), numbered from 0 as the erase commands do.
  uint32_t UnitCount() const;
  // Erases units first .. first + count - 1; false when the first does not exist.
  bool EraseUnits(uint32_t first, uint32_t count);
  void EraseAll();

  // Whether the controller takes this write at this offset. A refused one changes nothing; an
  // unaligned one also leaves the controller in error, so that it refuses every later write until
  // ClearError (a reset).
  bool Accepts(uint32_t offset, const uint8_t* data, uint32_t length);
  void Program(uint32_t offset, const uint8_t* data, uint32_t length);
  void ClearError() { error_ = false; }

 private:
  uint64_t UnitOffset(uint32_t unit) const;
  void EraseBytes(uint64_t from, uint64_t to);

  uint32_t base_;
  uint32_t pageSize_;
  std::vector<uint32_t> sectorSizes_;
  uint32_t alignment_;
  uint32_t granule_;
  bool strict_;
  bool error_ = false;
  std::vector<bool> granuleWritten_;  // since its last erase
};

}  // namespace morvane::sim
