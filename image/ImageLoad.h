#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/ImageFormats.h"

namespace morvane {

// Offsets from the flash start, [Start, End), for which a file gave bytes (0xFF included).
struct TImageRange {
  uint32_t Start = 0;
  uint32_t End = 0;
  bool operator==(const TImageRange&) const = default;
};
// In increasing order; neither overlapping nor touching.
using TImageRanges = std::vector<TImageRange>;

// The same offsets in increasing order, overlapping and touching ranges joined, empty ones left
// out.
TImageRanges JoinRanges(std::vector<TImageRange> ranges);

// What the command line's loader places by: the chip's flash, and where a binary goes.
struct TImageLoadOptions {
  uint32_t Flash = 0;         // FLASH: the flash start address
  uint32_t FLeng = 0;         // FLENG: its length in bytes
  uint32_t BinaryOffset = 0;  // offset of the first byte of a binary from the flash start
};

struct TImageLoadResult {
  TImageRanges Ranges;
  // A HEX or S-record file was taken at flash addresses, not as offsets from the flash start. (An
  // ELF file always gives chip addresses; a binary none.)
  bool FlashAddresses = false;
  // The CRC-32 of the file's bytes as the loader read them, in the one pass that loaded them.
  uint32_t FileCrc32 = 0;
  // What the user should know about how the file was taken (German, one line); empty mostly.
  std::string Note;
};

// The command line's loader. Like the window's LoadImageFile(fileName, message) it fills
// FlashImage (index k for FLASH + k) and sets the message in every case, but it takes files as
// toolchains write them, the format by the extension (ImageFormats, in any case):
// - HEX and S-record: when any data byte lies in the flash (FLASH ... FLASH + FLENG - 1), every
//   byte must, and the file is taken at those addresses; otherwise the addresses are offsets and
//   the file loads as LoadImageFile loads it;
// - ELF: a 32-bit little-endian ARM executable; the contents of each section that occupies
//   memory at its load address, as objcopy writes them (ReadElfImage), every one in the flash. A
//   file without section headers gives its PT_LOAD segments whole, and the note says so;
// - binary: the file's bytes from options.BinaryOffset on.
// The ranges are those the file gave bytes for. The file is opened once, and only when it is a
// regular file: a FIFO or a device is refused ("... ist keine gewöhnliche Datei"), never waited
// for. Operating-system failures leave as EInOutError.
bool LoadToolchainImage(const std::string& fileName, const TImageLoadOptions& options,
                        TImageLoadResult& result, std::string& message);

}  // namespace morvane
