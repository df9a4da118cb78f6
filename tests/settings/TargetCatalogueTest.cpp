#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TempDirFixture.h"
#include "platform/InOutError.h"
#include "settings/FlashLayout.h"
#include "settings/Settings.h"
#include "settings/Targets.h"

namespace morvane::testing {
namespace {

std::string Describe(const TTargetRec& t) {
  std::ostringstream s;
  s << std::hex << std::uppercase << "[" << t.Name << "] id=" << t.ChipId
    << " start=" << t.FlashStart << " aux1=" << t.Aux1 << " end=" << t.FlashEnd
    << " aux2=" << t.Aux2 << std::dec << " pages=" << t.PageCount
    << " type=" << static_cast<int>(static_cast<unsigned char>(t.PageType));
  return s.str();
}

TTargetRec Entry(std::string name, uint32_t id, uint32_t start, uint32_t aux1, uint32_t end,
                 uint32_t aux2, int32_t pages, char type) {
  TTargetRec t;
  t.Name = std::move(name);
  t.ChipId = id;
  t.FlashStart = start;
  t.Aux1 = aux1;
  t.FlashEnd = end;
  t.Aux2 = aux2;
  t.PageCount = pages;
  t.PageType = type;
  return t;
}

class TargetCatalogueTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ClearIniRec();
  }

  // Loads content as targets.cfi; the chip list starts with a line of the caller's own.
  void Load(const std::string& content) {
    chipList_ = {"vorher"};
    LoadTargets(Write("targets.cfi", content), chipList_);
    ASSERT_EQ(chipList_.size(), static_cast<size_t>(TargetCount) + 1);
    EXPECT_EQ(chipList_.front(), "vorher");
  }

  std::vector<std::string> chipList_;
};

TEST_F(TargetCatalogueTest, FieldsFollowTheFieldRules) {
  const std::string longZeros(100000, '0');
  struct Case {
    std::string line;
    TTargetRec expected;
  } cases[] = {
      {"Demo F1;123;08000000;0;0801FFFF;0;128;P",
       Entry("Demo F1", 0x123, 0x08000000, 0, 0x0801FFFF, 0, 128, 'P')},
      {"Demo F1;123;0x08000000;0;0801FFFF;0;128;P", Entry("Demo F1", 0x123, 0, 0, 0, 0, 0, '?')},
      {"A;$410;08000000;0;0801FFFF;0;128;P", Entry("A", 0, 0, 0, 0, 0, 0, '?')},
      {"Chip (neu) [x] ;1;2;3;4;5;6;S", Entry("Chip (neu) [x] ", 1, 2, 3, 4, 5, 6, 'S')},
      {"A; 4 1 0 ;0800 0000;-1-;0801-FFFF; ;  64  P",
       Entry("A", 0x410, 0x08000000, 1, 0x0801FFFF, 0, 64, 'P')},
      {"A;abcDEF;ffffffff;0;0;0;0;P ", Entry("A", 0xABCDEF, 0xFFFFFFFF, 0, 0, 0, 0, 'P')},
      {"A;123456789;1;0;0;0;0;P", Entry("A", 0, 1, 0, 0, 0, 0, 'P')},
      {"A;" + longZeros + "410;1;0;0;0;" + longZeros + "7;S",
       Entry("A", 0x410, 1, 0, 0, 0, 7, 'S')},
      {"A;" + std::string(100000, 'F') + ";1;0;0;0;" + std::string(100000, '9') + ";S",
       Entry("A", 0, 1, 0, 0, 0, 0, 'S')},
      {"A;1;1;0;0;0;4294967295;S", Entry("A", 1, 1, 0, 0, 0, -1, 'S')},
      {"A;1;1;0;0;0;4294967296;S", Entry("A", 1, 1, 0, 0, 0, 0, 'S')},
      {"A;1;1;0;0;0;128 ;P", Entry("A", 1, 1, 0, 0, 0, 128, '?')},
      {"A;1;1;0;0;0;128;p", Entry("A", 1, 1, 0, 0, 0, 128, '?')},
      {"A;1;1;0;0;0;128;s", Entry("A", 1, 1, 0, 0, 0, 128, '?')},
      {"A;1;1;0;0;0;128", Entry("A", 1, 1, 0, 0, 0, 128, '?')},
      {"A;410", Entry("A", 0x410, 0, 0, 0, 0, 0, '?')},
      {"A;;", Entry("A", 0, 0, 0, 0, 0, 0, '?')},
      {";kein Name", {}},  // a comment, see below
  };
  for (const auto& c : cases) {
    Load(c.line + "\r\n");
    if (c.line[0] == ';') {
      EXPECT_EQ(TargetCount, 0);
      continue;
    }
    ASSERT_EQ(TargetCount, 1) << c.line.substr(0, 60);
    EXPECT_EQ(Describe(TargetTable[0]), Describe(c.expected)) << c.line.substr(0, 60);
  }
}

TEST_F(TargetCatalogueTest, OnlyEntryLinesAreStored) {
  Load(
      "; Kommentar\r\n"
      "\r\n"
      "Erster;410;08000000;0;0801FFFF;0;128;P\n"
      "ohne Semikolon\r"
      "nur am Ende;\r\n"
      ";Kommentar;mit;Feldern\n"
      "Zweiter;414;08000000;0;0807FFFF;0;256;P\r"
      "\n"
      "; Kommentar als letzte Zeile");
  ASSERT_EQ(TargetCount, 2);
  EXPECT_EQ(TargetTable[0].Name, "Erster");
  EXPECT_EQ(TargetTable[1].Name, "Zweiter");
  EXPECT_EQ(chipList_, (std::vector<std::string>{
                           "vorher",
                           "Erster (128 K Flash ab $08000000) 128 P",
                           "Zweiter (512 K Flash ab $08000000) 256 P",
                       }));
}

TEST_F(TargetCatalogueTest, CommentsOnlyGiveAnEmptyTable) {
  Load("; eins\n;zwei;410;\n");
  EXPECT_EQ(TargetCount, 0);
  EXPECT_EQ(FindTargetById(0), -1);
  EXPECT_EQ(FindTargetById(0x410), -1);
}

TEST_F(TargetCatalogueTest, LoadingAgainResetsTheTable) {
  Load("A;1;0;0;3FF;0;1;P\nB;2;0;0;3FF;0;1;P\nC;3;0;0;3FF;0;1;P\n");
  ASSERT_EQ(TargetCount, 3);
  Load("D;4;0;0;3FF;0;1;P\n");
  ASSERT_EQ(TargetCount, 1);
  EXPECT_EQ(Describe(TargetTable[1]), Describe(TTargetRec{}));
  EXPECT_EQ(Describe(TargetTable[2]), Describe(TTargetRec{}));
  EXPECT_EQ(FindTargetById(2), -1);
}

TEST_F(TargetCatalogueTest, MissingFileGivesAnEmptyTable) {
  Load("A;1;0;0;3FF;0;1;P\n");
  std::vector<std::string> list;
  LoadTargets(PathFor("fehlt.cfi"), list);
  EXPECT_EQ(TargetCount, 0);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(TargetTable[0].Name, "");
}

TEST_F(TargetCatalogueTest, UnreadableFileThrowsNamingIt) {
  std::vector<std::string> list;
  const std::string name = DirName();
  try {
    LoadTargets(name, list);
    ADD_FAILURE() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.FileName(), name);
  }
}

TEST(TargetDisplayLineTest, SizeInKibStartInHex) {
  struct Case {
    TTargetRec t;
    std::string line;
  } cases[] = {
      {Entry("Demo F1", 0x123, 0x08000000, 0, 0x0801FFFF, 0, 128, 'P'),
       "Demo F1 (128 K Flash ab $08000000) 128 P"},
      {Entry("F4", 0x413, 0x08000000, 0, 0x0803FFFF, 0, 6, 'S'),
       "F4 (256 K Flash ab $08000000) 6 S"},
      {Entry("klein", 0, 0x0800abcd, 0, 0x0800ABCD + 2047, 0, 0, '?'),
       "klein (2 K Flash ab $0800ABCD) 0 ?"},
      {Entry("", 0, 0, 0, 0, 0, 0, '?'), " (0 K Flash ab $00000000) 0 ?"},
      // Length 2^32 wraps to 0 in unsigned 32-bit arithmetic.
      {Entry("voll", 0, 0, 0, 0xFFFFFFFF, 0, -1, 'P'), "voll (0 K Flash ab $00000000) -1 P"},
      {Entry("rueckwaerts", 0, 0x08000000, 0, 0x07FFFFFF, 0, 1, 'P'),
       "rueckwaerts (0 K Flash ab $08000000) 1 P"},
  };
  for (const auto& c : cases) EXPECT_EQ(TargetDisplayLine(c.t), c.line);
}

TEST_F(TargetCatalogueTest, ApplyAndFindById) {
  Load(
      "Alt;410;08000000;0;0803FFFF;0;128;P\n"
      "Neu;413;08000000;0;080FFFFF;0;12;S\n"
      "Doppelt;410;08000000;0;0800FFFF;0;64;P\n");
  EXPECT_EQ(FindTargetById(0x410), 0);
  EXPECT_EQ(FindTargetById(0x413), 1);
  EXPECT_EQ(FindTargetById(0x999), -1);

  IniRec.Baud = 9600;
  ApplyTarget(0);
  EXPECT_EQ(IniRec.ChipNam, "Alt");
  EXPECT_EQ(IniRec.Flash, 0x08000000u);
  EXPECT_EQ(IniRec.FLeng, 0x40000u);
  EXPECT_EQ(IniRec.Pages, 128);
  EXPECT_EQ(IniRec.PageTyp, 'P');
  EXPECT_EQ(IniRec.Baud, 9600);

  ApplyTarget(1);
  EXPECT_EQ(IniRec.ChipNam, "Neu");
  EXPECT_EQ(IniRec.FLeng, 0x100000u);
  EXPECT_EQ(IniRec.PageTyp, 'S');

  for (int index : {-1, 3, MaxTargets, 100000}) {
    ApplyTarget(index);
    EXPECT_EQ(IniRec.ChipNam, "Neu") << index;
    EXPECT_EQ(IniRec.Pages, 12) << index;
  }
}

TEST_F(TargetCatalogueTest, LinesBeyondTheTableAreIgnored) {
  std::string content;
  for (int i = 0; i < 5000; ++i) {
    content += "Chip " + std::to_string(i) + ";" + std::to_string(i) + ";0;0;3FF;0;1;P\n";
  }
  Load(content);
  ASSERT_EQ(TargetCount, MaxTargets);
  EXPECT_EQ(TargetTable[MaxTargets - 1].Name, "Chip 255");
  EXPECT_EQ(chipList_.back(), "Chip 255 (1 K Flash ab $00000000) 1 P");
  EXPECT_EQ(FindTargetById(0x300), -1);
}

TEST_F(TargetCatalogueTest, BinaryGarbageNeverBreaksTheTable) {
  std::mt19937 random(815);
  for (int round = 0; round < 20; ++round) {
    std::string garbage(50000, '\0');
    // Mostly separators, digits and line breaks, so that many lines become entries.
    std::string alphabet = ";;;;;0123456789abcdefABCDEF- \r\nSPx$";
    alphabet += '\0';
    for (char& c : garbage) {
      c = random() % 4 == 0 ? static_cast<char>(random()) : alphabet[random() % alphabet.size()];
    }
    Load(garbage);
    ASSERT_LE(TargetCount, MaxTargets);
    for (int i = 0; i < TargetCount; ++i) {
      const char type = TargetTable[static_cast<size_t>(i)].PageType;
      ASSERT_TRUE(type == 'P' || type == 'S' || type == '?') << i;
    }
  }
}

// The shipped catalogue, checked against an independent reading of its well-formed lines.
class ShippedCatalogueTest : public ::testing::Test {
 protected:
  static std::string FileName() { return std::string(MORVANE_SOURCE_DIR) + "/data/targets.cfi"; }

  void SetUp() override {
    std::ifstream in(FileName(), std::ios::binary);
    ASSERT_TRUE(in) << FileName();
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == ';') continue;
      lines_.push_back(line);
    }
    LoadTargets(FileName(), chipList_);
  }

  static std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream s(line);
    while (std::getline(s, field, ';')) fields.push_back(field);
    return fields;
  }

  std::vector<std::string> lines_;
  std::vector<std::string> chipList_;
};

TEST_F(ShippedCatalogueTest, EveryLineReadsBackAsWritten) {
  ASSERT_FALSE(lines_.empty());
  ASSERT_LE(lines_.size(), static_cast<size_t>(MaxTargets));
  ASSERT_EQ(TargetCount, static_cast<int>(lines_.size()));
  ASSERT_EQ(chipList_.size(), lines_.size());
  for (size_t i = 0; i < lines_.size(); ++i) {
    const auto f = Split(lines_[i]);
    ASSERT_EQ(f.size(), 8u) << lines_[i];
    const TTargetRec expected = Entry(f[0], static_cast<uint32_t>(std::stoul(f[1], nullptr, 16)),
                                      static_cast<uint32_t>(std::stoul(f[2], nullptr, 16)),
                                      static_cast<uint32_t>(std::stoul(f[3], nullptr, 16)),
                                      static_cast<uint32_t>(std::stoul(f[4], nullptr, 16)),
                                      static_cast<uint32_t>(std::stoul(f[5], nullptr, 16)),
                                      std::stoi(f[6]), f[7].size() == 1 ? f[7][0] : '!');
    const TTargetRec& t = TargetTable[i];
    EXPECT_EQ(Describe(t), Describe(expected)) << lines_[i];
    EXPECT_TRUE(t.PageType == 'P' || t.PageType == 'S') << lines_[i];
    EXPECT_GT(t.FlashEnd, t.FlashStart) << lines_[i];
    EXPECT_GT(t.PageCount, 0) << lines_[i];
    const uint32_t size = t.FlashEnd - t.FlashStart + 1;
    EXPECT_EQ(size % 1024, 0u) << lines_[i];
    if (t.PageType == 'P') {
      // Uniform pages: the flash divides into them, and a page is a power of two of 128 bytes
      // or more.
      const uint32_t page = size / static_cast<uint32_t>(t.PageCount);
      EXPECT_EQ(page * static_cast<uint32_t>(t.PageCount), size) << lines_[i];
      EXPECT_TRUE(page >= 128 && (page & (page - 1)) == 0) << lines_[i];
    }
    EXPECT_EQ(chipList_[i], TargetDisplayLine(t));
  }
}

TEST_F(ShippedCatalogueTest, ALineOfTheSameIdFollowsItsFirstWithLessFlash) {
  std::map<uint32_t, int> first;
  std::map<std::string, int> names;
  for (int i = 0; i < TargetCount; ++i) {
    const TTargetRec& t = TargetTable[static_cast<size_t>(i)];
    EXPECT_EQ(names[t.Name]++, 0) << "name twice: " << t.Name;
    auto [it, isNew] = first.emplace(t.ChipId, i);
    if (isNew) continue;
    // Identification picks the first line of an ID, so the others must sit right behind it and
    // describe smaller members of the same line.
    EXPECT_EQ(TargetTable[static_cast<size_t>(i - 1)].ChipId, t.ChipId) << t.Name;
    const TTargetRec& head = TargetTable[static_cast<size_t>(it->second)];
    EXPECT_LT(t.FlashEnd - t.FlashStart, head.FlashEnd - head.FlashStart) << t.Name;
  }
}

// Every line describes its erase units, so that the command line can erase only what an image uses.
TEST_F(ShippedCatalogueTest, EveryLineGivesItsPagesOrSectors) {
  for (int i = 0; i < TargetCount; ++i) {
    const TTargetRec& t = TargetTable[static_cast<size_t>(i)];
    const uint32_t size = t.FlashEnd - t.FlashStart + 1;
    const auto units = FlashLayout(size, t.PageCount, t.PageType, t.ChipId);
    ASSERT_EQ(units.size(), static_cast<size_t>(t.PageCount)) << t.Name;
    EXPECT_EQ(units.back().Offset + units.back().Size, size) << t.Name;
  }
}

TEST_F(ShippedCatalogueTest, WellKnownIdsResolve) {
  struct Case {
    uint32_t id;
    const char* nameHas;
    uint32_t flashLength;
    char type;
  } cases[] = {
      {0x410, "F10x Medium-density", 0x20000, 'P'},
      {0x414, "F10x High-density", 0x80000, 'P'},
      {0x413, "F405/F407", 0x100000, 'S'},
      {0x419, "F42x/F43x", 0x200000, 'S'},
      {0x440, "F05x", 0x10000, 'P'},
      {0x450, "H74x", 0x200000, 'S'},
      {0x443, "C011", 0x8000, 'P'},
      {0x453, "C031", 0x8000, 'P'},
      {0x470, "L4Rx", 0x200000, 'P'},
      {0x472, "L552", 0x80000, 'P'},
      {0x482, "U575", 0x200000, 'P'},
      {0x484, "H56x", 0x200000, 'S'},
      {0x497, "WL5x", 0x40000, 'P'},
  };
  for (const auto& c : cases) {
    const int i = FindTargetById(c.id);
    ASSERT_GE(i, 0) << std::hex << c.id;
    ClearIniRec();
    ApplyTarget(i);
    EXPECT_NE(IniRec.ChipNam.find(c.nameHas), std::string::npos) << IniRec.ChipNam;
    EXPECT_EQ(IniRec.Flash, 0x08000000u) << IniRec.ChipNam;
    EXPECT_EQ(IniRec.FLeng, c.flashLength) << IniRec.ChipNam;
    EXPECT_EQ(IniRec.PageTyp, c.type) << IniRec.ChipNam;
  }
}

}  // namespace
}  // namespace morvane::testing
