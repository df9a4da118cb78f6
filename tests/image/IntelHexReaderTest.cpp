#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ImageFileFixture.h"
#include "image/FlashImage.h"
#include "settings/Settings.h"

namespace morvane {
namespace {

std::string Hex2(unsigned v) {
  static const char d[] = "0123456789ABCDEF";
  return {d[(v >> 4) & 0xF], d[v & 0xF]};
}

// One record with its checksum; checksumDelta spoils it on purpose.
std::string Rec(unsigned type, unsigned offset, const std::vector<uint8_t>& data,
                int checksumDelta = 0, int count = -1) {
  const unsigned ll = count < 0 ? static_cast<unsigned>(data.size()) : static_cast<unsigned>(count);
  unsigned sum = ll + (offset >> 8) + (offset & 0xFF) + type;
  std::string line = ":";
  line += Hex2(ll) + Hex2(offset >> 8) + Hex2(offset & 0xFF) + Hex2(type);
  for (uint8_t b : data) {
    line += Hex2(b);
    sum += b;
  }
  return line + Hex2((0x100 - (sum & 0xFF) + checksumDelta) & 0xFF);
}

std::vector<uint8_t> Bytes(unsigned count, unsigned first = 1) {
  std::vector<uint8_t> v;
  for (unsigned i = 0; i < count; ++i) v.push_back(static_cast<uint8_t>(first + i));
  return v;
}

const std::string kEnd = ":00000001FF";

struct HexCase {
  const char* name;
  std::string content;
  uint32_t flash;
  bool loads;
  std::string message;
};

void PrintTo(const HexCase& c, std::ostream* os) {
  *os << c.name;
}

class IntelHexCases : public ImageFileTest, public ::testing::WithParamInterface<HexCase> {};

TEST_P(IntelHexCases, ResultAndMessage) {
  const HexCase& c = GetParam();
  IniRec.Flash = c.flash;
  const std::string path = Write("app.hex", c.content);
  std::string message;
  EXPECT_EQ(LoadIntelHex(path, message), c.loads);
  EXPECT_EQ(message, c.message);
}

const uint32_t kFlash = 0x08000000;
const std::string d4 = Rec(0, 0, {1, 2, 3, 4});

INSTANTIATE_TEST_SUITE_P(
    Messages, IntelHexCases,
    ::testing::Values(
        HexCase{"SmallestFile", kEnd, kFlash, true, "..erledigt, nach 1 Zeilen"},
        HexCase{"EndRecordCountAndSumUnchecked", ":05000001AB", kFlash, true,
                "..erledigt, nach 1 Zeilen"},
        HexCase{"NothingAfterEndIsRead", d4 + "\n" + kEnd + "\n\nrubbish\n", kFlash, true,
                "..erledigt, nach 2 Zeilen"},
        HexCase{"CrOnlyLineEnds", d4 + "\r" + d4 + "\r" + kEnd + "\r", kFlash, true,
                "..erledigt, nach 3 Zeilen"},
        HexCase{"CrLfLineEnds", d4 + "\r\n" + kEnd + "\r\n", kFlash, true,
                "..erledigt, nach 2 Zeilen"},
        HexCase{"BlankLine", d4 + "\n\n" + kEnd, kFlash, false,
                "Hexfile: Formatfehler auf Zeile 2"},
        HexCase{"TenCharacters", d4 + "\n:00000001F", kFlash, false,
                "Hexfile: Formatfehler auf Zeile 2"},
        HexCase{"NoColon", " " + kEnd, kFlash, false, "Hexfile: Formatfehler auf Zeile 1"},
        HexCase{"NoEndRecord", d4 + "\n" + d4, kFlash, false, "Dateeiende ohne Ende-Record"},
        HexCase{"EmptyFile", "", kFlash, false, "Dateeiende ohne Ende-Record"},
        HexCase{"MissingCharacters", ":10000000AABB\n" + kEnd, kFlash, false,
                "es fehlen Zeichen auf Zeile"},
        HexCase{"HugeCountShortLine", ":FF000000" + std::string(20, '0') + "\n" + kEnd, kFlash,
                false, "es fehlen Zeichen auf Zeile"},
        HexCase{"NonHexInType", ":000000G1FF\n", kFlash, false, "non Hex Zeichen"},
        HexCase{"NonHexInData", ":0400000001x20304F2\n" + kEnd, kFlash, false, "non Hex Zeichen"},
        HexCase{"NonHexInChecksum", ":0400000001020304Fz\n" + kEnd, kFlash, false,
                "non Hex Zeichen"},
        HexCase{"AbsoluteFlashAddresses", ":020000040800F2\n" + d4 + "\n" + kEnd, kFlash, false,
                "ausserhalb: 08000000"},
        HexCase{"FlashZero", Rec(0, 0x10, {1}) + "\n" + kEnd, 0, false, "ausserhalb: 00000010"},
        HexCase{"LimitWithinRecord", Rec(0, 0x0FE, {1, 2, 3}) + "\n" + kEnd, 0x100, false,
                "ausserhalb: 00000100"},
        // The refused address replaces the digit error noted for the byte before it.
        HexCase{"OutsideReplacesDigitError", ":02FFFF00G000" + std::string("00") + "\n" + kEnd,
                0x10000, false, "ausserhalb: 00010000"},
        HexCase{"ImageEndBelowFlash",
                Rec(4, 0, {0x00, 0x1F}) + "\n" + Rec(0, 0xFFF0, Bytes(32)) + "\n" + kEnd, kFlash,
                false, "ausserhalb: 00200000"},
        HexCase{"AddressNear4G",
                Rec(4, 0, {0xFF, 0xFF}) + "\n" + Rec(0, 0xFFF8, Bytes(16)) + "\n" + kEnd,
                0xFFFFFFFF, false, "ausserhalb: FFFFFFF8"},
        HexCase{"ChecksumOneTooLarge", d4 + "\n" + Rec(0, 4, {5, 6}, +1) + "\n" + kEnd, kFlash,
                false, "Prüfsummenfehler auf Zeile 2 psum=01"},
        HexCase{"ChecksumOneTooSmall", Rec(0, 4, {5, 6}, -1) + "\n" + kEnd, kFlash, false,
                "Prüfsummenfehler auf Zeile 1 psum=FF"},
        HexCase{"ChecksumOff3A", Rec(0, 4, {5, 6}, 0x3A) + "\n" + kEnd, kFlash, false,
                "Prüfsummenfehler auf Zeile 1 psum=3A"},
        HexCase{"Record2Length", d4 + "\n" + Rec(2, 0, {0x10}) + "\n" + kEnd, kFlash, false,
                "unerwarteter Record 2: Länge falsch auf Zeile 2"},
        HexCase{"Record2Checksum", Rec(2, 0, {0x10, 0}, 1) + "\n" + kEnd, kFlash, false,
                "unerwarteter Record 2: Prüfsummenfehler auf Zeile 1"},
        HexCase{"Record3", Rec(3, 0, {0, 0, 0, 0}) + "\n" + kEnd, kFlash, false,
                "unerwarteter Record 3 auf Zeile 1"},
        HexCase{"Record4Length", Rec(4, 0, {0, 0, 0}) + "\n" + kEnd, kFlash, false,
                "Format Record 4 falsch auf Zeile 1"},
        HexCase{"Record4Checksum", Rec(4, 0, {0, 0}, 1) + "\n" + kEnd, kFlash, false,
                "Prüfsummenfehler auf Zeile 1"},
        HexCase{"Record5BadSumSkipped", Rec(5, 0, {8, 0, 0, 0}, 7) + "\n" + kEnd, kFlash, true,
                "..erledigt, nach 2 Zeilen"},
        HexCase{"UnknownTypeSkippedUnread", ":10000099zz\n" + kEnd, kFlash, true,
                "..erledigt, nach 2 Zeilen"}),
    [](const ::testing::TestParamInfo<HexCase>& info) { return std::string(info.param.name); });

using IntelHexTest = ImageFileTest;

TEST_F(IntelHexTest, StoresAtRecordAddressesWithBases) {
  const std::string content =
      Rec(0, 0x0010, {0xA1, 0xA2}) + "\n" + Rec(2, 0, {0x10, 0x00}) + "\n" +  // base 0x10000
      Rec(0, 0x0002, {0xB1}) + "\n" + Rec(2, 0, {0x08, 0x00}) + "\n" +        // base 0x8000
      Rec(0, 0x0003, {0xC1}) + "\n" + Rec(4, 0, {0x00, 0x01}) + "\n" +        // base 0x10000
      Rec(0, 0x0004, {0xD1, 0xFF}) + "\n" + Rec(0, 0x0002, {0xEE}) + "\n" +   // overwrites 0x10002
      kEnd + "\n";
  std::string message;
  ASSERT_TRUE(LoadIntelHex(Write("app.hex", content), message)) << message;
  EXPECT_EQ(message, "..erledigt, nach 9 Zeilen");
  EXPECT_EQ(ImageBytes(0x10, 2), (std::vector<uint8_t>{0xA1, 0xA2}));
  EXPECT_EQ(FlashImage[0x10002], 0xEE);
  EXPECT_EQ(FlashImage[0x8003], 0xC1);
  EXPECT_EQ(ImageBytes(0x10004, 2), (std::vector<uint8_t>{0xD1, 0xFF}));
  // Nothing else was written.
  for (uint32_t k : {0x10u, 0x11u, 0x10002u, 0x8003u, 0x10004u}) FlashImage[k] = 0xFF;
  EXPECT_TRUE(ImageIs(0xFF));
}

TEST_F(IntelHexTest, LowerCaseDigitsLoadLikeUpperCase) {
  std::string lower = Rec(0, 0x00AB, {0xCA, 0xFE, 0xBE, 0xEF}) + "\n" + kEnd;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  std::string message;
  ASSERT_TRUE(LoadIntelHex(Write("app.hex", lower), message)) << message;
  EXPECT_EQ(ImageBytes(0xAB, 4), (std::vector<uint8_t>{0xCA, 0xFE, 0xBE, 0xEF}));
}

TEST_F(IntelHexTest, PartialLoadsKeepWhatWasStored) {
  std::string message;
  // Without an end record every record is loaded, yet the load fails.
  EXPECT_FALSE(LoadIntelHex(Write("a.hex", Rec(0, 8, {7, 8})), message));
  EXPECT_EQ(ImageBytes(8, 2), (std::vector<uint8_t>{7, 8}));
  // A record with a bad sum has stored its bytes before the sum is judged.
  EXPECT_FALSE(LoadIntelHex(Write("b.hex", Rec(0, 8, {9, 10}, 1)), message));
  EXPECT_EQ(ImageBytes(8, 2), (std::vector<uint8_t>{9, 10}));
  EXPECT_TRUE(ImageIs(0xFF, 0, 8));
  EXPECT_TRUE(ImageIs(0xFF, 10));
}

TEST_F(IntelHexTest, RecordCrossingTheImageEndStoresItsLowerHalf) {
  const std::vector<uint8_t> data = Bytes(32, 0x40);
  const std::string content =
      Rec(4, 0, {0x00, 0x1F}) + "\n" + Rec(0, 0xFFF0, data) + "\n" + kEnd + "\n";
  std::string message;
  EXPECT_FALSE(LoadIntelHex(Write("top.hex", content), message));
  EXPECT_EQ(message, "ausserhalb: 00200000");
  EXPECT_EQ(ImageBytes(ImageSize - 16, 16), std::vector<uint8_t>(data.begin(), data.begin() + 16));
}

TEST_F(IntelHexTest, MissingFileLeavesTheImage) {
  std::string message;
  EXPECT_FALSE(LoadIntelHex(PathFor("missing.hex"), message));
  EXPECT_EQ(message, "keine Datei");
  EXPECT_TRUE(ImageIs(kMarker));
}

// Input that is no HEX file at all must end in a failure without leaving the image.
TEST_F(IntelHexTest, GarbageFailsCleanly) {
  std::mt19937 random(7);
  std::string garbage(64 * 1024, '\0');
  for (char& ch : garbage) ch = static_cast<char>(random());
  std::string colonLines;
  for (int i = 0; i < 2000; ++i) {
    colonLines += ':';
    const int length = static_cast<int>(random() % 80);
    for (int j = 0; j < length; ++j) colonLines += "0123456789ABCDEFaf:G\r"[random() % 21];
    colonLines += '\n';
  }
  const std::string longLine = ":FF000000" + std::string(1 << 20, 'A') + "\n" + kEnd;
  for (const std::string& content : {garbage, ":" + garbage, colonLines, longLine}) {
    std::string message;
    EXPECT_FALSE(LoadIntelHex(Write("junk.hex", content), message));
    EXPECT_FALSE(message.empty());
  }
}

}  // namespace
}  // namespace morvane
