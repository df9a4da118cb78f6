#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/Addresses.h"
#include "image/ImageLoad.h"

namespace morvane::cli {

// --serial FILE@ADDRESS[:FORMAT]: a number per board, taken from FILE and written into the image
// at ADDRESS before it is programmed.
struct SerialOption {
  std::string file;
  std::string addressText;  // as given: hexadecimal, an offset below FLASH
  // u32: a 32-bit little-endian word; asciiN: N decimal digits, zero-padded, most significant
  // first.
  bool ascii = false;
  uint32_t width = 4;  // bytes in the flash
};

// Reads FILE@ADDRESS[:FORMAT] (the last '@' ends the file name, so that a name may hold one).
// Empty when the text is one, else the German reason.
std::string ParseSerialOption(const std::string& text, SerialOption& option);

// The bytes of number in that format; nullopt with the reason in fault when it does not fit.
std::optional<std::vector<uint8_t>> SerialBytes(const SerialOption& option, uint64_t number,
                                                std::string& fault);

// Where the value goes in the flash: its offset from flash.start, or the reason why it cannot go
// there (the bytes reach beyond the flash; they lie in the file's bytes, given as ranges of
// offsets, unless overwrite).
struct SerialPlace {
  std::optional<uint32_t> offset;
  std::string fault;
};
SerialPlace PlaceSerial(const SerialOption& option, const FlashSpan& flash,
                        const TImageRanges* ranges, bool overwrite);

// The next number of FILE, taken for one board: FILE holds it as decimal digits (a missing FILE
// counts as holding 1), and holds the one after it once this returns. Another process taking a
// number at the same time waits for the lock on FILE.lock beside FILE (FILE itself is replaced
// whole, so a lock on it would not outlast the replacement). nullopt, with the reason in fault,
// when FILE cannot be read, holds no number, or cannot be written; no number is taken then.
std::optional<uint64_t> TakeSerialNumber(const std::string& fileName, std::string& fault);

}  // namespace morvane::cli
