#include "sim/FlashArray.h"

#include <algorithm>

namespace morvane::sim {

FlashArray::FlashArray(const ChipConfig& c)
    : bytes(c.flashSize, 0xFF),
      base_(c.flashBase),
      pageSize_(c.pageSize),
      sectorSizes_(c.sectorSizes),
      alignment_(c.writeAlignment),
      granule_(c.eccGranule),
      strict_(c.strictFlash) {
  if (granule_ != 0) granuleWritten_.assign((c.flashSize + granule_ - 1) / granule_, false);
}

uint32_t FlashArray::UnitCount() const {
  if (!sectorSizes_.empty()) return static_cast<uint32_t>(sectorSizes_.size());
  return pageSize_ ? static_cast<uint32_t>(bytes.size() / pageSize_) : 0;
}

uint64_t FlashArray::UnitOffset(uint32_t unit) const {
  if (sectorSizes_.empty()) return uint64_t{unit} * pageSize_;
  uint64_t offset = 0;
  for (uint32_t i = 0; i < unit && i < sectorSizes_.size(); ++i) offset += sectorSizes_[i];
  return offset;
}

bool FlashArray::EraseUnits(uint32_t first, uint32_t count) {
  const uint64_t from = UnitOffset(first);
  const uint64_t to = std::min<uint64_t>(UnitOffset(first + count), bytes.size());
  if (from >= to) return false;
  EraseBytes(from, to);
  return true;
}

void FlashArray::EraseAll() {
  EraseBytes(0, bytes.size());
}

void FlashArray::EraseBytes(uint64_t from, uint64_t to) {
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(from),
            bytes.begin() + static_cast<std::ptrdiff_t>(to), uint8_t{0xFF});
  if (granule_ == 0) return;
  for (uint64_t g = from / granule_; g < granuleWritten_.size() && g * granule_ < to; ++g)
    granuleWritten_[g] = false;
}

bool FlashArray::Accepts(uint32_t offset, const uint8_t* data, uint32_t length) {
  if (error_) return false;
  if (alignment_ != 0 && (base_ + offset) % alignment_ != 0) {
    error_ = true;
    return false;
  }
  if (granule_ != 0) {
    if (offset % granule_ != 0 || length % granule_ != 0) return false;
    for (uint32_t first = offset; first < offset + length; first += granule_) {
      // Contents programmed otherwise (put in from outside, say) have their ECC written too.
      const bool programmed = std::any_of(bytes.begin() + first, bytes.begin() + first + granule_,
                                          [](uint8_t b) { return b != 0xFF; });
      if (granuleWritten_[first / granule_] || programmed) return false;
    }
  }
  if (strict_) {
    for (uint32_t i = 0; i < length; ++i) {
      if ((data[i] & ~bytes[offset + i] & 0xFF) != 0) return false;
    }
  }
  return true;
}

void FlashArray::Program(uint32_t offset, const uint8_t* data, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) bytes[offset + i] &= data[i];
  if (granule_ == 0) return;
  for (uint32_t g = offset / granule_; g < (offset + length) / granule_; ++g)
    granuleWritten_[g] = true;
}

}  // namespace morvane::sim
