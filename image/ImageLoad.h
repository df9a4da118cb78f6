#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
};

// The command line's loader. Like LoadImageFile(fileName, message) it fills FlashImage (index k
// for FLASH + k) and sets the message in every case, but it takes files as toolchains write them:
// - .hex and S-record (.s19, .srec, .s28, .s37, .mot): when any data byte lies in the flash
//   (FLASH ... FLASH + FLENG - 1), every byte must, and the file is taken at those addresses;
//   otherwise the addresses are offsets and the file loads as LoadImageFile loads it;
// - .elf and .axf: a 32-bit little-endian ARM executable; each PT_LOAD segment with file bytes
//   at its physical (load) address, every one of them in the flash;
// - .bin: the file's bytes from options.BinaryOffset on.
// Extensions in any case. The ranges are those the file gave bytes for. Operating-system failures
// leave as EInOutError.
bool LoadImageFile(const std::string& fileName, const TImageLoadOptions& options,
                   TImageLoadResult& result, std::string& message);

// The extensions that loader takes, for messages and help: ".hex, .s19, .srec, ...".
std::string ImageFileExtensions();

}  // namespace morvane
