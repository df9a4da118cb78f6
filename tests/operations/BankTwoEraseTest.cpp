// What mode 4 sends for units of bank 2, on the wire: the numbers the line's reference manual gives
// them, not their places in the flash.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "../bootloader/LinkFixture.h"
#include "operations/OperationSteps.h"
#include "settings/FlashLayout.h"
#include "settings/Settings.h"

namespace morvane::testing {
namespace {

using ::testing::HasSubstr;

constexpr uint32_t K = 1024;

struct BankTwoCase {
  const char* name;
  const char* document;
  uint32_t productId;
  uint32_t flashLength;
  int32_t count;
  char type;
  uint32_t start;  // the file's bytes, offsets from the flash start
  uint32_t end;
  std::vector<uint16_t> numbers;  // sent with Extended Erase
  const char* units;              // as the result names them
};

void PrintTo(const BankTwoCase& c, std::ostream* os) {
  *os << c.name << " (" << c.document << ")";
}

class BankTwoEraseTest : public LinkTest, public ::testing::WithParamInterface<BankTwoCase> {};

TEST_P(BankTwoEraseTest, ModeFourSendsTheNumbersOfBankTwo) {
  const BankTwoCase& c = GetParam();
  IniRec.FLeng = c.flashLength;
  IniRec.Pages = c.count;
  IniRec.PageTyp = c.type;
  const TEraseOptions options{true, FlashLayout(c.flashLength, c.count, c.type, c.productId)};
  ASSERT_FALSE(options.layout.empty()) << c.document;

  // Count minus one, the numbers, their XOR; each 16 bits high byte first.
  Bytes frame = {0, static_cast<uint8_t>(c.numbers.size() - 1)};
  for (uint16_t n : c.numbers) frame.insert(frame.end(), {uint8_t(n >> 8), uint8_t(n)});
  uint8_t checksum = 0;
  for (uint8_t b : frame) checksum ^= b;
  frame.push_back(checksum);
  link_->ReplyAfter(2, {kAck});
  link_->ReplyAfter(2 + frame.size(), {kAck});

  const TImageRanges ranges = {{c.start, c.end}};
  std::string result;
  RecordingStatusBar bar;
  EXPECT_TRUE(EraseImageUnits(port_, EraseCommand::ExtendedErase, options, &ranges, result, bar))
      << result;
  Bytes expected = {0x44, 0xBB};
  expected.insert(expected.end(), frame.begin(), frame.end());
  EXPECT_EQ(link_->Written(), expected) << c.document;
  EXPECT_THAT(result, HasSubstr(c.units));
}

INSTANTIATE_TEST_SUITE_P(Lines, BankTwoEraseTest,
                         ::testing::Values(BankTwoCase{"G0B1FirstPagesOfBankTwo",
                                                       "RM0444 3.3.1",
                                                       0x467,
                                                       512 * K,
                                                       256,
                                                       'P',
                                                       256 * K,
                                                       256 * K + 0x1000,
                                                       {256, 257},
                                                       "Pages 256 bis 257"},
                                           BankTwoCase{"G0B1AcrossTheBanks",
                                                       "RM0444 3.3.1",
                                                       0x467,
                                                       512 * K,
                                                       256,
                                                       'P',
                                                       256 * K - 0x10,
                                                       256 * K + 0x10,
                                                       {127, 256},
                                                       "Pages 127, 256"},
                                           BankTwoCase{"L496xE",
                                                       "RM0351 3.3.1",
                                                       0x461,
                                                       512 * K,
                                                       256,
                                                       'P',
                                                       510 * K,
                                                       512 * K,
                                                       {383},
                                                       "Page 383"},
                                           BankTwoCase{"L4P5L4Q5",
                                                       "RM0432 3.3.1",
                                                       0x471,
                                                       1024 * K,
                                                       256,
                                                       'P',
                                                       512 * K,
                                                       512 * K + 0x2000,
                                                       {256, 257},
                                                       "Pages 256 bis 257"},
                                           BankTwoCase{"H74xCountsOn",
                                                       "RM0433",
                                                       0x450,
                                                       2048 * K,
                                                       16,
                                                       'S',
                                                       1024 * K,
                                                       1024 * K + 4,
                                                       {8},
                                                       "Sektor 8"}),
                         [](const ::testing::TestParamInfo<BankTwoCase>& info) {
                           return std::string(info.param.name);
                         });

// Erase (0x43) numbers pages in one byte: bank 2 of a G0B1 lies beyond it, and nothing is sent.
TEST_F(LinkTest, BankTwoOfAG0B1IsOutOfReachOfTheEraseCommand) {
  IniRec.FLeng = 512 * K;
  IniRec.Pages = 256;
  IniRec.PageTyp = 'P';
  const TEraseOptions options{true, FlashLayout(512 * K, 256, 'P', 0x467)};
  const TImageRanges ranges = {{256 * K, 256 * K + 4}};
  std::string result;
  RecordingStatusBar bar;
  EXPECT_FALSE(EraseImageUnits(port_, EraseCommand::Erase, options, &ranges, result, bar));
  EXPECT_EQ(result, "Page 256 ist mit dem Erase-Kommando (43) nicht erreichbar, nichts gelöscht");
  EXPECT_TRUE(link_->Written().empty());
}

}  // namespace
}  // namespace morvane::testing
