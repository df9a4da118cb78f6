// The ELF reader on arbitrary bytes: whatever its headers claim, nothing is read past the data and
// every segment it hands out lies within them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/ElfReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<morvane::TElfSegment> segments;
  std::string message;
  if (!morvane::ReadElfSegments(data, size, segments, message)) {
    if (message.empty()) __builtin_trap();  // every refusal says why
    return 0;
  }
  for (const morvane::TElfSegment& s : segments) {
    if (s.FileSize == 0 || uint64_t{s.FileOffset} + s.FileSize > size) __builtin_trap();
    morvane::ElfSectionNames(data, size, s);
  }
  return 0;
}
