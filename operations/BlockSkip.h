#pragma once

#include <cstdint>

namespace morvane {

// Write Memory into flash that starts on granules of this many bytes from FLASH and covers them
// whole suits every chip: 32 is a multiple of every write alignment of AN2606 ("Programming
// constraints", Table 7: 4, 8 or 16 bytes by family; an unaligned write fails, and every later one
// until a reset) and of every ECC unit programmed once after its erase (a double or quad word,
// H7's 256-bit flash word).
constexpr uint32_t StrictestFlashGranule = 32;

// How programming runs where a front end may choose. The defaults are the window's: every block
// of the used range is written, 256 bytes from FLASH on.
struct TProgramOptions {
  // A block that holds only 0xFF is not sent. Only sound where the same run has erased it: over
  // flash that was not erased the old bytes would stay (or a real chip refuse a later write into
  // the granule); verify still reads it.
  bool skipBlankBlocks = false;
  // Programming and verifying cover the ranges the file gave, where the view's loader reports
  // them, in every erase mode (not only in mode 4): the erase mode chooses only the erase.
  bool fileRanges = false;
  // Write Memory into flash covers whole granules of this many bytes from FLASH (a power of two
  // that divides 256), 0xFF where the file gives nothing, and no granule goes out twice; 0 keeps
  // the window's blocks (whole words).
  uint32_t granule = 0;
};

// What programming did with the blocks of the used range.
struct TProgramBlocks {
  uint32_t written = 0;
  uint32_t skipped = 0;
};

// Whether programming leaves out the block of FlashImage at offset, count bytes long.
bool SkipsBlock(const TProgramOptions& options, uint32_t offset, uint32_t count);

}  // namespace morvane
