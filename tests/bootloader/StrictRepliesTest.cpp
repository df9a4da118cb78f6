// The command line's replies (StrictReplies) against a scripted bootloader, beside the window's:
// a refusal ends the wait for an acknowledge, a doubled sync reply is waited out, and the
// exchange of a command after which the chip restarts asks with 0x7F once its reply is lost.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "LinkFixture.h"
#include "bootloader/CommandFraming.h"
#include "platform/StopRequest.h"

namespace morvane::testing {
namespace {

struct Step {
  size_t written;  // once the host has written this many bytes
  Bytes bytes;
  uint64_t delayMs = 0;
};

class StrictLink : public LinkTest {
 protected:
  void TearDown() override { ClearStopRequest(); }
  void Play(const std::vector<Step>& script) {
    for (const Step& s : script) link_->ReplyAfter(s.written, s.bytes, s.delayMs * kMs);
  }
};

// --- a refusal ends the wait ---------------------------------------------------------------------

struct RefusalCase {
  const char* name;
  std::function<std::string(TComPort&)> call;
  std::vector<Step> script;
  std::string windowResult;
  double windowMs;
  std::string strictResult;
  double strictMs;
};

std::string Byte(uint8_t b) {
  return Hex2(b);
}

class RefusalEndsTheWait : public StrictLink,
                           public ::testing::WithParamInterface<std::tuple<RefusalCase, bool>> {};

TEST_P(RefusalEndsTheWait, OnlyUnderStrictReplies) {
  const auto& [c, strict] = GetParam();
  port_.SetStrictReplies(strict);
  // Waits of seconds pass in one step of the virtual clock.
  port_.SetWaitStrategy(TWaitStrategy::Block);
  Play(c.script);
  EXPECT_EQ(c.call(port_), strict ? c.strictResult : c.windowResult);
  EXPECT_NEAR(ElapsedMs(), strict ? c.strictMs : c.windowMs, 1.5);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusalEndsTheWait,
    ::testing::Combine(
        ::testing::Values(
            // The window reads on past a NACK and takes a later ACK.
            RefusalCase{"WaitForAck",
                        [](TComPort& p) {
                          p.WriteByte(0x00);
                          return Byte(WaitForAck(p, 100));
                        },
                        {{1, {kNack}, 5}, {1, {kAck}, 50}},
                        "79",
                        50,
                        "1F",
                        5},
            RefusalCase{"SendAddress",
                        [](TComPort& p) { return Byte(SendAddress(p, 0x08000000)); },
                        {{5, {kNack}, 2}},
                        "1F",
                        200,
                        "1F",
                        2},
            // A refused second reply of Readout Unprotect no longer waits out the erase's limit.
            RefusalCase{"ReadoutUnprotectRefusedWork",
                        [](TComPort& p) {
                          return std::string(ReadoutUnprotectWithin(p, 19000) ? "true" : "false");
                        },
                        {{2, {kAck}, 1}, {2, {kNack}, 30}},
                        "false",
                        19001,
                        "false",
                        30}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<RefusalCase, bool>>& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) ? "_Strict" : "_Window");
    });

// --- a doubled sync reply ----------------------------------------------------------------------

class DoubledSyncReply : public StrictLink, public ::testing::WithParamInterface<bool> {};

// A bootloader that answers the first 0x7F twice leaves its second ACK for the next command's
// wait: the window keeps it, as it always did; the command line waits it out.
TEST_P(DoubledSyncReply, IsWaitedOutUnderStrictReplies) {
  const bool strict = GetParam();
  port_.SetStrictReplies(strict);
  Play({{1, {kAck, kAck}, 1}});
  ASSERT_TRUE(SyncBootloader(port_));
  EXPECT_EQ(port_.InCount() > 0 ? 1 : 0, strict ? 0 : 1);
  EXPECT_EQ(link_->Written(), Bytes{0x7F}) << "one 0x7F, so no half pair to complete";
  // The bound that the synchronisation measured: 1 ms from the 0x7F to its answer.
  EXPECT_EQ(port_.ReplyBoundMs(), strict ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, DoubledSyncReply, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Strict" : "Window");
                         });

// A late answer to the synchronisation sizes every later wait: an acknowledge 150 ms after its
// command (beyond the fixed 100 ms) still counts once the sync's answer took as long.
TEST_F(StrictLink, TheSyncsRoundTripLengthensTheWaitsAfterIt) {
  port_.SetStrictReplies(true);
  // The first 0x7F is answered 95 ms late; meanwhile three more went out (a pair and a half), so
  // the settling sends 0x80, which completes the half pair into a NACK.
  Play({{1, {kAck}, 95}, {5, {kNack}, 95}});
  ASSERT_TRUE(SyncBootloader(port_)) << LinkMessage;
  EXPECT_EQ(link_->Written(), (Bytes{0x7F, 0x7F, 0x7F, 0x7F, 0x80}));
  EXPECT_GE(port_.ReplyBoundMs(), 95u);
  EXPECT_LE(port_.ReplyBoundMs(), 96u);
  EXPECT_EQ(port_.InCount(), 0) << "the late NACK was waited out";
  Play({{7, {kAck}, 150}});
  const double before = ElapsedMs();
  port_.WriteByte(0x44);
  port_.WriteByte(0xBB);
  EXPECT_EQ(WaitForAck(port_, 100), kAck);
  EXPECT_NEAR(ElapsedMs() - before, 150, 1.5);

  // Without an answer the wait lasts its limit plus the bound.
  const double silentStart = ElapsedMs();
  EXPECT_EQ(WaitForAck(port_, 100), 0);
  EXPECT_NEAR(ElapsedMs() - silentStart, 100 + port_.ReplyBoundMs(), 1.5);
}

// A port marked as listening hands its synchronisation over once: nothing is sent, the reset
// line is left alone and the measured bound stays; the next one synchronises again.
TEST_F(StrictLink, AListeningPortSkipsOneSynchronisation) {
  port_.SetStrictReplies(true);
  port_.SetPromptSync(true);
  Play({{1, {kAck}, 3}});
  ASSERT_TRUE(SyncBootloader(port_)) << LinkMessage;
  const uint32_t bound = port_.ReplyBoundMs();
  const size_t escapes = link_->Escapes().size();
  port_.SetListening(true);
  ASSERT_TRUE(SyncBootloader(port_));
  EXPECT_EQ(link_->Written(), Bytes{0x7F});
  EXPECT_EQ(link_->Escapes().size(), escapes);
  EXPECT_EQ(port_.ReplyBoundMs(), bound);
  Play({{2, {kAck}, 3}});
  ASSERT_TRUE(SyncBootloader(port_)) << LinkMessage;
  EXPECT_EQ(link_->Written(), (Bytes{0x7F, 0x7F}));
  // Reopening the port forgets it.
  port_.SetListening(true);
  port_.Close();
  ASSERT_TRUE(port_.Open());
  Play({{3, {kAck}, 3}});
  ASSERT_TRUE(SyncBootloader(port_)) << LinkMessage;
  EXPECT_EQ(link_->Written(), (Bytes{0x7F, 0x7F, 0x7F}));
}

TEST_F(StrictLink, TheWindowKeepsItsFixedWaits) {
  Play({{1, {kAck}, 95}});
  ASSERT_TRUE(SyncBootloader(port_)) << LinkMessage;
  EXPECT_EQ(port_.ReplyBoundMs(), 0u);
  const double start = ElapsedMs();
  EXPECT_EQ(WaitForAck(port_, 100), 0);
  EXPECT_NEAR(ElapsedMs() - start, 100, 1.5);
}

// --- a command after which the chip restarts -----------------------------------------------------

const char* ReplyName(TRestartReply r) {
  switch (r) {
    case TRestartReply::None:
      return "None";
    case TRestartReply::Ack:
      return "Ack";
    case TRestartReply::Nack:
      return "Nack";
    case TRestartReply::Other:
      return "Other";
    case TRestartReply::Listening:
      break;
  }
  return "Listening";
}

struct RestartCase {
  const char* name;
  std::vector<Step> script;
  bool stopFirst;
  std::string command, done;  // ReplyName
  uint8_t doneByte;
  double elapsedMs;
  Bytes wire;
};

class RestartingCommandTest
    : public StrictLink,
      public ::testing::WithParamInterface<std::tuple<RestartCase, TWaitStrategy>> {};

TEST_P(RestartingCommandTest, RepliesTimeAndWire) {
  const auto& [c, strategy] = GetParam();
  port_.SetStrictReplies(true);
  port_.SetWaitStrategy(strategy);
  Play(c.script);
  if (c.stopFirst) RequestStop();
  const TRestartExchange r = RestartingCommand(port_, 0x92, 1000, 5000);
  EXPECT_EQ(ReplyName(r.command), c.command);
  EXPECT_EQ(ReplyName(r.done), c.done);
  EXPECT_EQ(r.doneByte, c.doneByte);
  EXPECT_NEAR(ElapsedMs(), c.elapsedMs, 1.5);
  EXPECT_EQ(link_->Written(), c.wire);
  EXPECT_EQ(port_.InCount(), 0) << "a reply left for the next command";
}

const Bytes kUnprotect{0x92, 0x6D};

Bytes With(Bytes bytes, size_t asks) {
  bytes.insert(bytes.end(), asks, 0x7F);
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RestartingCommandTest,
    ::testing::Combine(
        ::testing::Values(
            RestartCase{"BothAcknowledged",
                        {{2, {kAck}, 1}, {2, {kAck}, 30}},
                        false,
                        "Ack",
                        "Ack",
                        kAck,
                        30,
                        kUnprotect},
            // AN3155: a refused command is not carried out, so no second reply is waited for;
            // only a repeated refusal, for three byte times (3.75 ms at 9600 baud).
            RestartCase{
                "CommandRefused", {{2, {kNack}, 1}}, false, "Nack", "None", 0, 4.75, kUnprotect},
            RestartCase{"CommandRefusedTwice",
                        {{2, {kNack, kNack}, 1}},
                        false,
                        "Nack",
                        "None",
                        0,
                        4.75,
                        kUnprotect},
            RestartCase{"WorkRefused",
                        {{2, {kAck}, 1}, {2, {kNack}, 30}},
                        false,
                        "Ack",
                        "Nack",
                        kNack,
                        30,
                        kUnprotect},
            RestartCase{"SecondReplyGarbled",
                        {{2, {kAck}, 1}, {2, {0x86}, 30}},
                        false,
                        "Ack",
                        "Other",
                        0x86,
                        30,
                        kUnprotect},
            // The second reply is lost; after a second of silence a 0x7F finds the bootloader back.
            RestartCase{"SecondReplyLost",
                        {{2, {kAck}, 1}, {3, {kAck}, 1}},
                        false,
                        "Ack",
                        "Listening",
                        kAck,
                        1002,
                        With(kUnprotect, 1)},
            // The first reply is lost: the second one is taken for it, then as above.
            RestartCase{"FirstReplyLost",
                        {{2, {kAck}, 30}, {3, {kAck}, 1}},
                        false,
                        "Ack",
                        "Listening",
                        kAck,
                        1031,
                        With(kUnprotect, 1)},
            // A bootloader that never took the command takes the first 0x7F as half a command
            // and refuses the pair.
            RestartCase{"CommandNeverArrived",
                        {{4, {kNack}, 1}},
                        false,
                        "None",
                        "Listening",
                        kNack,
                        3001,
                        With(kUnprotect, 2)},
            RestartCase{"Silent", {}, false, "None", "None", 0, 6000, With(kUnprotect, 4)},
            // A stop ends both waits at once and asks nothing.
            RestartCase{"Stopped",
                        {{2, {kAck}, 1}, {2, {kAck}, 30}},
                        true,
                        "None",
                        "None",
                        0,
                        0,
                        kUnprotect}),
        ::testing::Values(TWaitStrategy::BusyPoll, TWaitStrategy::Block)),
    [](const ::testing::TestParamInfo<std::tuple<RestartCase, TWaitStrategy>>& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == TWaitStrategy::Block ? "_Block" : "_BusyPoll");
    });

}  // namespace
}  // namespace morvane::testing
