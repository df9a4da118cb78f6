#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "LinkFixture.h"
#include "platform/StopRequest.h"

namespace morvane::testing {
namespace {

// Every wait runs under both strategies: the results, the times and the bytes sent must agree.
const auto kStrategies = ::testing::Values(TWaitStrategy::BusyPoll, TWaitStrategy::Block);

std::string StrategyName(TWaitStrategy strategy) {
  return strategy == TWaitStrategy::Block ? "Block" : "BusyPoll";
}

template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<std::tuple<Case, TWaitStrategy>>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + StrategyName(std::get<1>(info.param));
}

// A blocking wait sleeps through silences instead of asking for the queue at every clock tick
// (at the fixture's 10 µs a tick, a busy 200 ms wait asks 20000 times).
constexpr size_t kFewQueries = 40;

// --- control lines ---------------------------------------------------------------------------

struct LineCase {
  int code;
  bool active;
  std::vector<int> escapes;
};

class LineCodes : public LinkTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineCodes, DriveTheirLineForResetAndBoot) {
  const LineCase& c = GetParam();
  IniRec.Reset = c.code;
  IniRec.Boot = 0;
  SetResetLine(port_, c.active);
  IniRec.Reset = 0;
  IniRec.Boot = c.code;
  SetBootLine(port_, c.active);
  std::vector<int> twice = c.escapes;
  twice.insert(twice.end(), c.escapes.begin(), c.escapes.end());
  EXPECT_EQ(link_->Escapes(), twice);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineCodes,
    ::testing::Values(LineCase{0, true, {}}, LineCase{0, false, {}},
                      LineCase{1, true, {escape::SetDtr}}, LineCase{1, false, {escape::ClrDtr}},
                      LineCase{2, true, {escape::ClrDtr}}, LineCase{2, false, {escape::SetDtr}},
                      LineCase{3, true, {escape::SetRts}}, LineCase{3, false, {escape::ClrRts}},
                      LineCase{4, true, {escape::ClrRts}}, LineCase{4, false, {escape::SetRts}},
                      LineCase{5, true, {}}, LineCase{-1, false, {}}));

using StartApplicationTest = LinkTest;

// Under either strategy, and also once a stop was asked for, which ends every wait for the chip:
// a pulse cut short might not reset it.
class StartApplicationPulse
    : public LinkTest,
      public ::testing::WithParamInterface<std::tuple<bool, TWaitStrategy>> {
 protected:
  void TearDown() override { ClearStopRequest(); }
};

TEST_P(StartApplicationPulse, ResetsWithBootReleasedFor20Ms) {
  const auto& [stopped, strategy] = GetParam();
  port_.SetWaitStrategy(strategy);
  if (stopped) RequestStop();
  StartApplication(port_, true);
  EXPECT_EQ(StopRequested(), stopped) << "the request stays for the waits that follow";
  ASSERT_EQ(link_->Escapes(), (std::vector<int>{escape::SetDtr, escape::SetRts, escape::ClrDtr}));
  const double heldMs = static_cast<double>(link_->EscapeTimeUs(2) - link_->EscapeTimeUs(0)) / kMs;
  EXPECT_GE(heldMs, 19.0);
  EXPECT_LE(heldMs, 20.5);
}

INSTANTIATE_TEST_SUITE_P(Table, StartApplicationPulse,
                         ::testing::Combine(::testing::Bool(), kStrategies), [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "Stopped" : "Running") +
                                  "_" + StrategyName(std::get<1>(info.param));
                         });

TEST_F(StartApplicationTest, WithoutResetLineOnlyReleasesBoot) {
  IniRec.Reset = 0;
  StartApplication(port_, true);
  EXPECT_EQ(link_->Escapes(), std::vector<int>{escape::SetRts});
  EXPECT_NEAR(ElapsedMs(), 20.0, 1.0);
}

TEST_F(StartApplicationTest, FalseDoesNothing) {
  StartApplication(port_, false);
  EXPECT_TRUE(link_->Escapes().empty());
  EXPECT_LT(ElapsedMs(), 1.0);
}

// --- synchronisation -------------------------------------------------------------------------

// Sync sends its first 0x7F 120 ms after the reset pulse began; script replies relative to the
// 0x7F bytes (the n-th write).
struct SyncCase {
  const char* name;
  std::vector<std::pair<size_t, std::pair<Bytes, uint64_t>>> replies;
  Bytes duringStartUp;  // arrives 50 ms into the start-up wait, before any 0x7F
  const char* messagePattern;
  int attempts;
};

class SyncCases : public LinkTest,
                  public ::testing::WithParamInterface<std::tuple<SyncCase, TWaitStrategy>> {};

TEST_P(SyncCases, AnswerAndReport) {
  const auto& [c, strategy] = GetParam();
  port_.SetWaitStrategy(strategy);
  for (const auto& [written, reply] : c.replies)
    link_->ReplyAfter(written, reply.first, reply.second);
  if (!c.duringStartUp.empty()) link_->Deliver(c.duringStartUp, 50 * kMs);
  EXPECT_TRUE(SyncBootloader(port_));
  EXPECT_TRUE(std::regex_match(LinkMessage, std::regex(c.messagePattern))) << LinkMessage;
  EXPECT_EQ(link_->Written(), Bytes(static_cast<size_t>(c.attempts), 0x7F));
  if (strategy == TWaitStrategy::Block) {
    EXPECT_LT(link_->QueueQueries(), kFewQueries);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SyncCases,
    ::testing::Combine(
        ::testing::Values(SyncCase{"AckToThird",
                                   {{3, {{kAck}, 5 * kMs}}},
                                   {},
                                   "verbunden beim 3\\. Sync, nach [56] ms",
                                   3},
                          SyncCase{"NackToFirst",
                                   {{1, {{kNack}, 2 * kMs}}},
                                   {},
                                   "Antwort 1F beim 1\\. Sync, nach [23] ms",
                                   1},
                          SyncCase{"ZeroThenAckSameWindow",
                                   {{1, {{0x00}, 1 * kMs}}, {1, {{kAck}, 10 * kMs}}},
                                   {},
                                   "verbunden beim 1\\. Sync, nach 1[01] ms",
                                   1},
                          SyncCase{"GarbagePassedOver",
                                   {{2, {{0x55, 0xAA, kAck}, 7 * kMs}}},
                                   {},
                                   "verbunden beim 2\\. Sync, nach [78] ms",
                                   2},
                          // Arriving after the first window closed, the ACK counts for the second
                          // attempt and its time from the second 0x7F.
                          SyncCase{"LateAckCountsForNextAttempt",
                                   {{1, {{kAck}, 35 * kMs}}},
                                   {},
                                   "verbunden beim 2\\. Sync, nach [456] ms",
                                   2},
                          SyncCase{"StartUpNoiseDrained",
                                   {{2, {{kAck}, 1 * kMs}}},
                                   {kAck, kNack},
                                   "verbunden beim 2\\. Sync, nach [12] ms",
                                   2}),
        kStrategies),
    CaseName<SyncCase>);

using SyncTest = LinkTest;

TEST_F(SyncTest, RestartsIntoBootloaderWithEvenParityBeforeSending) {
  port_.SetParity(0);
  link_->ReplyAfter(1, {kAck}, 1 * kMs);
  ASSERT_TRUE(SyncBootloader(port_));
  EXPECT_EQ(port_.Parity(), 2);
  EXPECT_EQ(link_->State().Parity, 2);
  // BOOT0 active (RTS low), reset held 20 ms, then 100 ms for the bootloader to start.
  ASSERT_EQ(link_->Escapes(), (std::vector<int>{escape::ClrRts, escape::SetDtr, escape::ClrDtr}));
  const double resetMs = static_cast<double>(link_->EscapeTimeUs(2) - link_->EscapeTimeUs(1)) / kMs;
  const double startUpMs =
      static_cast<double>(link_->WriteTimeUs(0) - link_->EscapeTimeUs(2)) / kMs;
  EXPECT_NEAR(resetMs, 20.0, 1.0);
  EXPECT_NEAR(startUpMs, 100.0, 1.0);
}

class SyncSilence : public LinkTest, public ::testing::WithParamInterface<TWaitStrategy> {};

TEST_P(SyncSilence, GivesTimeoutAfterTenAttemptsAndReleasesBoot) {
  port_.SetWaitStrategy(GetParam());
  EXPECT_FALSE(SyncBootloader(port_));
  EXPECT_EQ(LinkMessage, " Timeout beim Synchronisieren");
  EXPECT_EQ(link_->Written(), Bytes(10, 0x7F));
  EXPECT_NEAR(ElapsedMs(), 420.0, 3.0);
  EXPECT_EQ(link_->Escapes().back(), escape::SetRts);  // BOOT0 inactive
  for (size_t i = 1; i < 10; ++i) {
    const double gapMs =
        static_cast<double>(link_->WriteTimeUs(i) - link_->WriteTimeUs(i - 1)) / kMs;
    EXPECT_NEAR(gapMs, 30.0, 1.0) << "attempt " << i + 1;
  }
  if (GetParam() == TWaitStrategy::Block) {
    EXPECT_LT(link_->QueueQueries(), kFewQueries);
  }
}

INSTANTIATE_TEST_SUITE_P(Strategies, SyncSilence, kStrategies,
                         [](const ::testing::TestParamInfo<TWaitStrategy>& info) {
                           return StrategyName(info.param);
                         });

// --- address frame and waits -----------------------------------------------------------------

struct AddressCase {
  uint32_t address;
  Bytes frame;
};

class AddressFrames : public LinkTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(AddressFrames, CarryXorChecksum) {
  link_->ReplyAfter(5, {kAck});
  EXPECT_EQ(SendAddress(port_, GetParam().address), kAck);
  EXPECT_EQ(link_->Written(), GetParam().frame);
}

INSTANTIATE_TEST_SUITE_P(Table, AddressFrames,
                         ::testing::Values(AddressCase{0x08000000, {0x08, 0x00, 0x00, 0x00, 0x08}},
                                           AddressCase{0x12345678, {0x12, 0x34, 0x56, 0x78, 0x08}},
                                           AddressCase{0xFFFFFFFF,
                                                       {0xFF, 0xFF, 0xFF, 0xFF, 0x00}}));

struct WaitCase {
  const char* name;
  bool forAck;  // WaitForAck, else WaitForReply
  std::vector<std::pair<uint64_t, Bytes>> arrivals;
  uint8_t result;
  double elapsedMs;
};

class Waits : public LinkTest,
              public ::testing::WithParamInterface<std::tuple<WaitCase, TWaitStrategy>> {};

TEST_P(Waits, YieldAndDuration) {
  const auto& [c, strategy] = GetParam();
  port_.SetWaitStrategy(strategy);
  for (const auto& [at, bytes] : c.arrivals) link_->Deliver(bytes, at);
  const uint8_t got = c.forAck ? WaitForAck(port_, 200) : WaitForReply(port_, 200);
  EXPECT_EQ(got, c.result);
  EXPECT_NEAR(ElapsedMs(), c.elapsedMs, 1.0);
  if (strategy == TWaitStrategy::Block) {
    EXPECT_LT(link_->QueueQueries(), kFewQueries);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Waits,
    ::testing::Combine(
        ::testing::Values(
            WaitCase{"AckSilence", true, {}, 0x00, 200},
            WaitCase{"AckNackWaitsFull", true, {{10 * kMs, {kNack}}}, kNack, 200},
            WaitCase{"AckAfterNack", true, {{10 * kMs, {kNack}}, {50 * kMs, {kAck}}}, kAck, 50},
            WaitCase{"AckLastByteWins", true, {{10 * kMs, {kNack, 0x42}}}, 0x42, 200},
            WaitCase{"ReplyPassesZero",
                     false,
                     {{5 * kMs, {0x00, 0x00}}, {30 * kMs, {kNack}}},
                     kNack,
                     30},
            WaitCase{"ReplyOnlyZeros", false, {{5 * kMs, {0x00}}}, 0x00, 200},
            WaitCase{"ReplyFirstNonzero", false, {{5 * kMs, {0x33, kAck}}}, 0x33, 5}),
        kStrategies),
    CaseName<WaitCase>);

TEST_F(LinkTest, WaitsPollOnceEvenWithoutTime) {
  link_->Deliver({kAck, 0x44});
  EXPECT_EQ(WaitForAck(port_, 0), kAck);
  EXPECT_EQ(WaitForReply(port_, 0), 0x44);
}

TEST_F(LinkTest, SendAddressNackWaitsFullLimit) {
  link_->ReplyAfter(5, {kNack});
  EXPECT_EQ(SendAddress(port_, 0x08000000), kNack);
  EXPECT_NEAR(ElapsedMs(), 200.0, 1.0);
}

TEST_F(LinkTest, DrainInputEmptiesDeviceAndBuffer) {
  link_->Deliver({1, 2, 3});
  port_.ReadByte();  // two bytes now pending in the receive buffer
  link_->Deliver({4});
  DrainInput(port_);
  EXPECT_EQ(port_.InCount(), 0);
}

}  // namespace
}  // namespace morvane::testing
