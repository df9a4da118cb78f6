#include "operations/BlockSkip.h"

#include <algorithm>

#include "image/FlashImage.h"

namespace morvane {

bool SkipsBlock(const TProgramOptions& options, uint32_t offset, uint32_t count) {
  if (!options.skipBlankBlocks || uint64_t{offset} + count > ImageSize) return false;
  const auto first = FlashImage.begin() + offset;
  return std::all_of(first, first + count, [](uint8_t b) { return b == 0xFF; });
}

}  // namespace morvane
