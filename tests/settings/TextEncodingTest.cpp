// The settings and the catalogue as editors write them: UTF-8, or the Windows code page of older
// Windows programs; read into UTF-8 either way and written as UTF-8.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempDirFixture.h"
#include "image/ImageFormats.h"
#include "platform/AsciiText.h"
#include "platform/TextFile.h"
#include "settings/ConfigFileCheck.h"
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

// Each of the code page's 256 bytes back from its UTF-8; what the page lacks becomes '?'.
TEST(TextEncodingTest, EveryWindows1252ByteComesBackFromItsUtf8) {
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(static_cast<unsigned char>(Windows1252Of(Utf8FromWindows1252(byte) + "x")), b) << b;
  }
  const struct {
    const char* what;
    std::string text;
  } lacking[] = {
      {"a character beyond the code page", "\xE4\xB8\xAD"},
      {"four bytes", "\xF0\x9F\x94\xA7"},
      {"U+0080, which the code page puts elsewhere", "\xC2\x80"},
      {"a stray continuation byte", "\xA4"},
      {"a sequence cut off", "\xC3"},
      {"an overlong form", "\xC1\xBF"},
      {"nothing", ""},
  };
  for (const auto& c : lacking) EXPECT_EQ(Windows1252Of(c.text), '?') << c.what;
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

// All fields in one text, so that a mismatch shows every field.
std::string Describe(const TIniRec& r) {
  return "BAUD=" + std::to_string(r.Baud) + " COM=" + std::to_string(r.Com) +
         " RESET=" + std::to_string(r.Reset) + " BOOT=" + std::to_string(r.Boot) + " CHIPNAM=[" +
         r.ChipNam + "] FLASH=" + std::to_string(r.Flash) + " FLENG=" + std::to_string(r.FLeng) +
         " PAGES=" + std::to_string(r.Pages) +
         " PAGETYP=" + std::to_string(static_cast<unsigned char>(r.PageTyp)) +
         " APSTART=" + std::to_string(r.ApStart) + " UNLOCK=" + std::to_string(r.Unlock) +
         " LABER=" + std::to_string(r.Laber) + " INI=[" + r.Ini + "] HEX=[" + r.Hex + "]";
}

// The window reads its settings at the start and writes them at the end: whatever a file holds,
// what it reads the second time is what it read the first time. Each case also says what the
// first reading gives, so that a reader that drops the values alike cannot pass.
TEST_F(EncodedFileTest, ReadWrittenAndReadAgainGivesTheSameSettings) {
  const struct {
    const char* what;
    std::string bytes;
    std::string hex, ini, chipName;
    unsigned char pageType;
  } cases[] = {
      // Seven columns are characters: the ellipsis is the sixth, the value is empty.
      {"Windows-1252 in the seventh column", "HEX  \x85\r\n", "", "", "", 0},
      {"Windows-1252 after the seventh column", "HEX    \x85x\r\n", "\xE2\x80\xA6x", "", "", 0},
      {"UTF-8 within the seven columns", "INI \xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F.cfp\n", "",
       "\xC3\x9F.cfp", "", 0},
      {"Windows-1252 within the seven columns", "INI \xE4\xF6\xFC\xDF.cfp\n", "", "\xC3\x9F.cfp",
       "", 0},
      {"page type of Windows-1252", "PAGETYP \xB6\r\n", "", "", "", 0xB6},
      {"page type euro sign", "PAGETYP \x80\r\n", "", "", "", 0x80},
      {"page type the code page leaves undefined", "PAGETYP \x81\r\n", "", "", "", 0x81},
      {"page type in UTF-8", "PAGETYP \xC3\xA9\r\nCHIPNAM \xC3\xA9t\xC3\xA9\r\n", "", "",
       "\xC3\xA9t\xC3\xA9", 0xE9},
      {"page type the code page lacks", "PAGETYP \xE4\xB8\xAD\r\n", "", "", "", '?'},
      {"page type NUL", std::string("PAGETYP \0\r\n", 11), "", "", "", 0},
      {"control bytes in a value", "CHIPNAM a\x01\x7F b\r\n", "", "", "a\x01\x7F b", 0},
      {"byte order mark and Windows-1252",
       "\xEF\xBB\xBF"
       "CHIPNAM Pr\xFC"
       "fling\r\nPAGETYP \xDF\r\n",
       "", "",
       "Pr\xC3\xBC"
       "fling",
       0xDF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClearIniRec();
    ASSERT_TRUE(ReadConfigFile(Write("erst.cfp", c.bytes)));
    const TIniRec first = IniRec;
    EXPECT_EQ(first.Hex, c.hex);
    EXPECT_EQ(first.Ini, c.ini);
    EXPECT_EQ(first.ChipNam, c.chipName);
    EXPECT_EQ(static_cast<unsigned char>(first.PageTyp), c.pageType);
    const std::string path = PathFor("wieder.cfp");
    ASSERT_TRUE(WriteConfigFile(path));
    EXPECT_TRUE(IsValidUtf8(ReadAll(path))) << ReadAll(path);
    ClearIniRec();
    ASSERT_TRUE(ReadConfigFile(path));
    EXPECT_EQ(Describe(IniRec), Describe(first));
  }
}

// An editor on Windows put its byte order mark in front of a file of the code page: the first
// key is read like every other.
TEST_F(EncodedFileTest, AByteOrderMarkBeforeWindows1252LosesNoKey) {
  const std::string bytes =
      "\xEF\xBB\xBF"
      "BAUD    57600\r\nCOM     3\r\nRESET   2\r\nBOOT    1\r\nAPSTART 1\r\nUNLOCK  2\r\n"
      "CHIPNAM Pr\xFC"
      "fling \x80\r\nFLASH   134217728\r\nFLENG   524288\r\nPAGES   256\r\nPAGETYP S\r\n"
      "INI     C:\\Pr\xFC"
      "fstand\\a.cfp\r\nHEX     C:\\Pr\xFC"
      "fstand\\L\xFC"
      "fter.hex\r\nLABER   19200\r\n";
  const std::string path = Write("bom.cfp", bytes);
  ClearIniRec();
  ASSERT_TRUE(ReadConfigFile(path));
  TIniRec expected;
  expected.Baud = 57600;
  expected.Com = 3;
  expected.Reset = 2;
  expected.Boot = 1;
  expected.ApStart = 1;
  expected.Unlock = 2;
  expected.ChipNam = "Prüfling €";
  expected.Flash = 0x08000000;
  expected.FLeng = 0x80000;
  expected.Pages = 256;
  expected.PageTyp = 'S';
  expected.Ini = "C:\\Prüfstand\\a.cfp";
  expected.Hex = "C:\\Prüfstand\\Lüfter.hex";
  expected.Laber = 19200;
  EXPECT_EQ(Describe(IniRec), Describe(expected));
  // The check that the window asks first takes it for settings too.
  EXPECT_TRUE(IsConfigurationFile(path));
}

// The check drops the mark as the reader does, whatever follows it, and never takes a file of an
// image format for settings, whatever it holds.
TEST_F(EncodedFileTest, TheCheckKnowsTheMarkAndEveryImageExtension) {
  const struct {
    const char* name;
    std::string bytes;
    bool settings;
  } cases[] = {
      {"mark.cfp",
       "\xEF\xBB\xBF"
       "BAUD    1\r\n",
       true},
      {"mark1252.cfp",
       "\xEF\xBB\xBF"
       "CHIPNAM \xE4\r\n",
       true},
      {"markonly.cfp", "\xEF\xBB\xBF", false},
      {"twomarks.cfp",
       "\xEF\xBB\xBF\xEF\xBB\xBF"
       "BAUD    1\r\n",
       false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsConfigurationFile(Write(c.name, c.bytes)), c.settings) << c.name;
  for (const TImageFormatEntry& format : ImageFormats)
    for (std::string_view extension : format.Extensions) {
      if (extension.empty()) continue;
      for (const std::string& name :
           {"fw" + std::string(extension), "FW" + AsciiUpper(extension)}) {
        EXPECT_FALSE(IsConfigurationFile(Write(name, "BAUD    1\r\n"))) << name;
      }
    }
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
