#include "settings/FlashLayout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace morvane {
namespace {

using ::testing::ElementsAreArray;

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
