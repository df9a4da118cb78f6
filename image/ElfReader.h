#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morvane {

// Bytes of an executable that go into memory, as objcopy takes them: one section's contents at
// its load address, or a whole segment where the file has no section headers.
struct TElfPiece {
  uint32_t LoadAddress = 0;  // where the bytes are stored (initialised data: in flash)
  uint32_t FileOffset = 0;
  uint32_t FileSize = 0;
  uint32_t Segment = 0;  // the PT_LOAD segment's entry in the program header table
  // The section's entry in the section header table and its name (empty when the file names
  // none); both unused for a whole segment.
  uint32_t SectionIndex = 0;
  std::string Section;
};

struct TElfImage {
  // In the order of the section header table (of the program header table for whole segments).
  std::vector<TElfPiece> Pieces;
  // The file has no section headers: each PT_LOAD segment is taken whole, with whatever headers
  // and padding it holds.
  bool WholeSegments = false;
};

// Reads a 32-bit little-endian ARM executable (ET_EXEC, EM_ARM) held in data. Every section that
// occupies memory and has contents in the file (SHF_ALLOC, not SHT_NOBITS, size > 0) comes out
// at the load address of its segment (p_paddr) plus its offset within that segment; headers and
// padding that no such section covers are left out. False with a German message when the bytes
// are no such file, a segment claims more file bytes than memory, or anything the file names
// (program or section headers, section names, contents) lies outside it: a cut file is refused
// whole. Nothing is read past size.
bool ReadElfImage(const uint8_t* data, size_t size, TElfImage& image, std::string& message);

}  // namespace morvane
