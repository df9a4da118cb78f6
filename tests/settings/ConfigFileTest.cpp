#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "TempDirFixture.h"
#include "platform/InOutError.h"
#include "settings/Settings.h"

namespace morvane::testing {
namespace {

// All fields in one text, so that a mismatch shows every field and a stray write is caught.
std::string Describe(const TIniRec& r) {
  return "BAUD=" + std::to_string(r.Baud) + " COM=" + std::to_string(r.Com) +
         " RESET=" + std::to_string(r.Reset) + " BOOT=" + std::to_string(r.Boot) + " CHIPNAM=[" +
         r.ChipNam + "] FLASH=" + std::to_string(r.Flash) + " FLENG=" + std::to_string(r.FLeng) +
         " PAGES=" + std::to_string(r.Pages) +
         " PAGETYP=" + std::to_string(static_cast<unsigned char>(r.PageTyp)) +
         " APSTART=" + std::to_string(r.ApStart) + " UNLOCK=" + std::to_string(r.Unlock) +
         " LABER=" + std::to_string(r.Laber) + " INI=[" + r.Ini + "] HEX=[" + r.Hex + "]";
}

TIniRec Sample() {
  TIniRec r;
  r.Baud = 115200;
  r.Com = 7;
  r.Reset = 2;
  r.Boot = 3;
  r.ChipNam = "STM32F103 (Test) ä";
  r.Flash = 0x08000000;
  r.FLeng = 0x20000;
  r.Pages = 128;
  r.PageTyp = 'S';
  r.ApStart = 1;
  r.Unlock = 3;
  r.Laber = 19200;
  r.Ini = "C:\\Projekte\\mein Board.cfp";
  r.Hex = "/home/user/fw v2.hex";
  return r;
}

const char* const kDefaultFile =
    "BAUD    28800\r\n"
    "COM     1\r\n"
    "RESET   1\r\n"
    "BOOT    4\r\n"
    "APSTART 0\r\n"
    "UNLOCK  0\r\n"
    "CHIPNAM STM32F???\r\n"
    "FLASH   134217728\r\n"
    "FLENG   262144\r\n"
    "PAGES   1\r\n"
    "PAGETYP P\r\n"
    "INI     \r\n"
    "HEX     \r\n"
    "LABER   9600\r\n";

TEST(DigitsToIntTest, CollectsEveryDigitAsOneDecimalNumber) {
  const std::string ninesRun(100000, '9');
  const std::string zerosThenSeven = std::string(5000, '0') + "7";
  struct Case {
    std::string text;
    int32_t value;
  } cases[] = {
      {"", 0},
      {"BAUD    ", 0},
      {"BAUD    115200", 115200},
      {"FLASH   $08000000", 8000000},
      {"COM     -3", 3},
      {"1a2b3", 123},
      {"12 34 // 5", 12345},
      {"2147483647", 2147483647},
      {"2147483648", 0},
      {"4294967295", 0},
      {"99999999999999999999", 0},
      {ninesRun, 0},
      {zerosThenSeven, 7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DigitsToInt(c.text), c.value) << c.text.substr(0, 40);
  }
}

TEST(ValueCharTest, FirstNonBlankAfterFirstWord) {
  struct Case {
    std::string line;
    char value;
  } cases[] = {
      {"PAGETYP S", 'S'},
      {"PAGETYP     P  ", 'P'},
      {"PAGETYP ", ' '},
      {"PAGETYP    ", ' '},
      {"", ' '},
      {"X", 'X'},
      {"  S", 'S'},
      // The walk stops one short of the end, so a single word yields its last character.
      {"AB", 'B'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ValueChar(c.line), c.value) << "[" << c.line << "]";
  }
}

class ConfigFileTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    IniRec = Sample();
  }
};

TEST_F(ConfigFileTest, DefaultsAreWrittenByteForByte) {
  ApplyDefaults();
  const std::string path = PathFor("default.cfp");
  ASSERT_TRUE(WriteConfigFile(path));
  EXPECT_EQ(ReadAll(path), kDefaultFile);
}

TEST_F(ConfigFileTest, ValuesAreWrittenInTheirOwnForm) {
  IniRec.Flash = 0xFFFFFFFF;
  IniRec.FLeng = 0x80000000;
  IniRec.Baud = -5;
  IniRec.Pages = INT32_MIN;
  IniRec.PageTyp = '\0';
  IniRec.ChipNam = "  eingerückt  ";
  IniRec.Ini.clear();
  const std::string path = PathFor("werte.cfp");
  ASSERT_TRUE(WriteConfigFile(path));
  const std::string expected = std::string(
                                   "BAUD    -5\r\n"
                                   "COM     7\r\n"
                                   "RESET   2\r\n"
                                   "BOOT    3\r\n"
                                   "APSTART 1\r\n"
                                   "UNLOCK  3\r\n"
                                   "CHIPNAM   eingerückt  \r\n"
                                   "FLASH   4294967295\r\n"
                                   "FLENG   2147483648\r\n"
                                   "PAGES   -2147483648\r\n"
                                   "PAGETYP ") +
                               '\0' +
                               "\r\n"
                               "INI     \r\n"
                               "HEX     /home/user/fw v2.hex\r\n"
                               "LABER   19200\r\n";
  EXPECT_EQ(ReadAll(path), expected);
}

TEST_F(ConfigFileTest, WriteReplacesALongerFile) {
  const std::string path = Write("alt.cfp", std::string(5000, 'x'));
  ApplyDefaults();
  ASSERT_TRUE(WriteConfigFile(path));
  EXPECT_EQ(ReadAll(path), kDefaultFile);
}

TEST_F(ConfigFileTest, RoundTripKeepsTheRecord) {
  const std::string path = PathFor("Einstellungen äöü.cfp");
  ASSERT_TRUE(WriteConfigFile(path));
  ClearIniRec();
  ASSERT_TRUE(ReadConfigFile(path));
  EXPECT_EQ(Describe(IniRec), Describe(Sample()));
}

TEST_F(ConfigFileTest, RoundTripLosesWhatTheNumberAndTextRulesCannotCarry) {
  IniRec.Flash = 0x80000000;
  IniRec.FLeng = 0xFFFFFFFF;
  IniRec.Com = -3;
  IniRec.Laber = INT32_MIN;
  IniRec.Hex = "   C:\\fw.hex ";
  const std::string path = PathFor("verlust.cfp");
  ASSERT_TRUE(WriteConfigFile(path));
  ASSERT_TRUE(ReadConfigFile(path));
  TIniRec expected = Sample();
  expected.Flash = 0;
  expected.FLeng = 0;
  expected.Com = 3;
  expected.Laber = 0;  // 2147483648 does not fit
  expected.Hex = "C:\\fw.hex ";
  EXPECT_EQ(Describe(IniRec), Describe(expected));
}

TEST_F(ConfigFileTest, ReadAppliesTheLineRules) {
  struct Case {
    const char* name;
    std::string content;
    TIniRec expected;  // starting from a cleared record
  };
  auto with = [](auto change) {
    TIniRec r;
    change(r);
    return r;
  };
  const Case cases[] = {
      {"only BAUD", "BAUD    57600\r\n", with([](TIniRec& r) { r.Baud = 57600; })},
      {"single blank after key", "BAUD 115200", with([](TIniRec& r) { r.Baud = 115200; })},
      {"lower case key", "baud 115200\r\n", {}},
      {"indented key", "  BAUD 115200\r\n", {}},
      {"equals sign", "BAUD=115200\r\n", {}},
      {"key without blank", "BAUDRATE 9600\r\nPAGETYP\r\nHEX\r\n", {}},
      {"dollar hex is decimal", "FLASH   $08000000\n", with([](TIniRec& r) { r.Flash = 8000000; })},
      {"sign is lost", "COM     -3\n", with([](TIniRec& r) { r.Com = 3; })},
      {"too big reads 0", "FLASH   4294967295\nFLENG   65536\n",
       with([](TIniRec& r) { r.FLeng = 65536; })},
      {"digits behind the value count", "PAGES   12 ; 34 Seiten\n",
       with([](TIniRec& r) { r.Pages = 1234; })},
      {"chip name keeps trailing blanks", "CHIPNAM   Name  \r\n",
       with([](TIniRec& r) { r.ChipNam = "Name  "; })},
      {"page type S", "PAGETYP S\r\n", with([](TIniRec& r) { r.PageTyp = 'S'; })},
      {"bare page type key", "PAGETYP \r\n", with([](TIniRec& r) { r.PageTyp = ' '; })},
      {"second line wins", "COM     1\r\nCOM     2\r\n", with([](TIniRec& r) { r.Com = 2; })},
      {"text starts after column seven", "INI abcdef.cfp\r\nHEX x\r\n",
       with([](TIniRec& r) { r.Ini = "def.cfp"; })},
      {"CR, LF and CR LF endings", "BAUD 1\rCOM 2\nRESET 3\r\nBOOT 4\r\rAPSTART 5\n\nUNLOCK 6",
       with([](TIniRec& r) {
         r.Baud = 1;
         r.Com = 2;
         r.Reset = 3;
         r.Boot = 4;
         r.ApStart = 5;
         r.Unlock = 6;
       })},
      {"any order, unknown lines skipped",
       "; Kommentar\r\nLABER   4800\r\nUNBEKANNT 5\r\nHEX     a.s19\r\nBOOT    2\r\n",
       with([](TIniRec& r) {
         r.Laber = 4800;
         r.Hex = "a.s19";
         r.Boot = 2;
       })},
  };
  for (const auto& c : cases) {
    IniRec = Sample();
    const std::string path = Write("lesen.cfp", c.content);
    EXPECT_TRUE(ReadConfigFile(path)) << c.name;
    EXPECT_EQ(Describe(IniRec), Describe(c.expected)) << c.name;
  }
}

TEST_F(ConfigFileTest, NamesThatCannotBeReadLeaveTheRecord) {
  for (const std::string& name : {std::string(), PathFor("fehlt.cfp"), DirName()}) {
    EXPECT_FALSE(ReadConfigFile(name)) << name;
    EXPECT_EQ(Describe(IniRec), Describe(Sample())) << name;
  }
}

TEST_F(ConfigFileTest, EmptyNameWritesNothing) {
  EXPECT_FALSE(WriteConfigFile(""));
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(ConfigFileTest, UnwritablePathThrowsNamingTheFile) {
  for (const std::string& name : {PathFor("kein Ordner/neu.cfp"), DirName()}) {
    try {
      WriteConfigFile(name);
      ADD_FAILURE() << "no error for " << name;
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.FileName(), name);
      EXPECT_FALSE(e.Reason().empty());
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  }
}

TEST_F(ConfigFileTest, MalformedContentNeverFails) {
  std::mt19937 random(4711);
  std::string garbage(200000, '\0');
  for (char& c : garbage) c = static_cast<char>(random());
  // Keys among the noise, so that the value rules run on hostile lines as well.
  garbage += "\nBAUD " + std::string(300000, '9') + "\nCHIPNAM " + std::string(100000, '\0') +
             "\nPAGETYP\nINI \nCOM " + std::string(1000000, ' ') + "\n";
  const std::string path = Write("muell.cfp", garbage);
  ASSERT_TRUE(ReadConfigFile(path));
  EXPECT_EQ(IniRec.Baud, 0);
  EXPECT_EQ(IniRec.ChipNam, std::string(100000, '\0'));
  EXPECT_EQ(IniRec.Com, 0);
  EXPECT_EQ(IniRec.PageTyp, '\0');  // "PAGETYP" without its blank is no key
}

}  // namespace
}  // namespace morvane::testing
