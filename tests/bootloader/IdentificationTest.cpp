#include <gtest/gtest.h>

#include <string>

#include "LinkFixture.h"

namespace morvane::testing {
namespace {

std::string Text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

Bytes GetAnswer(uint8_t n) {
  Bytes answer{kAck, n, 0x22};
  for (int i = 0; i < n; ++i) answer.push_back(static_cast<uint8_t>(0x40 + i));
  answer.push_back(kAck);
  return answer;
}

enum class Command { Get, GetVersion, GetId };

struct AnswerCase {
  const char* name;
  Command command;
  Bytes reply;  // arrives 1 ms after the command pair
  Bytes expected;
  double elapsedMs;  // when the routine returns
};

class Answers : public LinkTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(Answers, CollectedInFullWithinTheLimit) {
  const AnswerCase& c = GetParam();
  link_->Deliver({kAck, 0x11, 0x22});  // stale: must not become part of the answer
  link_->ReplyAfter(2, c.reply, 1 * kMs);
  std::string answer;
  Bytes pair;
  switch (c.command) {
    case Command::Get:
      answer = CmdGet(port_), pair = {0x00, 0xFF};
      break;
    case Command::GetVersion:
      answer = CmdGetVersion(port_), pair = {0x01, 0xFE};
      break;
    case Command::GetId:
      answer = CmdGetId(port_), pair = {0x02, 0xFD};
      break;
  }
  EXPECT_EQ(answer, Text(c.expected));
  EXPECT_EQ(link_->Written(), pair);
  EXPECT_NEAR(ElapsedMs(), c.elapsedMs, 1.0);
  EXPECT_EQ(LinkMessage, "vorher");
}

Bytes Flood(size_t n) {
  Bytes bytes{kAck, 252};
  while (bytes.size() < n) bytes.push_back(static_cast<uint8_t>(bytes.size()));
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Answers,
    ::testing::Values(
        // Complete at N + 4 bytes: returns on the last one, what follows stays unread.
        AnswerCase{"GetComplete", Command::Get,
                   [] {
                     auto b = GetAnswer(11);
                     b.push_back(0x99);
                     return b;
                   }(),
                   GetAnswer(11), 1},
        AnswerCase{"GetIdComplete",
                   Command::GetId,
                   {kAck, 0x01, 0x04, 0x13, kAck, 0x99},
                   {kAck, 0x01, 0x04, 0x13, kAck},
                   1},
        // The version byte is read as a count: waits out the limit, keeps all five bytes.
        AnswerCase{"GetVersionRunsToLimit",
                   Command::GetVersion,
                   {kAck, 0x31, 0x00, 0x00, kAck},
                   {kAck, 0x31, 0x00, 0x00, kAck},
                   300},
        AnswerCase{"RefusedAtOnce", Command::Get, {kNack, kAck}, {kNack}, 1},
        AnswerCase{"AckThenSilence", Command::GetId, {kAck}, {kAck}, 300},
        AnswerCase{"Silence", Command::Get, {}, {}, 300},
        AnswerCase{
            "CutShort", Command::Get, {kAck, 0x0B, 0x22, 0x00}, {kAck, 0x0B, 0x22, 0x00}, 300},
        // A count beyond the cap: 255 bytes kept, the rest dropped, runs to the limit.
        AnswerCase{"CappedAt255", Command::Get, Flood(400), Flood(255), 300}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST_F(LinkTest, OneLimitCoversWholeAnswer) {
  // Bytes keep trickling in, each well within 300 ms of the last: the total still ends at 300.
  link_->ReplyAfter(2, {kAck, 0x0B}, 1 * kMs);
  for (int i = 1; i <= 8; ++i) link_->ReplyAfter(2, {0x40}, 40 * i * kMs);
  const std::string answer = CmdGet(port_);
  EXPECT_EQ(answer.size(), 9u);  // ACK, N and the seven bytes up to 280 ms
  EXPECT_NEAR(ElapsedMs(), 300.0, 1.0);
}

}  // namespace
}  // namespace morvane::testing
