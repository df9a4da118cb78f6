#pragma once

#include <cstdint>

namespace morvane {

// How programming runs where a front end may choose. The default is the window's: every block of
// the used range is written.
struct TProgramOptions {
  // A block that holds only 0xFF is not sent. After an erase the flash reads 0xFF there already,
  // and over flash that was not erased writing 0xFF changes no bit; verify still reads it.
  bool skipBlankBlocks = false;
};

// What programming did with the blocks of the used range.
struct TProgramBlocks {
  uint32_t written = 0;
  uint32_t skipped = 0;
};

// Whether programming leaves out the block of FlashImage at offset, count bytes long.
bool SkipsBlock(const TProgramOptions& options, uint32_t offset, uint32_t count);

}  // namespace morvane
