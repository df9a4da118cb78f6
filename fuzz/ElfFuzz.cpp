// The ELF reader on arbitrary bytes: whatever its headers claim, nothing is read past the data,
// every piece it hands out lies within them, and no two pieces share a flash byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/ElfReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  morvane::TElfImage image;
  std::string message;
  if (!morvane::ReadElfImage(data, size, image, message)) {
    if (message.empty() || !image.Pieces.empty()) __builtin_trap();  // every refusal says why
    return 0;
  }
  if (image.Pieces.empty()) __builtin_trap();
  std::vector<morvane::TElfPiece> pieces = image.Pieces;
  for (const morvane::TElfPiece& p : pieces) {
    if (p.FileSize == 0 || uint64_t{p.FileOffset} + p.FileSize > size) __builtin_trap();
    if (uint64_t{p.LoadAddress} + p.FileSize > 0x100000000ull) __builtin_trap();
  }
  std::sort(pieces.begin(), pieces.end(),
            [](const auto& a, const auto& b) { return a.LoadAddress < b.LoadAddress; });
  for (size_t k = 1; k < pieces.size(); ++k)
    if (uint64_t{pieces[k - 1].LoadAddress} + pieces[k - 1].FileSize > pieces[k].LoadAddress)
      __builtin_trap();
  return 0;
}
