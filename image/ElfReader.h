#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morvane {

// One PT_LOAD segment of an executable that brings bytes of the file.
struct TElfSegment {
  uint32_t Index = 0;        // its entry in the program header table
  uint32_t LoadAddress = 0;  // p_paddr: where the bytes are stored (initialised data: in flash)
  uint32_t FileOffset = 0;   // p_offset
  uint32_t FileSize = 0;     // p_filesz
};

// Reads the program header table of a 32-bit little-endian ARM executable (ET_EXEC, EM_ARM) held
// in data. Every PT_LOAD segment with file bytes comes out, in table order; segments without file
// bytes (.bss) are left out. False with a German message when the bytes are no such file, or a
// header or segment points outside them; nothing is read past size.
bool ReadElfSegments(const uint8_t* data, size_t size, std::vector<TElfSegment>& segments,
                     std::string& message);

// The sections whose bytes lie in the segment, as a message names them: ".data" or
// ".isr_vector, .text"; empty when the section headers are missing, broken or do not say.
std::string ElfSectionNames(const uint8_t* data, size_t size, const TElfSegment& segment);

}  // namespace morvane
