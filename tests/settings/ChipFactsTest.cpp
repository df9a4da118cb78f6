#include "settings/ChipFacts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "settings/Targets.h"

namespace morvane {
namespace {

std::string ShippedCatalogue() {
  return std::string(MORVANE_SOURCE_DIR) + "/data/targets.cfi";
}

class ChipFactsTest : public ::testing::Test {
 protected:
  void SetUp() override { LoadTargets(ShippedCatalogue(), chipList_); }
  std::vector<std::string> chipList_;
};

// Detection looks up every detected ID: a line of the catalogue without a row would go without
// its flash size and unique ID unnoticed.
TEST_F(ChipFactsTest, EveryLineOfTheCatalogueHasItsRow) {
  ASSERT_GT(TargetCount, 0);
  for (int i = 0; i < TargetCount; ++i) {
    const TTargetRec& t = TargetTable[static_cast<size_t>(i)];
    EXPECT_NE(FindChipFacts(t.ChipId), nullptr) << t.Name;
  }
  EXPECT_EQ(FindChipFacts(0x999), nullptr);
}

TEST_F(ChipFactsTest, EachRowOnceNamingItsDocumentsWithAnAlignmentOfTableSeven) {
  std::set<uint32_t> seen;
  for (const TChipFacts& f : ChipFactsTable()) {
    EXPECT_TRUE(seen.insert(f.ProductId).second) << std::hex << f.ProductId;
    const std::string source = f.Source;
    EXPECT_NE(source.find("AN2606 Table 7"), std::string::npos) << std::hex << f.ProductId;
    EXPECT_EQ(source.rfind("RM0", 0), 0u) << std::hex << f.ProductId;
    EXPECT_TRUE(f.WriteAlignment == 4 || f.WriteAlignment == 8 || f.WriteAlignment == 16)
        << std::hex << f.ProductId;
    // A bank 2 numbered apart belongs to a dual-bank line.
    EXPECT_TRUE(f.Bank2FirstNumber == 0 || f.DualBank) << std::hex << f.ProductId;
    // The two registers are read as two blocks; the unique ID's twelve bytes do not hold the
    // size's two.
    if (f.FlashSizeAddress != 0 && f.UidAddress != 0) {
      const bool apart =
          f.FlashSizeAddress + 2 <= f.UidAddress || f.UidAddress + 12 <= f.FlashSizeAddress;
      EXPECT_TRUE(apart) << std::hex << f.ProductId;
    }
  }
}

// The registers lie outside the flash of every line of their ID, so a read of them never reads
// the flash instead.
TEST_F(ChipFactsTest, RegistersLieOutsideTheFlash) {
  for (int i = 0; i < TargetCount; ++i) {
    const TTargetRec& t = TargetTable[static_cast<size_t>(i)];
    const TChipFacts* f = FindChipFacts(t.ChipId);
    ASSERT_NE(f, nullptr) << t.Name;
    for (uint32_t address : {f->FlashSizeAddress, f->UidAddress}) {
      if (address == 0) continue;
      EXPECT_TRUE(address < t.FlashStart || address > t.FlashEnd)
          << t.Name << std::hex << " " << address;
    }
  }
}

struct SizeCase {
  const char* name;
  uint32_t productId;
  std::optional<uint32_t> flashKiB;
  const char* expected;  // the line's name; nullptr: none
};

void PrintTo(const SizeCase& c, std::ostream* os) {
  *os << c.name;
}

class LineBySizeTest : public ChipFactsTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(LineBySizeTest, TakesTheLineOfThatSizeElseTheFirstOfTheId) {
  const SizeCase& c = GetParam();
  const int k = FindTargetBySize(c.productId, c.flashKiB);
  if (!c.expected) {
    EXPECT_EQ(k, -1);
    return;
  }
  ASSERT_GE(k, 0);
  EXPECT_EQ(TargetTable[static_cast<size_t>(k)].Name, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineBySizeTest,
    ::testing::Values(SizeCase{"F103xC", 0x414, 256, "STM32F10x High-density (xC)"},
                      SizeCase{"F103xE", 0x414, 512, "STM32F10x High-density (xE)"},
                      SizeCase{"F103SizeUnread", 0x414, std::nullopt,
                               "STM32F10x High-density (xE)"},
                      SizeCase{"F103SizeOfNoLine", 0x414, 384, "STM32F10x High-density (xE)"},
                      SizeCase{"F103x8", 0x410, 64, "STM32F10x Medium-density (x8)"},
                      SizeCase{"F103xB", 0x410, 128, "STM32F10x Medium-density (xB)"},
                      SizeCase{"F411xC", 0x431, 256, "STM32F411xC"},
                      SizeCase{"F411xE", 0x431, 512, "STM32F411xC/E"},
                      SizeCase{"U375xE", 0x454, 512, "STM32U375/U385 (xE)"},
                      SizeCase{"OneLineOfItsId", 0x413, 1024, "STM32F405/F407, F415/F417"},
                      SizeCase{"OneLineOtherSize", 0x413, 512, "STM32F405/F407, F415/F417"},
                      SizeCase{"UnknownId", 0x999, 64, nullptr}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

TEST_F(ChipFactsTest, TargetsWithIdInCatalogueOrder) {
  const std::vector<int> f1 = TargetsWithId(0x414);
  ASSERT_EQ(f1.size(), 2u);
  EXPECT_EQ(f1[1], f1[0] + 1);
  EXPECT_EQ(TargetTable[static_cast<size_t>(f1[0])].Name, "STM32F10x High-density (xE)");
  EXPECT_TRUE(TargetsWithId(0x999).empty());
}

}  // namespace
}  // namespace morvane
