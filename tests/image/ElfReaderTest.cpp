// ELF executables through the command line's loader: load addresses, sections named in refusals,
// and headers that lie about the file.
#include <gmock/gmock.h>

#include <cstring>
#include <functional>
#include <memory>
#include <ostream>

#include "ImageFileFixture.h"
#include "image/ElfReader.h"
#include "image/ImageLoad.h"
#include "platform/Crc32.h"

namespace morvane {
namespace {

using ::testing::StartsWith;

constexpr uint32_t kFlash = 0x08000000;
constexpr uint32_t kFLeng = 0x20000;

// A section of a segment: its contents, or the size of a .bss (SHT_NOBITS); before it in the
// segment, bytes that no section covers (the ELF headers, alignment padding).
struct Section {
  std::string name;
  std::vector<uint8_t> bytes;
  uint32_t noBits = 0;
  std::vector<uint8_t> before;
  uint32_t flags = 2;  // SHF_ALLOC
};

Section Contents(std::string name, std::vector<uint8_t> bytes, std::vector<uint8_t> before = {},
                 uint32_t flags = 2) {
  return {std::move(name), std::move(bytes), 0, std::move(before), flags};
}
Section NoBits(std::string name, uint32_t size) {
  return {std::move(name), {}, size, {}, 2};
}

struct Segment {
  uint32_t type = 1;  // PT_LOAD
  uint32_t vaddr = 0;
  uint32_t paddr = 0;
  std::vector<Section> sections;
  uint32_t memExtra = 0;  // memory without file bytes and without a section of its own
};

void Put16(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  f[at] = static_cast<uint8_t>(v);
  f[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const std::vector<uint8_t>& f, size_t at) {
  return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<uint32_t>(f[at + 3]) << 24;
}

// An executable as a linker lays it out: header, program headers, the segments' bytes, then the
// bytes of sections outside every segment (the debugging information, say), the section names
// and the section headers at the end. With headersInFirstSegment the first segment starts at
// file offset 0, so that it holds the headers too, as GNU ld's default layout has it.
std::vector<uint8_t> BuildElf(const std::vector<Segment>& segments,
                              const std::vector<Section>& unloaded = {},
                              bool headersInFirstSegment = false) {
  std::vector<uint8_t> f(52 + 32 * segments.size(), 0);
  const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1, 0};
  std::memcpy(f.data(), ident, sizeof ident);
  Put16(f, 16, 2);   // ET_EXEC
  Put16(f, 18, 40);  // EM_ARM
  Put32(f, 20, 1);
  Put32(f, 28, 52);
  Put16(f, 40, 52);
  Put16(f, 42, 32);
  Put16(f, 44, static_cast<uint32_t>(segments.size()));
  struct Header {
    const Section* section;
    uint32_t address, offset;
  };
  std::vector<Header> headers;
  for (size_t i = 0; i < segments.size(); ++i) {
    while (f.size() % 4) f.push_back(0);
    const Segment& s = segments[i];
    const auto offset = i == 0 && headersInFirstSegment ? 0u : static_cast<uint32_t>(f.size());
    uint32_t memory = 0;
    for (const Section& section : s.sections) {
      f.insert(f.end(), section.before.begin(), section.before.end());
      const auto at = static_cast<uint32_t>(f.size());
      headers.push_back({&section, s.vaddr + (at - offset), at});
      f.insert(f.end(), section.bytes.begin(), section.bytes.end());
      memory += section.noBits;
    }
    const auto fileSize = static_cast<uint32_t>(f.size()) - offset;
    const size_t p = 52 + 32 * i;
    Put32(f, p, s.type);
    Put32(f, p + 4, offset);
    Put32(f, p + 8, s.vaddr);
    Put32(f, p + 12, s.paddr);
    Put32(f, p + 16, fileSize);
    Put32(f, p + 20, fileSize + memory + s.memExtra);
  }
  for (const Section& section : unloaded) {
    f.insert(f.end(), section.before.begin(), section.before.end());
    headers.push_back({&section, 0, static_cast<uint32_t>(f.size())});
    f.insert(f.end(), section.bytes.begin(), section.bytes.end());
  }
  std::string names(1, '\0');
  std::vector<uint32_t> nameAt;
  for (const Header& h : headers) {
    nameAt.push_back(static_cast<uint32_t>(names.size()));
    names += h.section->name + '\0';
  }
  // A segment without sections leaves an empty name, as the table of names had it before.
  for (const Segment& s : segments)
    if (s.sections.empty()) names += '\0';
  const auto shstrtabName = static_cast<uint32_t>(names.size());
  names += std::string(".shstrtab") + '\0';
  const auto namesOffset = static_cast<uint32_t>(f.size());
  f.insert(f.end(), names.begin(), names.end());
  while (f.size() % 4) f.push_back(0);

  const auto shoff = static_cast<uint32_t>(f.size());
  f.resize(f.size() + 40);  // the null section
  for (size_t i = 0; i < headers.size(); ++i) {
    const Section& section = *headers[i].section;
    const size_t at = f.size();
    f.resize(at + 40);
    Put32(f, at, nameAt[i]);
    Put32(f, at + 4, section.noBits ? 8 : 1);  // NOBITS or PROGBITS
    Put32(f, at + 8, section.flags);
    Put32(f, at + 12, headers[i].address);
    Put32(f, at + 16, headers[i].offset);
    Put32(f, at + 20,
          section.noBits ? section.noBits : static_cast<uint32_t>(section.bytes.size()));
  }
  const size_t at = f.size();
  f.resize(at + 40);
  Put32(f, at, shstrtabName);
  Put32(f, at + 4, 3);  // SHT_STRTAB
  Put32(f, at + 16, namesOffset);
  Put32(f, at + 20, static_cast<uint32_t>(names.size()));
  const auto count = static_cast<uint32_t>(headers.size() + 2);
  Put32(f, 32, shoff);
  Put16(f, 46, 40);
  Put16(f, 48, count);
  Put16(f, 50, count - 1);
  return f;
}

// Where the header of section i lies.
size_t SectionHeader(const std::vector<uint8_t>& f, uint32_t i) {
  return Get32(f, 32) + 40 * i;
}

std::vector<uint8_t> Fill(size_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i * 3);
  return v;
}

// Code, initialised data stored behind it but run in RAM, zeroed data, and a block of constants
// at a fixed address after a gap.
std::vector<Segment> Program() {
  return {{1, kFlash, kFlash, {Contents(".text", Fill(0xBC, 0x01))}, 0},
          {1, 0x20000000, kFlash + 0xBC, {Contents(".data", Fill(0x18, 0x80))}, 0x100},
          {1, 0x20000118, 0x20000118, {NoBits(".bss", 0x200)}, 0},
          {6, 0, 0, {}, 0},  // PT_PHDR and the like are not loaded
          {1, kFlash + 0x3000, kFlash + 0x3000, {Contents(".fixed", Fill(0x40, 0xC0))}, 0}};
}

// An application linked at 0x08002800 as GNU ld lays it out by default: its first segment starts
// on the page below, from file offset 0, so that it holds the ELF headers and padding up to the
// vector table; the code follows the vectors after an alignment gap; .comment is in no segment.
constexpr uint32_t kApp = kFlash + 0x2800;
constexpr uint32_t kHeaders = 52 + 3 * 32;
std::vector<uint8_t> LinkedBehindABootLoader() {
  const std::vector<Segment> segments = {
      {1,
       kApp - 0x800,
       kApp - 0x800,
       {Contents(".isr_vector", Fill(0x40, 0x10), std::vector<uint8_t>(0x800 - kHeaders, 0)),
        Contents(".text", Fill(0x7C, 0x50), std::vector<uint8_t>(4, 0xEE))},
       0},
      {1, 0x20000000, kApp + 0xC0, {Contents(".data", Fill(0x18, 0x80)), NoBits(".bss", 0x100)}, 0},
      {1, kFlash + 0x5000, kFlash + 0x5000, {Contents(".fixed", Fill(0x40, 0xC0))}, 0}};
  return BuildElf(segments, {Contents(".comment", Fill(0x26, 0x41), {}, 0)}, true);
}

class ElfLoadTest : public ImageFileTest {
 protected:
  TImageLoadOptions options{kFlash, kFLeng, 0};
  TImageLoadResult result;
  std::string message;

  bool Load(const std::vector<uint8_t>& file, const std::string& name = "fw.elf") {
    path_ = Write(name, std::string(file.begin(), file.end()));
    return LoadToolchainImage(path_, options, result, message);
  }
  std::string path_;
};

TEST_F(ElfLoadTest, EachSectionWithContentsGoesToItsLoadAddress) {
  const std::vector<uint8_t> file = BuildElf(Program());
  ASSERT_TRUE(Load(file)) << message;
  EXPECT_EQ(message, path_ + " gelesen. 276 Bytes aus 3 Sektionen");
  EXPECT_EQ(ImageBytes(0, 0xBC), Fill(0xBC, 0x01));
  EXPECT_EQ(ImageBytes(0xBC, 0x18), Fill(0x18, 0x80)) << "the data's load address, not its RAM";
  EXPECT_TRUE(ImageIs(0xFF, 0xD4, 0x3000));
  EXPECT_EQ(ImageBytes(0x3000, 0x40), Fill(0x40, 0xC0));
  EXPECT_TRUE(ImageIs(0xFF, 0x3040));
  EXPECT_EQ(result.Ranges, (TImageRanges{{0, 0xD4}, {0x3000, 0x3040}}));
  EXPECT_FALSE(result.FlashAddresses);
  EXPECT_EQ(result.FileCrc32, Crc32(file.data(), file.size())) << "of the whole file";
  EXPECT_EQ(result.Note, "");
}

// What objcopy -O binary writes of it: the vectors, the code and the data stored behind it, and
// the constants; neither the headers nor the padding before the vectors nor the gap after them.
TEST_F(ElfLoadTest, HeadersAndPaddingInASegmentAreNeverLoaded) {
  ASSERT_TRUE(Load(LinkedBehindABootLoader())) << message;
  EXPECT_EQ(message, path_ + " gelesen. 276 Bytes aus 4 Sektionen");
  EXPECT_TRUE(ImageIs(kMarker, 0, 0)) << "the image is filled first";
  EXPECT_TRUE(ImageIs(0xFF, 0, 0x2800)) << "nothing of the headers below the application";
  EXPECT_EQ(ImageBytes(0x2800, 0x40), Fill(0x40, 0x10));
  EXPECT_TRUE(ImageIs(0xFF, 0x2840, 0x2844)) << "the gap between the vectors and the code";
  EXPECT_EQ(ImageBytes(0x2844, 0x7C), Fill(0x7C, 0x50));
  EXPECT_EQ(ImageBytes(0x28C0, 0x18), Fill(0x18, 0x80));
  EXPECT_TRUE(ImageIs(0xFF, 0x28D8, 0x5000));
  EXPECT_EQ(ImageBytes(0x5000, 0x40), Fill(0x40, 0xC0));
  EXPECT_TRUE(ImageIs(0xFF, 0x5040));
  EXPECT_EQ(result.Ranges, (TImageRanges{{0x2800, 0x2840}, {0x2844, 0x28D8}, {0x5000, 0x5040}}));
}

TEST_F(ElfLoadTest, WithoutSectionHeadersWholeSegmentsLoadWithANote) {
  std::vector<uint8_t> file = LinkedBehindABootLoader();
  Put32(file, 32, 0);  // e_shoff: no section header table
  ASSERT_TRUE(Load(file)) << message;
  EXPECT_EQ(message, path_ + " gelesen. 2328 Bytes in 3 Segmenten");
  EXPECT_EQ(result.Note, path_ +
                             ": keine Sektions-Header, die Segmente kommen ganz in den Flash (mit "
                             "allem, was der Linker darin abgelegt hat)");
  // The first segment from its start: the headers as they are in the file.
  EXPECT_EQ(ImageBytes(0x2000, 0x40), std::vector<uint8_t>(file.begin(), file.begin() + 0x40));
  EXPECT_EQ(ImageBytes(0x2840, 4), std::vector<uint8_t>(4, 0xEE));
  EXPECT_EQ(result.Ranges, (TImageRanges{{0x2000, 0x28D8}, {0x5000, 0x5040}}));
}

TEST_F(ElfLoadTest, UnderEitherExtensionInAnyCase) {
  for (const char* name : {"a.ELF", "b.axf", "c.Elf"}) {
    FlashImage.fill(kMarker);
    EXPECT_TRUE(Load(BuildElf(Program()), name)) << name << ": " << message;
  }
}

TEST_F(ElfLoadTest, ManyProgramHeadersCountedInSectionZero) {
  std::vector<uint8_t> file = BuildElf(Program());
  Put16(file, 44, 0xFFFF);                      // PN_XNUM
  Put32(file, SectionHeader(file, 0) + 28, 5);  // sh_info of section 0
  ASSERT_TRUE(Load(file)) << message;
  EXPECT_EQ(result.Ranges, (TImageRanges{{0, 0xD4}, {0x3000, 0x3040}}));
}

TEST_F(ElfLoadTest, ManySectionsAndTheirNamesCountedInSectionZero) {
  std::vector<uint8_t> file = BuildElf(Program());
  const uint32_t count = file[48] | file[49] << 8;
  Put16(file, 48, 0);  // the count in sh_size of section 0
  Put32(file, SectionHeader(file, 0) + 20, count);
  Put16(file, 50, 0xFFFF);  // SHN_XINDEX: the names in its sh_link
  Put32(file, SectionHeader(file, 0) + 24, count - 1);
  ASSERT_TRUE(Load(file)) << message;
  EXPECT_EQ(result.Ranges, (TImageRanges{{0, 0xD4}, {0x3000, 0x3040}}));
}

// What the headers say, changed one field at a time.
struct HeaderCase {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> change;
  std::string message;
};

void PrintTo(const HeaderCase& c, std::ostream* os) {
  *os << c.name;
}

class ElfRefusalTest : public ElfLoadTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(ElfRefusalTest, NamesWhatIsWrongAndLeavesTheImage) {
  std::vector<uint8_t> file = BuildElf(Program());
  GetParam().change(file);
  EXPECT_FALSE(Load(file));
  EXPECT_EQ(message, GetParam().message);
  EXPECT_TRUE(ImageIs(kMarker));
}

constexpr size_t kPh = 52;  // the first program header
constexpr size_t kDataPh = kPh + 32;
constexpr size_t kFixedPh = kPh + 4 * 32;
// The sections of Program(): the null section, .text, .data, .bss, .fixed, .shstrtab.
constexpr uint32_t kText = 1, kFixed = 4, kNames = 5;

INSTANTIATE_TEST_SUITE_P(
    Cases, ElfRefusalTest,
    ::testing::Values(
        HeaderCase{"NoElf", [](auto& f) { f[1] = 'X'; },
                   "keine ELF-Datei (die ersten Bytes sind nicht 7F 45 4C 46)"},
        HeaderCase{"SixtyFourBit", [](auto& f) { f[4] = 2; },
                   "ELF: keine 32-Bit-Datei (ELFCLASS 2)"},
        HeaderCase{"BigEndian", [](auto& f) { f[5] = 2; }, "ELF: nicht little-endian (ELFDATA 2)"},
        HeaderCase{"UnknownVersion", [](auto& f) { f[6] = 0; }, "ELF: unbekannte Version 0"},
        HeaderCase{"ObjectFile", [](auto& f) { Put16(f, 16, 1); },
                   "ELF: keine gelinkte ausführbare Datei (e_type 1, erwartet 2 = ET_EXEC)"},
        HeaderCase{"ForAnotherProcessor", [](auto& f) { Put16(f, 18, 62); },
                   "ELF: nicht für ARM übersetzt (e_machine 62, erwartet 40 = EM_ARM)"},
        HeaderCase{"NoProgramHeaders", [](auto& f) { Put16(f, 44, 0); },
                   "ELF: keine Programm-Header, nichts zu laden"},
        HeaderCase{"ShortProgramHeaders", [](auto& f) { Put16(f, 42, 16); },
                   "ELF: Programm-Header zu kurz (16 statt 32 Bytes)"},
        HeaderCase{"ProgramHeadersBeyondTheFile", [](auto& f) { Put32(f, 28, 0xFFFFFFF0); },
                   "ELF-Datei abgeschnitten: 5 Programm-Header ab Offset 4294967280 reichen über "
                   "das Dateiende (764 Bytes)"},
        HeaderCase{"SegmentBytesBeyondTheFile", [](auto& f) { Put32(f, kFixedPh + 16, 0x10000); },
                   "ELF: Segment 4 bringt 65536 Bytes aus der Datei, belegt im Speicher aber nur "
                   "64 (p_filesz > p_memsz)"},
        HeaderCase{"SegmentBytesAndMemoryBeyondTheFile",
                   [](auto& f) {
                     Put32(f, kFixedPh + 16, 0x10000);
                     Put32(f, kFixedPh + 20, 0x10000);
                   },
                   "ELF-Datei abgeschnitten: Segment 4 (65536 Bytes ab Offset 424) reicht über das "
                   "Dateiende (764 Bytes)"},
        HeaderCase{"SegmentOffsetWrapping", [](auto& f) { Put32(f, kFixedPh + 4, 0xFFFFFFF0); },
                   "ELF-Datei abgeschnitten: Segment 4 (64 Bytes ab Offset 4294967280) reicht über "
                   "das Dateiende (764 Bytes)"},
        // The file's bytes of .data cover its .bss too: where would they go?
        HeaderCase{"MoreFileBytesThanMemory", [](auto& f) { Put32(f, kDataPh + 20, 0x10); },
                   "ELF: Segment 1 bringt 24 Bytes aus der Datei, belegt im Speicher aber nur 16 "
                   "(p_filesz > p_memsz)"},
        HeaderCase{"NothingToLoad",
                   [](auto& f) {
                     for (size_t i = 0; i < 5; ++i) Put32(f, kPh + 32 * i, 6);
                   },
                   "ELF: kein Segment mit Daten zum Laden (PT_LOAD)"},
        HeaderCase{"NoSectionWithContents",
                   [](auto& f) {
                     for (uint32_t i = 1; i < kNames; ++i) Put32(f, SectionHeader(f, i) + 8, 0);
                   },
                   "ELF: keine Sektion mit Daten zum Laden"},
        HeaderCase{"OverlappingSections", [](auto& f) { Put32(f, kFixedPh + 12, kFlash + 0x80); },
                   "ELF: Sektionen .text und .fixed überlappen bei $08000080"},
        HeaderCase{"OverlappingSegmentsWithoutSections",
                   [](auto& f) {
                     Put32(f, kFixedPh + 12, kFlash + 0x80);
                     Put32(f, 32, 0);
                   },
                   "ELF: Segmente 0 und 4 überlappen bei $08000080"},
        HeaderCase{"BeyondTheAddressSpace", [](auto& f) { Put32(f, kFixedPh + 12, 0xFFFFFFE0); },
                   "ELF: Segment 4 bei $FFFFFFE0 reicht über das Ende des Adressraums"},
        // Code meant to run from RAM but linked without a load address in flash.
        HeaderCase{"DataWithoutALoadAddressInFlash",
                   [](auto& f) { Put32(f, kDataPh + 12, 0x20000000); },
                   "ELF: Sektion .data bei $20000000 (24 Bytes, Segment 1) liegt ausserhalb des "
                   "Flash ($08000000 bis $0801FFFF)"},
        HeaderCase{"BeyondTheFlash", [](auto& f) { Put32(f, kFixedPh + 12, kFlash + kFLeng); },
                   "ELF: Sektion .fixed bei $08020000 (64 Bytes, Segment 4) liegt ausserhalb des "
                   "Flash ($08000000 bis $0801FFFF)"},
        HeaderCase{"AcrossTheFlashEnd",
                   [](auto& f) { Put32(f, kFixedPh + 12, kFlash + kFLeng - 0x20); },
                   "ELF: Sektion .fixed bei $0801FFE0 (64 Bytes, Segment 4) liegt ausserhalb des "
                   "Flash ($08000000 bis $0801FFFF)"},
        // Without section headers the refusal names the segment.
        HeaderCase{"BeyondTheFlashWithoutSections",
                   [](auto& f) {
                     Put32(f, kFixedPh + 12, kFlash + kFLeng);
                     Put32(f, 32, 0);
                   },
                   "ELF: Segment 4 bei $08020000 (64 Bytes) liegt ausserhalb des Flash ($08000000 "
                   "bis $0801FFFF)"},
        // A section without a name is named by its number.
        HeaderCase{"BeyondTheFlashWithoutNames",
                   [](auto& f) {
                     Put32(f, kFixedPh + 12, kFlash + kFLeng);
                     Put16(f, 50, 0);
                   },
                   "ELF: Sektion 4 bei $08020000 (64 Bytes, Segment 4) liegt ausserhalb des Flash "
                   "($08000000 bis $0801FFFF)"},
        // An allocated section with contents that no segment stores has no load address.
        HeaderCase{"SectionInNoSegment",
                   [](auto& f) { Put32(f, SectionHeader(f, kFixed) + 16, 500); },
                   "ELF: Sektion .fixed (64 Bytes ab Offset 500) liegt in keinem Ladesegment "
                   "(PT_LOAD)"},
        HeaderCase{"SectionPartlyInItsSegment",
                   [](auto& f) { Put32(f, SectionHeader(f, kText) + 20, 0xC0); },
                   "ELF: Sektion .text (192 Bytes ab Offset 212) liegt in keinem Ladesegment "
                   "(PT_LOAD)"},
        HeaderCase{"SectionContentsBeyondTheFile",
                   [](auto& f) { Put32(f, SectionHeader(f, kFixed) + 20, 0x1000); },
                   "ELF-Datei abgeschnitten: Sektion .fixed (4096 Bytes ab Offset 424) reicht über "
                   "das Dateiende (764 Bytes)"},
        HeaderCase{"SectionHeadersBeyondTheFile", [](auto& f) { Put32(f, 32, 700); },
                   "ELF-Datei abgeschnitten: 6 Sektions-Header ab Offset 700 reichen über das "
                   "Dateiende (764 Bytes)"},
        HeaderCase{"SectionZeroBeyondTheFile", [](auto& f) { Put32(f, 32, 0xFFFFFFF0); },
                   "ELF-Datei abgeschnitten: die Sektions-Header ab Offset 4294967280 reichen über "
                   "das Dateiende (764 Bytes)"},
        HeaderCase{"ShortSectionHeaders", [](auto& f) { Put16(f, 46, 32); },
                   "ELF: Sektions-Header zu kurz (32 statt 40 Bytes)"},
        HeaderCase{"SectionNamesBeyondTheFile",
                   [](auto& f) { Put32(f, SectionHeader(f, kNames) + 20, 0x200); },
                   "ELF-Datei abgeschnitten: die Sektionsnamen (512 Bytes ab Offset 488) reichen "
                   "über das Dateiende (764 Bytes)"},
        HeaderCase{"SectionNamesInNoSection", [](auto& f) { Put16(f, 50, 9); },
                   "ELF: die Sektionsnamen stehen in Sektion 9, es gibt nur 6"}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

// Every prefix of the file is refused with a message, also one that holds every segment and
// lacks only part of the section headers or names (an interrupted build); nothing is read past
// its end. Without section headers a prefix that holds every segment loads them.
TEST_F(ElfLoadTest, EveryTruncationIsRefused) {
  for (const bool sections : {true, false}) {
    SCOPED_TRACE(sections ? "with section headers" : "without");
    std::vector<uint8_t> whole = BuildElf(Program());
    if (!sections) Put32(whole, 32, 0);
    TElfImage all;
    ASSERT_TRUE(ReadElfImage(whole.data(), whole.size(), all, message)) << message;
    const uint32_t lastByte = all.Pieces.back().FileOffset + all.Pieces.back().FileSize;
    for (size_t n = 0; n < whole.size(); ++n) {
      // A buffer of exactly n bytes, so that the address sanitizer sees a read beyond it.
      auto cut = std::make_unique<uint8_t[]>(n + 1);
      std::memcpy(cut.get(), whole.data(), n);
      TElfImage image;
      const bool read = ReadElfImage(cut.get(), n, image, message);
      if (sections || n < lastByte) {
        EXPECT_FALSE(read) << n;
        EXPECT_FALSE(message.empty()) << n;
        EXPECT_TRUE(image.Pieces.empty()) << n;
        continue;
      }
      ASSERT_TRUE(read) << n << ": " << message;
      EXPECT_EQ(image.Pieces.size(), all.Pieces.size()) << n;
    }
  }
}

TEST_F(ElfLoadTest, ATruncatedFileOnDiskIsRefused) {
  const std::vector<uint8_t> whole = BuildElf(Program());
  std::vector<uint8_t> file = whole;
  file.resize(300);
  EXPECT_FALSE(Load(file));
  EXPECT_EQ(message,
            "ELF-Datei abgeschnitten: die Sektions-Header ab Offset 524 reichen über das "
            "Dateiende (300 Bytes)");
  // Cut within the section header table, after every byte of the segments.
  file = whole;
  file.resize(whole.size() - 1);
  EXPECT_FALSE(Load(file));
  EXPECT_EQ(message,
            "ELF-Datei abgeschnitten: 6 Sektions-Header ab Offset 524 reichen über das Dateiende "
            "(763 Bytes)");
  file.resize(20);
  EXPECT_FALSE(Load(file));
  EXPECT_EQ(message, "ELF-Datei abgeschnitten: 20 Bytes, der Kopf allein hat 52");
  EXPECT_TRUE(ImageIs(kMarker));
}

TEST_F(ElfLoadTest, SectionNamesNeverRunPastTheirTable) {
  std::vector<uint8_t> file = BuildElf(Program());
  Put32(file, kFixedPh + 12, kFlash + kFLeng);
  // The name table's size cut to end inside ".fixed": the name ends with the table.
  const uint32_t fixedName = Get32(file, SectionHeader(file, kFixed));
  Put32(file, SectionHeader(file, kNames) + 20, fixedName + 3);
  EXPECT_FALSE(Load(file));
  EXPECT_THAT(message, StartsWith("ELF: Sektion .fi bei $08020000 (64 Bytes, Segment 4) liegt"));
}

TEST(ElfImageTest, ReadsOnlyWhatItIsGiven) {
  TElfImage image;
  std::string message;
  EXPECT_FALSE(ReadElfImage(nullptr, 0, image, message));
  EXPECT_EQ(message, "keine ELF-Datei (die ersten Bytes sind nicht 7F 45 4C 46)");
  const uint8_t magic[] = {0x7F, 'E', 'L', 'F'};
  EXPECT_FALSE(ReadElfImage(magic, sizeof magic, image, message));
  EXPECT_EQ(message, "ELF-Datei abgeschnitten: 4 Bytes, der Kopf allein hat 52");
}

// The pieces themselves: the section's place in the file, its segment and its name.
TEST(ElfImageTest, PiecesNameTheirSectionAndSegment) {
  const std::vector<uint8_t> file = LinkedBehindABootLoader();
  TElfImage image;
  std::string message;
  ASSERT_TRUE(ReadElfImage(file.data(), file.size(), image, message)) << message;
  EXPECT_FALSE(image.WholeSegments);
  ASSERT_EQ(image.Pieces.size(), 4u);
  const struct {
    uint32_t address, offset, size, segment, index;
    const char* name;
  } expected[] = {{kApp, 0x800, 0x40, 0, 1, ".isr_vector"},
                  {kApp + 0x44, 0x844, 0x7C, 0, 2, ".text"},
                  {kApp + 0xC0, 0x8C0, 0x18, 1, 3, ".data"},
                  {kFlash + 0x5000, 0x8D8, 0x40, 2, 5, ".fixed"}};
  for (size_t i = 0; i < image.Pieces.size(); ++i) {
    const TElfPiece& p = image.Pieces[i];
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(p.LoadAddress, expected[i].address);
    EXPECT_EQ(p.FileOffset, expected[i].offset);
    EXPECT_EQ(p.FileSize, expected[i].size);
    EXPECT_EQ(p.Segment, expected[i].segment);
    EXPECT_EQ(p.SectionIndex, expected[i].index);
    EXPECT_EQ(p.Section, expected[i].name);
  }
}

}  // namespace
}  // namespace morvane
