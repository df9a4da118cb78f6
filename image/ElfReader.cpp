// The executable as the linker writes it: the ELF header, the program header table, and the
// section headers only for naming what a segment holds. Every field comes from the file, so every
// offset and count is checked against its size before it is used.
#include "image/ElfReader.h"

#include <algorithm>
#include <string>

#include "platform/HexText.h"

namespace morvane {
namespace {

constexpr size_t kHeaderSize = 52;
constexpr size_t kProgramHeaderSize = 32;
constexpr size_t kSectionHeaderSize = 40;
constexpr uint16_t kExecutable = 2;        // ET_EXEC
constexpr uint16_t kArm = 40;              // EM_ARM
constexpr uint32_t kLoad = 1;              // PT_LOAD
constexpr uint32_t kNoBits = 8;            // SHT_NOBITS
constexpr uint32_t kAlloc = 2;             // SHF_ALLOC
constexpr uint16_t kManyHeaders = 0xFFFF;  // PN_XNUM, SHN_XINDEX: the count is in section 0

// Little-endian fields at an offset that the caller has checked.
uint16_t U16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t U32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Whether [offset, offset + length) lies in a file of size bytes; 64-bit, so nothing wraps.
bool Inside(uint64_t offset, uint64_t length, size_t size) {
  return offset <= size && length <= size - offset;
}

struct SectionTable {
  uint32_t offset = 0;
  uint32_t count = 0;
  uint32_t entrySize = 0;
  uint32_t namesIndex = 0;
};

// The section header table, when the file has one that lies within it.
bool FindSections(const uint8_t* data, size_t size, SectionTable& table) {
  table.offset = U32(data + 32);
  table.entrySize = U16(data + 46);
  table.count = U16(data + 48);
  table.namesIndex = U16(data + 50);
  if (table.offset == 0 || table.entrySize < kSectionHeaderSize) return false;
  if (!Inside(table.offset, kSectionHeaderSize, size)) return false;
  const uint8_t* first = data + table.offset;
  if (table.count == 0) table.count = U32(first + 20);                       // sh_size of section 0
  if (table.namesIndex == kManyHeaders) table.namesIndex = U32(first + 24);  // its sh_link
  return table.count != 0 && Inside(table.offset, uint64_t{table.count} * table.entrySize, size);
}

// A section name for a message: printable ASCII, at most 40 characters, never past its table.
std::string NameAt(const uint8_t* data, size_t size, uint32_t tableOffset, uint32_t tableSize,
                   uint32_t nameOffset) {
  if (!Inside(tableOffset, tableSize, size) || nameOffset >= tableSize) return {};
  std::string name;
  for (uint32_t i = nameOffset; i < tableSize && data[tableOffset + i] != 0; ++i) {
    if (name.size() == 40) return name + "...";
    const uint8_t c = data[tableOffset + i];
    name += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
  return name;
}

}  // namespace

bool ReadElfSegments(const uint8_t* data, size_t size, std::vector<TElfSegment>& segments,
                     std::string& message) {
  segments.clear();
  static const uint8_t kMagic[4] = {0x7F, 'E', 'L', 'F'};
  if (size < 4 || !std::equal(kMagic, kMagic + 4, data)) {
    message = "keine ELF-Datei (die ersten Bytes sind nicht 7F 45 4C 46)";
    return false;
  }
  if (size < kHeaderSize) {
    message = "ELF-Datei abgeschnitten: " + std::to_string(size) + " Bytes, der Kopf allein hat " +
              std::to_string(kHeaderSize);
    return false;
  }
  if (data[4] != 1) {
    message = "ELF: keine 32-Bit-Datei (ELFCLASS " + std::to_string(data[4]) + ")";
    return false;
  }
  if (data[5] != 1) {
    message = "ELF: nicht little-endian (ELFDATA " + std::to_string(data[5]) + ")";
    return false;
  }
  if (data[6] != 1) {
    message = "ELF: unbekannte Version " + std::to_string(data[6]);
    return false;
  }
  const uint16_t type = U16(data + 16);
  if (type != kExecutable) {
    message = "ELF: keine gelinkte ausführbare Datei (e_type " + std::to_string(type) +
              ", erwartet 2 = ET_EXEC)";
    return false;
  }
  const uint16_t machine = U16(data + 18);
  if (machine != kArm) {
    message = "ELF: nicht für ARM übersetzt (e_machine " + std::to_string(machine) +
              ", erwartet 40 = EM_ARM)";
    return false;
  }

  const uint32_t tableOffset = U32(data + 28);
  const uint32_t entrySize = U16(data + 42);
  uint32_t count = U16(data + 44);
  if (count == kManyHeaders) {
    SectionTable sections;
    count = FindSections(data, size, sections) ? U32(data + sections.offset + 28) : 0;
  }
  if (tableOffset == 0 || count == 0) {
    message = "ELF: keine Programm-Header, nichts zu laden";
    return false;
  }
  if (entrySize < kProgramHeaderSize) {
    message = "ELF: Programm-Header zu kurz (" + std::to_string(entrySize) + " statt " +
              std::to_string(kProgramHeaderSize) + " Bytes)";
    return false;
  }
  if (!Inside(tableOffset, uint64_t{count} * entrySize, size)) {
    message = "ELF-Datei abgeschnitten: " + std::to_string(count) + " Programm-Header ab Offset " +
              std::to_string(tableOffset) + " reichen über das Dateiende (" + std::to_string(size) +
              " Bytes)";
    return false;
  }

  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = data + tableOffset + uint64_t{i} * entrySize;
    if (U32(p) != kLoad) continue;
    TElfSegment segment;
    segment.Index = i;
    segment.FileOffset = U32(p + 4);
    segment.LoadAddress = U32(p + 12);
    segment.FileSize = U32(p + 16);
    if (segment.FileSize == 0) continue;
    if (!Inside(segment.FileOffset, segment.FileSize, size)) {
      message = "ELF-Datei abgeschnitten: Segment " + std::to_string(i) + " (" +
                std::to_string(segment.FileSize) + " Bytes ab Offset " +
                std::to_string(segment.FileOffset) + ") reicht über das Dateiende (" +
                std::to_string(size) + " Bytes)";
      return false;
    }
    if (uint64_t{segment.LoadAddress} + segment.FileSize > 0x100000000ull) {
      message = "ELF: Segment " + std::to_string(i) + " bei $" + HexFixed(segment.LoadAddress, 8) +
                " reicht über das Ende des Adressraums";
      return false;
    }
    segments.push_back(segment);
  }
  if (segments.empty()) {
    message = "ELF: kein Segment mit Daten zum Laden (PT_LOAD)";
    return false;
  }

  // Two segments for the same flash bytes would leave it to their order which one is
  // programmed; linkers never write that.
  std::vector<const TElfSegment*> byAddress;
  for (const TElfSegment& s : segments) byAddress.push_back(&s);
  std::sort(byAddress.begin(), byAddress.end(), [](const TElfSegment* a, const TElfSegment* b) {
    return a->LoadAddress < b->LoadAddress;
  });
  for (size_t k = 1; k < byAddress.size(); ++k) {
    const TElfSegment& before = *byAddress[k - 1];
    const TElfSegment& after = *byAddress[k];
    if (uint64_t{before.LoadAddress} + before.FileSize > after.LoadAddress) {
      message = "ELF: Segmente " + std::to_string(before.Index) + " und " +
                std::to_string(after.Index) + " überlappen bei $" + HexFixed(after.LoadAddress, 8);
      return false;
    }
  }
  message.clear();
  return true;
}

std::string ElfSectionNames(const uint8_t* data, size_t size, const TElfSegment& segment) {
  if (size < kHeaderSize) return {};
  SectionTable table;
  if (!FindSections(data, size, table)) return {};
  uint32_t namesOffset = 0;
  uint32_t namesSize = 0;
  if (table.namesIndex < table.count) {
    const uint8_t* names = data + table.offset + uint64_t{table.namesIndex} * table.entrySize;
    namesOffset = U32(names + 16);
    namesSize = U32(names + 20);
  }
  const uint64_t segmentEnd = uint64_t{segment.FileOffset} + segment.FileSize;
  std::string list;
  int listed = 0;
  for (uint32_t i = 0; i < table.count; ++i) {
    const uint8_t* s = data + table.offset + uint64_t{i} * table.entrySize;
    const uint32_t offset = U32(s + 16);
    const uint32_t length = U32(s + 20);
    if ((U32(s + 8) & kAlloc) == 0 || U32(s + 4) == kNoBits || length == 0) continue;
    if (offset < segment.FileOffset || offset + uint64_t{length} > segmentEnd) continue;
    std::string name = NameAt(data, size, namesOffset, namesSize, U32(s));
    if (name.empty()) continue;
    if (listed == 4) return list + ", ...";
    list += (listed++ == 0 ? "" : ", ") + name;
  }
  return list;
}

}  // namespace morvane
