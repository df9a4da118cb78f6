// The settings and the catalogue as editors write them: UTF-8, or the Windows code page of older
// Windows programs; read into UTF-8 either way and written as UTF-8.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempDirFixture.h"
#include "platform/TextFile.h"
#include "settings/Settings.h"
#include "settings/Targets.h"

namespace morvane::testing {
namespace {

TEST(TextEncodingTest, ValidUtf8IsToldFromEverythingElse) {
  const struct {
    const char* what;
    std::string bytes;
    bool valid;
  } cases[] = {
      {"empty", "", true},
      {"ASCII", "BAUD    28800\r\n", true},
      {"umlauts",
       "Pr\xC3\xBC"
       "fstand L\xC3\xBC"
       "fter \xC3\x9F",
       true},
      {"three and four bytes", "\xE2\x82\xAC \xF0\x9F\x94\xA7", true},
      {"highest code point", "\xF4\x8F\xBF\xBF", true},
      {"Windows-1252 umlaut",
       "Pr\xFC"
       "fstand",
       false},
      {"Windows-1252 euro sign", "\x80", false},
      {"stray continuation byte", "a\xBF", false},
      {"cut off at the end", "L\xC3", false},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong three bytes", "\xE0\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
      {"lead byte F5", "\xF5\x80\x80\x80", false},
      {"lead followed by ASCII",
       "\xC3"
       "A",
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.what;
}

TEST(TextEncodingTest, Windows1252BecomesUtf8) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"ASCII bleibt", "ASCII bleibt"},
      {"C:\\Pr\xFC"
       "fstand\\L\xFC"
       "fter.hex",
       "C:\\Prüfstand\\Lüfter.hex"},
      {"\xC4\xD6\xDC\xE4\xF6\xFC\xDF", "ÄÖÜäöüß"},
      {"\x80 \x84\x93\x94 \x96 \x9F", "€ „“” – Ÿ"},
      {"\xA0\xB0\xFF", "\xC2\xA0°ÿ"},
      // Undefined in the code page: the control character of that number, as Windows makes it.
      {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8FromWindows1252(c.bytes), c.text);
    EXPECT_TRUE(IsValidUtf8(Utf8FromWindows1252(c.bytes)));
  }
}

class EncodedFileTest : public TempDirTest {};

TEST_F(EncodedFileTest, ASettingsFileIsReadInItsEncodingAndWrittenAsUtf8) {
  const std::string hexUtf8 = "C:\\Prüfstand\\Lüfter.hex";
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"UTF-8, CR LF", "CHIPNAM Prüfling\r\nHEX     C:\\Prüfstand\\Lüfter.hex\r\n"},
      {"UTF-8 with byte order mark, LF",
       "\xEF\xBB\xBFHEX     C:\\Prüfstand\\Lüfter.hex\n"
       "CHIPNAM Prüfling\n"},
      {"Windows-1252, CR LF",
       "CHIPNAM Pr\xFC"
       "fling\r\nHEX     C:\\Pr\xFC"
       "fstand\\L\xFC"
       "fter.hex\r\n"},
      // One byte that is no UTF-8 makes the whole file Windows-1252, also its first lines.
      {"Windows-1252 at the end only",
       "HEX     C:\\Pr\xFC"
       "fstand\\L\xFC"
       "fter.hex\r\n"
       "CHIPNAM Pr\xFC"
       "fling\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write("board.cfp", c.bytes);
    ASSERT_TRUE(ReadConfigFile(path));
    EXPECT_EQ(IniRec.Hex, hexUtf8);
    EXPECT_EQ(IniRec.ChipNam, "Prüfling");
    ASSERT_TRUE(WriteConfigFile(path));
    const std::string written = ReadAll(path);
    EXPECT_TRUE(IsValidUtf8(written));
    EXPECT_NE(written.find("HEX     " + hexUtf8 + "\r\n"), std::string::npos) << written;
    EXPECT_EQ(written.rfind("BAUD    ", 0), 0u) << "no byte order mark written";
  }
}

TEST_F(EncodedFileTest, AFileLongerThanOneBlockIsDecodedAsAWhole) {
  // The byte that is no UTF-8 comes after the reader's first block of 64 KiB.
  std::string bytes =
      "CHIPNAM Pr\xC3\xBC"
      "fling\r\n";
  while (bytes.size() < 100 * 1024) bytes += "; Kommentar ohne Umlaut\r\n";
  bytes +=
      "HEX     L\xFC"
      "fter.hex\r\n";
  ASSERT_TRUE(ReadConfigFile(Write("lang.cfp", bytes)));
  EXPECT_EQ(IniRec.Hex, "Lüfter.hex");
  EXPECT_EQ(IniRec.ChipNam, "PrÃ¼fling") << "the UTF-8 bytes read as Windows-1252 too";
}

TEST_F(EncodedFileTest, TheCatalogueIsReadInItsEncoding) {
  for (const std::string& bytes :
       {std::string("; Prüfchips\r\nPrüfchip Ä;123;08000000;0;0801FFFF;0;128;P\r\n"),
        std::string("; Pr\xFC"
                    "fchips\r\nPr\xFC"
                    "fchip \xC4;123;08000000;0;0801FFFF;0;128;P\r\n")}) {
    std::vector<std::string> lines;
    LoadTargets(Write("targets.cfi", bytes), lines);
    ASSERT_EQ(TargetCount, 1);
    EXPECT_EQ(TargetTable[0].Name, "Prüfchip Ä");
    EXPECT_EQ(lines, std::vector<std::string>{"Prüfchip Ä (128 K Flash ab $08000000) 128 P"});
  }
}

}  // namespace
}  // namespace morvane::testing
