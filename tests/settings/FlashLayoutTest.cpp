#include "settings/FlashLayout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace morvane {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr uint32_t K = 1024;

std::vector<uint32_t> Sizes(const std::vector<TEraseUnit>& units) {
  std::vector<uint32_t> sizes;
  for (const TEraseUnit& u : units) sizes.push_back(u.Size / K);
  return sizes;
}

struct LayoutCase {
  const char* name;
  uint32_t flashLength;
  int32_t count;
  char type;
  uint32_t productId;
  std::vector<uint32_t> sizesKiB;  // empty: no layout
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.name;
}

class FlashLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(FlashLayoutTest, UnitsFollowEachOtherWithoutGaps) {
  const LayoutCase& c = GetParam();
  const std::vector<TEraseUnit> units = FlashLayout(c.flashLength, c.count, c.type, c.productId);
  EXPECT_THAT(Sizes(units), ElementsAreArray(c.sizesKiB));
  uint32_t offset = 0;
  for (const TEraseUnit& u : units) {
    EXPECT_EQ(u.Offset, offset);
    offset += u.Size;
  }
  if (!units.empty()) {
    EXPECT_EQ(offset, c.flashLength);
  }
}

std::vector<uint32_t> Repeat(std::vector<uint32_t> head, uint32_t size, int times) {
  head.insert(head.end(), static_cast<size_t>(times), size);
  return head;
}

const std::vector<uint32_t> kF4Bank = Repeat({16, 16, 16, 16, 64}, 128, 7);

std::vector<uint32_t> TwoF4Banks() {
  std::vector<uint32_t> both = kF4Bank;
  both.insert(both.end(), kF4Bank.begin(), kF4Bank.end());
  return both;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlashLayoutTest,
    ::testing::Values(
        LayoutCase{"F1Pages", 512 * K, 256, 'P', 0x414, Repeat({}, 2, 256)},
        LayoutCase{"PagesNeedNoKnownLine", 32 * K, 32, 'P', 0, Repeat({}, 1, 32)},
        LayoutCase{"F405Sectors", 1024 * K, 12, 'S', 0x413, kF4Bank},
        LayoutCase{"F401SixSectors", 256 * K, 6, 'S', 0x423, {16, 16, 16, 16, 64, 128}},
        LayoutCase{"F410FiveSectors", 128 * K, 5, 'S', 0x458, {16, 16, 16, 16, 64}},
        LayoutCase{"F42xTwoBanks", 2048 * K, 24, 'S', 0x419, TwoF4Banks()},
        LayoutCase{"F413OneLongBank", 1536 * K, 16, 'S', 0x463,
                   Repeat({16, 16, 16, 16, 64}, 128, 11)},
        LayoutCase{
            "F74xDoubleSizes", 1024 * K, 8, 'S', 0x449, {32, 32, 32, 32, 128, 256, 256, 256}},
        // The same figures as F74x, but the sectors of H7 are all of one size.
        LayoutCase{"H72xUniformSectors", 1024 * K, 8, 'S', 0x483, Repeat({}, 128, 8)},
        LayoutCase{"H5UniformSectors", 2048 * K, 256, 'S', 0x484, Repeat({}, 8, 256)},
        LayoutCase{"SectorsOfAnUnknownLine", 1024 * K, 12, 'S', 0, {}},
        LayoutCase{"F4FiguresThatDoNotAddUp", 768 * K, 12, 'S', 0x413, {}},
        LayoutCase{"PagesThatDoNotDivide", 1000, 3, 'P', 0x414, {}},
        LayoutCase{"NoUnits", 1024 * K, 0, 'P', 0x414, {}},
        LayoutCase{"UnknownType", 1024 * K, 8, '?', 0x414, {}}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// How Extended Erase numbers the units of bank 2, per line, after the document named in the case.
struct BankCase {
  const char* name;
  const char* document;
  uint32_t productId;
  uint32_t flashLength;
  int32_t count;
  char type;
  uint32_t bank2First;  // the number of bank 2's first unit, at half the flash
  uint32_t bank2Last;   // the number of the flash's last unit
};

void PrintTo(const BankCase& c, std::ostream* os) {
  *os << c.name << " (" << c.document << ")";
}

class BankNumbersTest : public ::testing::TestWithParam<BankCase> {};

TEST_P(BankNumbersTest, BankOneFromZeroBankTwoAsItsDocumentNumbersIt) {
  const BankCase& c = GetParam();
  const std::vector<TEraseUnit> units = FlashLayout(c.flashLength, c.count, c.type, c.productId);
  ASSERT_EQ(units.size(), static_cast<size_t>(c.count)) << c.document;
  const size_t half = units.size() / 2;
  ASSERT_EQ(units[half].Offset, c.flashLength / 2) << c.document;
  for (size_t i = 0; i < half; ++i) ASSERT_EQ(units[i].Number, i) << c.document;
  for (size_t i = half; i < units.size(); ++i)
    ASSERT_EQ(units[i].Number, c.bank2First + (i - half)) << c.document << ", unit " << i;
  EXPECT_EQ(units.back().Number, c.bank2Last) << c.document;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BankNumbersTest,
    ::testing::Values(BankCase{"G0B1G0C1", "RM0444 3.3.1", 0x467, 512 * K, 256, 'P', 256, 383},
                      BankCase{"G0B1xC", "RM0444 3.3.1", 0x467, 256 * K, 128, 'P', 256, 319},
                      BankCase{"G47xG48xDbank", "RM0440 3.3.1", 0x469, 512 * K, 256, 'P', 128, 255},
                      BankCase{"L47xL48x", "RM0351 3.3.1", 0x415, 1024 * K, 512, 'P', 256, 511},
                      BankCase{"L476xE", "RM0351 3.3.1", 0x415, 512 * K, 256, 'P', 256, 383},
                      BankCase{"L49xL4Ax", "RM0351 3.3.1", 0x461, 1024 * K, 512, 'P', 256, 511},
                      BankCase{"L496xE", "RM0351 3.3.1", 0x461, 512 * K, 256, 'P', 256, 383},
                      BankCase{"L4RL4S", "RM0432 3.3.1", 0x470, 2048 * K, 512, 'P', 256, 511},
                      BankCase{"L4P5L4Q5", "RM0432 3.3.1", 0x471, 1024 * K, 256, 'P', 256, 383},
                      BankCase{"L5", "RM0438", 0x472, 512 * K, 256, 'P', 128, 255},
                      BankCase{"U575U585", "RM0456", 0x482, 2048 * K, 256, 'P', 128, 255},
                      BankCase{"U59xU5Ax", "RM0456", 0x481, 4096 * K, 512, 'P', 256, 511},
                      BankCase{"H503", "RM0492", 0x474, 128 * K, 16, 'S', 8, 15},
                      BankCase{"H56xH57x", "RM0481", 0x484, 2048 * K, 256, 'S', 128, 255},
                      BankCase{"H74xH75x", "RM0433", 0x450, 2048 * K, 16, 'S', 8, 15},
                      BankCase{"H7A3H7B3", "RM0455", 0x480, 2048 * K, 256, 'S', 128, 255},
                      BankCase{"F42xF43x", "RM0090 3.4", 0x419, 2048 * K, 24, 'S', 12, 23}),
    [](const ::testing::TestParamInfo<BankCase>& info) { return std::string(info.param.name); });

// A second bank from 256 leaves room for 256 units in bank 1 only: more would share numbers.
TEST(BankNumbersTest, NoLayoutWhereBankOneWouldReachBankTwosNumbers) {
  EXPECT_THAT(FlashLayout(1024 * K, 1024, 'P', 0x415), IsEmpty());
  EXPECT_EQ(FlashLayout(1024 * K, 512, 'P', 0x415).size(), 512u);
  // An odd count splits into no two banks of one map.
  EXPECT_THAT(FlashLayout(510 * K, 255, 'P', 0x467), IsEmpty());
}

// The F4's sectors: four of 16 KiB, one of 64 KiB, then 128 KiB each.
TEST(UnitsTouchingTest, EveryUnitThatHoldsAByteOfTheRange) {
  const auto f4 = FlashLayout(1024 * K, 12, 'S', 0x413);
  const struct {
    uint32_t start, end;
    std::vector<uint32_t> units;
  } cases[] = {
      {0, 64 * K, {0, 1, 2, 3}},
      {0, 64 * K + 4, {0, 1, 2, 3, 4}},
      {0, 4, {0}},
      {16 * K - 1, 16 * K + 1, {0, 1}},  // one byte on each side of a boundary
      {16 * K, 32 * K, {1}},             // exactly one sector
      {64 * K, 128 * K, {4}},
      {200 * K, 300 * K, {5, 6}},
      {1024 * K - 1, 1024 * K, {11}},
      {5, 5, {}},  // an empty range touches nothing
      {0, 0, {}},
      {1024 * K, 2048 * K, {}},  // beyond the flash
      {0, 2048 * K, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UnitsTouching(f4, c.start, c.end), c.units) << c.start << " " << c.end;
}

}  // namespace
}  // namespace morvane
