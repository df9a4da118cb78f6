// The executable as the linker writes it: the ELF header, the program header table for where
// each segment is stored, and the section header table for which of a segment's bytes are
// contents. Every field comes from the file, so every offset and count is checked against its
// size before it is used.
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
constexpr size_t kLongestName = 40;        // of a section, in a message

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

std::string Cut(size_t size) {
  return " über das Dateiende (" + std::to_string(size) + " Bytes)";
}

struct Segment {
  uint32_t index;
  uint32_t fileOffset;
  uint32_t loadAddress;  // p_paddr
  uint32_t fileSize;
  bool Holds(uint64_t offset, uint64_t length) const {
    return offset >= fileOffset && offset + length <= uint64_t{fileOffset} + fileSize;
  }
};

// The section header table as the file gives it; present is false for a file without one.
struct SectionTable {
  bool present = false;
  uint32_t offset = 0;
  uint32_t count = 0;
  uint32_t entrySize = 0;
  uint32_t namesIndex = 0;  // 0 (SHN_UNDEF): the sections have no names
  uint32_t namesOffset = 0;
  uint32_t namesSize = 0;
  const uint8_t* Entry(const uint8_t* data, uint32_t i) const {
    return data + offset + uint64_t{i} * entrySize;
  }
};

// The section header table and the table of its names, both within the file; a file without
// section headers is no error.
bool ReadSectionTable(const uint8_t* data, size_t size, SectionTable& table, std::string& message) {
  table.offset = U32(data + 32);
  table.entrySize = U16(data + 46);
  table.count = U16(data + 48);
  table.namesIndex = U16(data + 50);
  if (table.offset == 0) return true;
  if (table.entrySize < kSectionHeaderSize) {
    message = "ELF: Sektions-Header zu kurz (" + std::to_string(table.entrySize) + " statt " +
              std::to_string(kSectionHeaderSize) + " Bytes)";
    return false;
  }
  // Section 0 holds the counts that do not fit the header's 16 bits.
  if (!Inside(table.offset, kSectionHeaderSize, size)) {
    message = "ELF-Datei abgeschnitten: die Sektions-Header ab Offset " +
              std::to_string(table.offset) + " reichen" + Cut(size);
    return false;
  }
  const uint8_t* first = data + table.offset;
  if (table.count == 0) table.count = U32(first + 20);                       // sh_size
  if (table.namesIndex == kManyHeaders) table.namesIndex = U32(first + 24);  // sh_link
  if (table.count == 0) return true;
  if (!Inside(table.offset, uint64_t{table.count} * table.entrySize, size)) {
    message = "ELF-Datei abgeschnitten: " + std::to_string(table.count) +
              " Sektions-Header ab Offset " + std::to_string(table.offset) + " reichen" + Cut(size);
    return false;
  }
  table.present = true;
  if (table.namesIndex == 0) return true;
  if (table.namesIndex >= table.count) {
    message = "ELF: die Sektionsnamen stehen in Sektion " + std::to_string(table.namesIndex) +
              ", es gibt nur " + std::to_string(table.count);
    return false;
  }
  const uint8_t* names = table.Entry(data, table.namesIndex);
  table.namesOffset = U32(names + 16);
  table.namesSize = U32(names + 20);
  if (!Inside(table.namesOffset, table.namesSize, size)) {
    message = "ELF-Datei abgeschnitten: die Sektionsnamen (" + std::to_string(table.namesSize) +
              " Bytes ab Offset " + std::to_string(table.namesOffset) + ") reichen" + Cut(size);
    return false;
  }
  return true;
}

// A section name for a message: printable ASCII, at most 40 characters, never past its table.
std::string NameAt(const uint8_t* data, const SectionTable& table, uint32_t nameOffset) {
  if (table.namesSize == 0 || nameOffset >= table.namesSize) return {};
  const uint8_t* names = data + table.namesOffset;
  std::string name;
  for (uint32_t i = nameOffset; i < table.namesSize && names[i] != 0; ++i) {
    if (name.size() == kLongestName) return name + "...";
    name += names[i] >= 0x20 && names[i] < 0x7F ? static_cast<char>(names[i]) : '?';
  }
  return name;
}

bool CheckIdentity(const uint8_t* data, size_t size, std::string& message) {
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
  return true;
}

// The PT_LOAD segments with file bytes, in table order.
bool ReadSegments(const uint8_t* data, size_t size, const SectionTable& sections,
                  std::vector<Segment>& segments, std::string& message) {
  const uint32_t tableOffset = U32(data + 28);
  const uint32_t entrySize = U16(data + 42);
  uint32_t count = U16(data + 44);
  if (count == kManyHeaders) count = sections.present ? U32(data + sections.offset + 28) : 0;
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
              std::to_string(tableOffset) + " reichen" + Cut(size);
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = data + tableOffset + uint64_t{i} * entrySize;
    if (U32(p) != kLoad) continue;
    const Segment s{i, U32(p + 4), U32(p + 12), U32(p + 16)};
    const uint32_t memorySize = U32(p + 20);
    // More bytes from the file than the segment occupies: no linker writes that, and where the
    // rest would go is anybody's guess.
    if (s.fileSize > memorySize) {
      message = "ELF: Segment " + std::to_string(i) + " bringt " + std::to_string(s.fileSize) +
                " Bytes aus der Datei, belegt im Speicher aber nur " + std::to_string(memorySize) +
                " (p_filesz > p_memsz)";
      return false;
    }
    if (s.fileSize == 0) continue;
    if (!Inside(s.fileOffset, s.fileSize, size)) {
      message = "ELF-Datei abgeschnitten: Segment " + std::to_string(i) + " (" +
                std::to_string(s.fileSize) + " Bytes ab Offset " + std::to_string(s.fileOffset) +
                ") reicht" + Cut(size);
      return false;
    }
    if (uint64_t{s.loadAddress} + s.fileSize > 0x100000000ull) {
      message = "ELF: Segment " + std::to_string(i) + " bei $" + HexFixed(s.loadAddress, 8) +
                " reicht über das Ende des Adressraums";
      return false;
    }
    segments.push_back(s);
  }
  if (segments.empty()) {
    message = "ELF: kein Segment mit Daten zum Laden (PT_LOAD)";
    return false;
  }
  return true;
}

// The sections with contents, each at its place in the segment that holds its bytes.
bool ReadSections(const uint8_t* data, size_t size, const SectionTable& table,
                  const std::vector<Segment>& segments, std::vector<TElfPiece>& pieces,
                  std::string& message) {
  for (uint32_t i = 0; i < table.count; ++i) {
    const uint8_t* s = table.Entry(data, i);
    const uint32_t offset = U32(s + 16);
    const uint32_t length = U32(s + 20);
    if ((U32(s + 8) & kAlloc) == 0 || U32(s + 4) == kNoBits || length == 0) continue;
    std::string name = NameAt(data, table, U32(s));
    const std::string shown = name.empty() ? std::to_string(i) : name;
    const std::string where =
        " (" + std::to_string(length) + " Bytes ab Offset " + std::to_string(offset) + ")";
    if (!Inside(offset, length, size)) {
      message = "ELF-Datei abgeschnitten: Sektion " + shown + where + " reicht" + Cut(size);
      return false;
    }
    const auto segment = std::find_if(segments.begin(), segments.end(),
                                      [&](const Segment& g) { return g.Holds(offset, length); });
    if (segment == segments.end()) {
      message = "ELF: Sektion " + shown + where + " liegt in keinem Ladesegment (PT_LOAD)";
      return false;
    }
    // Within its segment, which lies within the address space.
    const uint32_t address = segment->loadAddress + (offset - segment->fileOffset);
    pieces.push_back({address, offset, length, segment->index, i, std::move(name)});
  }
  if (pieces.empty()) {
    message = "ELF: keine Sektion mit Daten zum Laden";
    return false;
  }
  return true;
}

std::string Shown(const TElfPiece& piece, bool wholeSegments) {
  if (wholeSegments) return std::to_string(piece.Segment);
  return piece.Section.empty() ? std::to_string(piece.SectionIndex) : piece.Section;
}

}  // namespace

bool ReadElfImage(const uint8_t* data, size_t size, TElfImage& image, std::string& message) {
  image = {};
  if (!CheckIdentity(data, size, message)) return false;
  SectionTable sections;
  if (!ReadSectionTable(data, size, sections, message)) return false;
  std::vector<Segment> segments;
  if (!ReadSegments(data, size, sections, segments, message)) return false;

  image.WholeSegments = !sections.present;
  if (image.WholeSegments) {
    for (const Segment& s : segments)
      image.Pieces.push_back({s.loadAddress, s.fileOffset, s.fileSize, s.index, 0, {}});
  } else if (!ReadSections(data, size, sections, segments, image.Pieces, message)) {
    image = {};
    return false;
  }

  // Two pieces for the same flash bytes would leave it to their order which one is programmed;
  // linkers never write that.
  std::vector<const TElfPiece*> byAddress;
  for (const TElfPiece& p : image.Pieces) byAddress.push_back(&p);
  std::sort(byAddress.begin(), byAddress.end(),
            [](const TElfPiece* a, const TElfPiece* b) { return a->LoadAddress < b->LoadAddress; });
  for (size_t k = 1; k < byAddress.size(); ++k) {
    const TElfPiece& before = *byAddress[k - 1];
    const TElfPiece& after = *byAddress[k];
    if (uint64_t{before.LoadAddress} + before.FileSize > after.LoadAddress) {
      message = std::string(image.WholeSegments ? "ELF: Segmente " : "ELF: Sektionen ") +
                Shown(before, image.WholeSegments) + " und " + Shown(after, image.WholeSegments) +
                " überlappen bei $" + HexFixed(after.LoadAddress, 8);
      image = {};
      return false;
    }
  }
  message.clear();
  return true;
}

}  // namespace morvane
