#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ImageFileFixture.h"
#include "image/FlashImage.h"
#include "platform/InOutError.h"

namespace morvane {
namespace {

std::string Hex2(unsigned v) {
  static const char d[] = "0123456789ABCDEF";
  return {d[(v >> 4) & 0xF], d[v & 0xF]};
}

// An S1/S2/S3 record (type '1'..'3') with its checksum; checksumDelta and countDelta spoil it.
std::string SRec(char type, uint32_t address, const std::vector<uint8_t>& data,
                 int checksumDelta = 0, int countDelta = 0) {
  const int addressBytes = type - '0' + 1;
  const unsigned count = static_cast<unsigned>(addressBytes + data.size() + 1 + countDelta);
  unsigned sum = count;
  std::string line = std::string("S") + type + Hex2(count);
  for (int i = addressBytes - 1; i >= 0; --i) {
    const unsigned b = (address >> (8 * i)) & 0xFF;
    line += Hex2(b);
    sum += b;
  }
  for (uint8_t b : data) {
    line += Hex2(b);
    sum += b;
  }
  return line + Hex2((0xFF - (sum & 0xFF) + checksumDelta) & 0xFF);
}

std::vector<uint8_t> Bytes(unsigned count, unsigned first = 1) {
  std::vector<uint8_t> v;
  for (unsigned i = 0; i < count; ++i) v.push_back(static_cast<uint8_t>(first + i));
  return v;
}

struct SCase {
  const char* name;
  std::string content;
  bool loads;
  std::string message;
};

void PrintTo(const SCase& c, std::ostream* os) {
  *os << c.name;
}

class SRecordCases : public ImageFileTest, public ::testing::WithParamInterface<SCase> {};

TEST_P(SRecordCases, ResultAndMessage) {
  const SCase& c = GetParam();
  const std::string path = Write("app.s19", c.content);
  std::string message;
  EXPECT_EQ(LoadSRecords(path, message), c.loads);
  EXPECT_EQ(message, c.message);
}

const std::string s1 = SRec('1', 0, {1, 2, 3, 4});

INSTANTIATE_TEST_SUITE_P(
    Messages, SRecordCases,
    ::testing::Values(
        SCase{"OnlyOtherRecords", "S00600004844521B\nS5030001FB\nS9030000FC\n", true,
              "..erledigt, nach 3 Zeilen"},
        SCase{"EmptyFile", "", true, "..erledigt, nach 0 Zeilen"},
        SCase{"SkippedLinesAreCounted",
              " " + s1 + "\ns" + s1.substr(1) + "\nS1FFzz\n\nS9\r\n" + SRec('1', 0, {1}, 1), false,
              "Fehler in Zeile 6: Adresse 1 Pruefsumme ist 00"},
        SCase{"CrOnlyLineEnds", s1 + "\r" + s1 + "\r\r", true, "..erledigt, nach 3 Zeilen"},
        SCase{"LowerCaseDigits",
              "S1070000010a0b0c" + Hex2(0xFF - ((7 + 1 + 0xa + 0xb + 0xc) & 0xFF)), false,
              "Fehler in Zeile 1: falsche Zeichen 0 a"},
        SCase{"WrongCharacterInCount", "S1O70000010A0B0CE9", false,
              "Fehler in Zeile 1: falsche Zeichen O 7"},
        SCase{"AbsoluteFlashAddress", SRec('3', 0x08000000, {1, 2}), false,
              "Fehler in Zeile 1: Adresse 8000000 ist ausserhalb Ladebereich"},
        SCase{"TopBitSet", SRec('3', 0x80000000, {1}), false,
              "Fehler in Zeile 1: Adresse 80000000 ist ausserhalb Ladebereich"},
        SCase{"AddressNear4G", SRec('3', 0xFFFFFFF0, Bytes(32)), false,
              "Fehler in Zeile 1: Adresse FFFFFFF0 ist ausserhalb Ladebereich"},
        SCase{"CrossesImageEnd", SRec('2', 0x1FFFF0, Bytes(32)), false,
              "Fehler in Zeile 1: Adresse 200000 ist ausserhalb Ladebereich"},
        // The checksum pair is taken as data and the missing pair shows as two blanks.
        SCase{"CountOneTooLarge", s1 + "\n" + SRec('1', 0x10, {1, 2}, 0, +1), false,
              "Fehler in Zeile 2: falsche Zeichen    "},
        SCase{"HalfPairAtLineEnd", SRec('1', 0x10, {1, 2}, 0, +1) + "A", false,
              "Fehler in Zeile 1: falsche Zeichen A  "},
        SCase{"HugeCountShortLine", "S1FF0000010203", false,
              "Fehler in Zeile 1: falsche Zeichen    "},
        SCase{"ChecksumOneTooLarge", SRec('1', 0x18, {1, 2, 3, 4, 5, 6, 7}, +1), false,
              "Fehler in Zeile 1: Adresse 1F Pruefsumme ist 00"},
        SCase{"ChecksumOneTooSmall", SRec('1', 0x18, {1, 2, 3, 4, 5, 6, 7}, -1), false,
              "Fehler in Zeile 1: Adresse 1F Pruefsumme ist FE"},
        SCase{"NoDataBadChecksumAtZero", "S1030000FB", false,
              "Fehler in Zeile 1: Adresse 0 Pruefsumme ist FE"},
        // Count below the address bytes plus one: the address and one checksum byte are read.
        SCase{"CountBelowAddressBytes", "S1010000FE\nS30000000000FF", true,
              "..erledigt, nach 2 Zeilen"},
        SCase{"CharactersAfterChecksumIgnored", s1 + "zz junk", true, "..erledigt, nach 1 Zeilen"}),
    [](const ::testing::TestParamInfo<SCase>& info) { return std::string(info.param.name); });

using SRecordTest = ImageFileTest;

TEST_F(SRecordTest, StoresS1S2S3AtTheirAddresses) {
  const std::string content = "S00600004844521B\r\n" + SRec('1', 0x0000, {0x11, 0x12}) + "\r\n" +
                              SRec('2', 0x012345, {0x21}) + "\r\n" + SRec('3', 0x001FFFFF, {0x31}) +
                              "\r\n" + "S9030000FC\r\n" + SRec('1', 0x0001, {0x99}) +
                              "\r\n";  // after S9, still loaded
  std::string message;
  ASSERT_TRUE(LoadSRecords(Write("app.s19", content), message)) << message;
  EXPECT_EQ(message, "..erledigt, nach 6 Zeilen");
  EXPECT_EQ(ImageBytes(0, 2), (std::vector<uint8_t>{0x11, 0x99}));
  EXPECT_EQ(FlashImage[0x012345], 0x21);
  EXPECT_EQ(FlashImage[0x1FFFFF], 0x31);
  for (uint32_t k : {0x0u, 0x1u, 0x012345u, 0x1FFFFFu}) FlashImage[k] = 0xFF;
  EXPECT_TRUE(ImageIs(0xFF));
}

TEST_F(SRecordTest, PartialLoadsKeepWhatWasStored) {
  std::string message;
  EXPECT_FALSE(LoadSRecords(Write("a.s19", SRec('2', 0x1FFFF0, Bytes(32, 0x40))), message));
  EXPECT_EQ(ImageBytes(ImageSize - 16, 16), Bytes(16, 0x40));
  EXPECT_TRUE(ImageIs(0xFF, 0, ImageSize - 16));

  EXPECT_FALSE(LoadSRecords(Write("b.s19", SRec('1', 0x20, {5, 6}, 1)), message));
  EXPECT_EQ(ImageBytes(0x20, 2), (std::vector<uint8_t>{5, 6}));
}

TEST_F(SRecordTest, MissingFileOrFolderIsAnInputOutputError) {
  const std::string missing = PathFor("missing.s19");
  std::string message;
  try {
    LoadImageFile(missing, message);
    ADD_FAILURE() << "no EInOutError";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.FileName(), missing);
  }
  EXPECT_TRUE(ImageIs(kMarker));

  std::filesystem::create_directory(dir_ / "folder.s19");
  const std::string folder = PathFor("folder.s19");
  try {
    LoadImageFile(folder, message);
    ADD_FAILURE() << "no EInOutError";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.FileName(), folder);
  }
}

// Whatever the content, the reader only ever answers with a message; the sanitizer build
// watches that nothing lands outside the image.
TEST_F(SRecordTest, GarbageNeverWritesOutsideTheImage) {
  std::mt19937 random(11);
  std::string garbage(64 * 1024, '\0');
  for (char& ch : garbage) ch = static_cast<char>(random());
  std::string sLines;
  for (int i = 0; i < 2000; ++i) {
    sLines += "S123"[random() % 4];
    const int length = static_cast<int>(random() % 90);
    for (int j = 0; j < length; ++j) sLines += "0123456789ABCDEFF\r"[random() % 18];
    sLines += '\n';
  }
  for (const std::string& content : {garbage, "S1" + garbage, "S3" + garbage, sLines}) {
    std::string message;
    EXPECT_NO_THROW(LoadSRecords(Write("junk.s19", content), message));
    EXPECT_FALSE(message.empty());
  }
}

// Long skipped lines put a CR LF pair at every position around the usual block sizes of a
// buffered reader; a pair split between two blocks is still one line end.
TEST_F(SRecordTest, LineEndsAfterLongLinesAreCountedOnce) {
  for (size_t block : {4096u, 16384u, 65536u}) {
    for (size_t pad = block - 2; pad <= block + 1; ++pad) {
      SCOPED_TRACE(pad);
      const std::string content = std::string(pad, 'x') + "\r\n" + SRec('1', 0, {7}) + "\r\n";
      std::string message;
      EXPECT_TRUE(LoadSRecords(Write("pad.s19", content), message));
      EXPECT_EQ(message, "..erledigt, nach 2 Zeilen");
    }
  }
}

TEST_F(SRecordTest, VeryLongLineLoadsItsRecordAndIgnoresTheRest) {
  // Count FF: four address bytes, 250 data bytes of 00, checksum 00, then a megabyte of zeros.
  const std::string content = "S3FF00000000" + std::string(1 << 20, '0') + "\n";
  std::string message;
  ASSERT_TRUE(LoadSRecords(Write("long.s19", content), message)) << message;
  EXPECT_TRUE(ImageIs(0x00, 0, 250));
  EXPECT_TRUE(ImageIs(0xFF, 250));
}

}  // namespace
}  // namespace morvane
