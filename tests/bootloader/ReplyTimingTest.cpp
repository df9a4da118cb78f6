// Replies judged by their time on a line that carries bytes at the set rate: one that comes
// sooner than the bytes it would answer could cross the line answers something earlier.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "LinkFixture.h"

namespace morvane::testing {
namespace {

// At the port's 9600 Bd, ten bits a byte: the command and its ACK take 3.1 ms on the line, the
// address and its ACK 6.3 ms, a count, four data bytes, the checksum and the ACK 7.3 ms.
constexpr uint64_t kCommandUs = 3500;
constexpr uint64_t kAddressUs = 7000;
constexpr uint64_t kDataUs = 8000;

class ReplyTimingTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    // As the command line sets its port.
    port_.SetWaitStrategy(TWaitStrategy::Block);
    port_.SetStrictReplies(true);
    port_.SetReplyTiming(true);
  }
  // The three replies of a four-byte Write Memory, each its delay after the bytes it answers.
  void Replies(uint64_t commandUs, uint64_t addressUs, uint64_t dataUs) {
    link_->ReplyAfter(2, {kAck}, commandUs);
    link_->ReplyAfter(7, {kAck}, addressUs);
    link_->ReplyAfter(13, {kAck}, dataUs);
  }
};

struct TimingCase {
  const char* name;
  std::optional<bool> paced;  // what the port knows of the line before the write
  uint64_t commandUs, addressUs, dataUs;
  bool ok;
  TMemoryStage stage;  // where a failed write ended
  std::optional<bool> pacedAfter;
};

void PrintTo(const TimingCase& c, std::ostream* os) {
  *os << c.name;
}

class ReplyTimingCase : public ReplyTimingTest, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(ReplyTimingCase, JudgesTheRepliesByTheLine) {
  const TimingCase& c = GetParam();
  if (c.paced) port_.SetLinePaced(*c.paced);
  Replies(c.commandUs, c.addressUs, c.dataUs);
  std::string message;
  TMemoryFailure failure;
  EXPECT_EQ(WriteMemory(port_, 0x100, 4, message, failure), c.ok) << message;
  if (!c.ok) {
    EXPECT_EQ(message, "unerwartetes Byte nach der Antwort");
    EXPECT_EQ(static_cast<int>(failure.stage), static_cast<int>(c.stage));
    EXPECT_FALSE(failure.refused);
    EXPECT_FALSE(failure.silent);
  }
  EXPECT_EQ(port_.LinePaced(), c.pacedAfter);
}

using TS = TMemoryStage;

INSTANTIATE_TEST_SUITE_P(
    Lines, ReplyTimingCase,
    ::testing::Values(
        // The first write tells the line by its data's time.
        TimingCase{"FirstWriteOnAPacedLine", std::nullopt, kCommandUs, kAddressUs, kDataUs, true,
                   TS::Data, true},
        TimingCase{"FirstWriteOnALineWithoutRate", std::nullopt, 0, 0, 0, true, TS::Data, false},
        // Without a rate nothing is judged by time.
        TimingCase{"QuickRepliesWithoutRate", false, 0, 0, 0, true, TS::Data, false},
        TimingCase{"PacedRepliesOnAPacedLine", true, kCommandUs, kAddressUs, kDataUs, true,
                   TS::Data, true},
        TimingCase{"CommandAnsweredTooSoon", true, 0, kAddressUs, kDataUs, false, TS::Command,
                   true},
        TimingCase{"AddressAnsweredTooSoon", true, kCommandUs, 0, kDataUs, false, TS::Address,
                   true},
        TimingCase{"DataAnsweredTooSoon", true, kCommandUs, kAddressUs, 0, false, TS::Data, true}),
    [](const ::testing::TestParamInfo<TimingCase>& info) { return std::string(info.param.name); });

// A repeated ACK a moment behind the data's ACK: a paced line does not wait for it, and the next
// write's command takes it as its reply, far too soon, and fails before its data went out.
TEST_F(ReplyTimingTest, ARepeatedAckShowsAtTheNextCommand) {
  port_.SetLinePaced(true);
  Replies(kCommandUs, kAddressUs, kDataUs);
  link_->ReplyAfter(13, {kAck}, kDataUs + 1000);
  std::string message;
  TMemoryFailure failure;
  ASSERT_TRUE(WriteMemory(port_, 0x100, 4, message, failure)) << message;
  EXPECT_LT(ElapsedMs(), 19.0);  // no wait behind the reply
  EXPECT_FALSE(WriteMemory(port_, 0x104, 4, message, failure));
  EXPECT_EQ(message, "unerwartetes Byte nach der Antwort");
  EXPECT_EQ(static_cast<int>(failure.stage), static_cast<int>(TMemoryStage::Command));
}

// Without a known rate the write waits for a repeated ACK behind its data, as the window's
// lines never need.
TEST_F(ReplyTimingTest, WithoutARateARepeatedAckIsWaitedFor) {
  port_.SetLinePaced(false);
  Replies(0, 0, 0);
  link_->ReplyAfter(13, {kAck}, 1000);
  std::string message;
  TMemoryFailure failure;
  EXPECT_FALSE(WriteMemory(port_, 0x100, 4, message, failure));
  EXPECT_EQ(message, "unerwartetes Byte nach der Antwort");
  EXPECT_EQ(static_cast<int>(failure.stage), static_cast<int>(TMemoryStage::Data));
}

}  // namespace
}  // namespace morvane::testing
