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

namespace morvane {
namespace {

using ::testing::StartsWith;

constexpr uint32_t kFlash = 0x08000000;
constexpr uint32_t kFLeng = 0x20000;

struct Segment {
  uint32_t type = 1;  // PT_LOAD
  uint32_t vaddr = 0;
  uint32_t paddr = 0;
  std::vector<uint8_t> bytes;
  uint32_t memExtra = 0;  // bytes without file bytes behind them (.bss)
  std::string section;    // the section its bytes belong to; none when empty
};

void Put16(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  f[at] = static_cast<uint8_t>(v);
  f[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// An executable as a linker lays it out: header, program headers, the segments' bytes, the
// section names and the section headers at the end.
std::vector<uint8_t> BuildElf(const std::vector<Segment>& segments) {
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
  std::vector<uint32_t> offsets;
  for (size_t i = 0; i < segments.size(); ++i) {
    while (f.size() % 4) f.push_back(0);
    offsets.push_back(static_cast<uint32_t>(f.size()));
    const Segment& s = segments[i];
    const size_t p = 52 + 32 * i;
    Put32(f, p, s.type);
    Put32(f, p + 4, offsets.back());
    Put32(f, p + 8, s.vaddr);
    Put32(f, p + 12, s.paddr);
    Put32(f, p + 16, static_cast<uint32_t>(s.bytes.size()));
    Put32(f, p + 20, static_cast<uint32_t>(s.bytes.size()) + s.memExtra);
    f.insert(f.end(), s.bytes.begin(), s.bytes.end());
  }
  std::string names(1, '\0');
  std::vector<uint32_t> nameAt;
  for (const Segment& s : segments) {
    nameAt.push_back(static_cast<uint32_t>(names.size()));
    names += s.section + '\0';
  }
  const uint32_t shstrtabName = static_cast<uint32_t>(names.size());
  names += std::string(".shstrtab") + '\0';
  const uint32_t namesOffset = static_cast<uint32_t>(f.size());
  f.insert(f.end(), names.begin(), names.end());
  while (f.size() % 4) f.push_back(0);

  const uint32_t shoff = static_cast<uint32_t>(f.size());
  size_t count = 1;
  f.resize(f.size() + 40);  // the null section
  for (size_t i = 0; i < segments.size(); ++i) {
    if (segments[i].section.empty()) continue;
    const size_t s = f.size();
    f.resize(s + 40);
    Put32(f, s, nameAt[i]);
    Put32(f, s + 4, segments[i].bytes.empty() ? 8 : 1);  // NOBITS or PROGBITS
    Put32(f, s + 8, 2);                                  // SHF_ALLOC
    Put32(f, s + 12, segments[i].vaddr);
    Put32(f, s + 16, offsets[i]);
    Put32(f, s + 20,
          static_cast<uint32_t>(segments[i].bytes.empty() ? segments[i].memExtra
                                                          : segments[i].bytes.size()));
    ++count;
  }
  const size_t s = f.size();
  f.resize(s + 40);
  Put32(f, s, shstrtabName);
  Put32(f, s + 4, 3);  // SHT_STRTAB
  Put32(f, s + 16, namesOffset);
  Put32(f, s + 20, static_cast<uint32_t>(names.size()));
  Put32(f, 32, shoff);
  Put16(f, 46, 40);
  Put16(f, 48, static_cast<uint32_t>(count + 1));
  Put16(f, 50, static_cast<uint32_t>(count));
  return f;
}

std::vector<uint8_t> Fill(size_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i * 3);
  return v;
}

// Code, initialised data stored behind it but run in RAM, zeroed data, and a block of constants
// at a fixed address after a gap.
std::vector<Segment> Program() {
  return {{1, kFlash, kFlash, Fill(0xBC, 0x01), 0, ".text"},
          {1, 0x20000000, kFlash + 0xBC, Fill(0x18, 0x80), 0x100, ".data"},
          {1, 0x20000118, 0x20000118, {}, 0x200, ".bss"},
          {6, 0, 0, {}, 0, ""},  // PT_PHDR and the like are not loaded
          {1, kFlash + 0x3000, kFlash + 0x3000, Fill(0x40, 0xC0), 0, ".fixed"}};
}

class ElfLoadTest : public ImageFileTest {
 protected:
  TImageLoadOptions options{kFlash, kFLeng, 0};
  TImageLoadResult result;
  std::string message;

  bool Load(const std::vector<uint8_t>& file, const std::string& name = "fw.elf") {
    path_ = Write(name, std::string(file.begin(), file.end()));
    return LoadImageFile(path_, options, result, message);
  }
  std::string path_;
};

TEST_F(ElfLoadTest, EachSegmentWithBytesGoesToItsLoadAddress) {
  ASSERT_TRUE(Load(BuildElf(Program()))) << message;
  EXPECT_EQ(message, path_ + " gelesen. 276 Bytes in 3 Segmenten");
  EXPECT_EQ(ImageBytes(0, 0xBC), Fill(0xBC, 0x01));
  EXPECT_EQ(ImageBytes(0xBC, 0x18), Fill(0x18, 0x80)) << "the data's load address, not its RAM";
  EXPECT_TRUE(ImageIs(0xFF, 0xD4, 0x3000));
  EXPECT_EQ(ImageBytes(0x3000, 0x40), Fill(0x40, 0xC0));
  EXPECT_TRUE(ImageIs(0xFF, 0x3040));
  EXPECT_EQ(result.Ranges, (TImageRanges{{0, 0xD4}, {0x3000, 0x3040}}));
  EXPECT_FALSE(result.FlashAddresses);
}

TEST_F(ElfLoadTest, UnderEitherExtensionInAnyCase) {
  for (const char* name : {"a.ELF", "b.axf", "c.Elf"}) {
    FlashImage.fill(kMarker);
    EXPECT_TRUE(Load(BuildElf(Program()), name)) << name << ": " << message;
  }
}

TEST_F(ElfLoadTest, ManyProgramHeadersCountedInSectionZero) {
  std::vector<uint8_t> file = BuildElf(Program());
  const uint32_t shoff = file[32] | file[33] << 8 | file[34] << 16 | file[35] << 24;
  Put16(file, 44, 0xFFFF);     // PN_XNUM
  Put32(file, shoff + 28, 5);  // sh_info of section 0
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
constexpr size_t kFixedPh = kPh + 4 * 32;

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
                   "ELF-Datei abgeschnitten: Segment 4 (65536 Bytes ab Offset 424) reicht über das "
                   "Dateiende (764 Bytes)"},
        HeaderCase{"SegmentOffsetWrapping", [](auto& f) { Put32(f, kFixedPh + 4, 0xFFFFFFF0); },
                   "ELF-Datei abgeschnitten: Segment 4 (64 Bytes ab Offset 4294967280) reicht über "
                   "das Dateiende (764 Bytes)"},
        HeaderCase{"NothingToLoad",
                   [](auto& f) {
                     for (size_t i = 0; i < 5; ++i) Put32(f, kPh + 32 * i, 6);
                   },
                   "ELF: kein Segment mit Daten zum Laden (PT_LOAD)"},
        HeaderCase{"OverlappingSegments", [](auto& f) { Put32(f, kFixedPh + 12, kFlash + 0x80); },
                   "ELF: Segmente 0 und 4 überlappen bei $08000080"},
        HeaderCase{"BeyondTheAddressSpace", [](auto& f) { Put32(f, kFixedPh + 12, 0xFFFFFFE0); },
                   "ELF: Segment 4 bei $FFFFFFE0 reicht über das Ende des Adressraums"},
        // Code meant to run from RAM but linked without a load address in flash.
        HeaderCase{"DataWithoutALoadAddressInFlash",
                   [](auto& f) { Put32(f, kPh + 32 + 12, 0x20000000); },
                   "ELF: Segment 1 bei $20000000 (24 Bytes, .data) liegt ausserhalb des Flash "
                   "($08000000 bis $0801FFFF)"},
        HeaderCase{"BeyondTheFlash", [](auto& f) { Put32(f, kFixedPh + 12, kFlash + kFLeng); },
                   "ELF: Segment 4 bei $08020000 (64 Bytes, .fixed) liegt ausserhalb des Flash "
                   "($08000000 bis $0801FFFF)"},
        HeaderCase{"AcrossTheFlashEnd",
                   [](auto& f) { Put32(f, kFixedPh + 12, kFlash + kFLeng - 0x20); },
                   "ELF: Segment 4 bei $0801FFE0 (64 Bytes, .fixed) liegt ausserhalb des Flash "
                   "($08000000 bis $0801FFFF)"},
        // Without section headers the refusal still names the segment.
        HeaderCase{"BeyondTheFlashWithoutSections",
                   [](auto& f) {
                     Put32(f, kFixedPh + 12, kFlash + kFLeng);
                     Put32(f, 32, 0);
                   },
                   "ELF: Segment 4 bei $08020000 (64 Bytes) liegt ausserhalb des Flash ($08000000 "
                   "bis $0801FFFF)"}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

// Every prefix of the file: what it still holds either loads exactly as the whole file (only
// section headers are missing) or is refused with a message; nothing is read past its end.
TEST_F(ElfLoadTest, EveryTruncationIsRefusedOrLoadsTheSameSegments) {
  const std::vector<uint8_t> whole = BuildElf(Program());
  std::vector<TElfSegment> all;
  ASSERT_TRUE(ReadElfSegments(whole.data(), whole.size(), all, message));
  const uint32_t lastByte = all.back().FileOffset + all.back().FileSize;
  for (size_t n = 0; n < whole.size(); ++n) {
    // A buffer of exactly n bytes, so that the address sanitizer sees a read beyond it.
    auto cut = std::make_unique<uint8_t[]>(n + 1);
    std::memcpy(cut.get(), whole.data(), n);
    std::vector<TElfSegment> segments;
    const bool read = ReadElfSegments(cut.get(), n, segments, message);
    if (n < lastByte) {
      EXPECT_FALSE(read) << n;
      EXPECT_FALSE(message.empty()) << n;
      continue;
    }
    ASSERT_TRUE(read) << n << ": " << message;
    ASSERT_EQ(segments.size(), all.size());
    for (const TElfSegment& s : segments) ElfSectionNames(cut.get(), n, s);
  }
  EXPECT_EQ(ElfSectionNames(whole.data(), whole.size(), all.back()), ".fixed");
}

TEST_F(ElfLoadTest, ATruncatedFileOnDiskIsRefused) {
  std::vector<uint8_t> file = BuildElf(Program());
  file.resize(300);
  EXPECT_FALSE(Load(file));
  EXPECT_EQ(message,
            "ELF-Datei abgeschnitten: Segment 0 (188 Bytes ab Offset 212) reicht über das "
            "Dateiende (300 Bytes)");
  file.resize(20);
  EXPECT_FALSE(Load(file));
  EXPECT_EQ(message, "ELF-Datei abgeschnitten: 20 Bytes, der Kopf allein hat 52");
  EXPECT_TRUE(ImageIs(kMarker));
}

TEST_F(ElfLoadTest, SectionNamesNeverRunPastTheirTable) {
  std::vector<uint8_t> file = BuildElf(Program());
  Put32(file, kFixedPh + 12, kFlash + kFLeng);
  // The name table's size cut to end inside ".fixed": the name ends with the table.
  const uint32_t shoff = file[32] | file[33] << 8 | file[34] << 16 | file[35] << 24;
  const size_t names = shoff + 40 * 5;  // .shstrtab follows the null section and four others
  const uint32_t fixedName = file[shoff + 40 * 4] | file[shoff + 40 * 4 + 1] << 8;
  Put32(file, names + 20, fixedName + 3);
  EXPECT_FALSE(Load(file));
  EXPECT_THAT(message, StartsWith("ELF: Segment 4 bei $08020000 (64 Bytes, .fi) liegt"));
}

TEST(ElfSegmentsTest, ReadsOnlyWhatItIsGiven) {
  std::vector<TElfSegment> segments;
  std::string message;
  EXPECT_FALSE(ReadElfSegments(nullptr, 0, segments, message));
  EXPECT_EQ(message, "keine ELF-Datei (die ersten Bytes sind nicht 7F 45 4C 46)");
  const uint8_t magic[] = {0x7F, 'E', 'L', 'F'};
  EXPECT_FALSE(ReadElfSegments(magic, sizeof magic, segments, message));
  EXPECT_EQ(message, "ELF-Datei abgeschnitten: 4 Bytes, der Kopf allein hat 52");
  EXPECT_EQ(ElfSectionNames(magic, sizeof magic, TElfSegment{}), "");
}

}  // namespace
}  // namespace morvane
