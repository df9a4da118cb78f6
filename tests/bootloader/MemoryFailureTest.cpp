// Where Read Memory and Write Memory tell that they ended: the stage, and whether the chip refused
// or said nothing there. A caller decides by it whether the block may go out again.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include "LinkFixture.h"

namespace morvane::testing {
namespace {

using Script = std::vector<std::pair<size_t, Bytes>>;

const char* StageName(TMemoryStage stage) {
  switch (stage) {
    case TMemoryStage::Arguments:
      return "Arguments";
    case TMemoryStage::Command:
      return "Command";
    case TMemoryStage::Address:
      return "Address";
    case TMemoryStage::Count:
      return "Count";
    case TMemoryStage::Data:
      return "Data";
  }
  return "?";
}

struct StageCase {
  const char* name;
  bool write;  // WriteMemory of 4 bytes at offset 0x100, else ReadMemory of 16 at 0x08000000
  int32_t length;
  Script script;
  TMemoryStage stage;
  bool refused;
  bool silent;
};

void PrintTo(const StageCase& c, std::ostream* os) {
  *os << c.name;
}

class MemoryFailureStage : public LinkTest, public ::testing::WithParamInterface<StageCase> {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    port_.SetStrictReplies(true);
  }
};

TEST_P(MemoryFailureStage, NamesWhereTheCommandEnded) {
  const StageCase& c = GetParam();
  // Bytes due after nothing written wait before the command.
  for (const auto& [written, bytes] : c.script)
    written == 0 ? link_->Deliver(bytes) : link_->ReplyAfter(written, bytes);
  std::string message;
  TMemoryFailure failure;
  failure.refused = !c.refused;  // each field must be set by the call
  failure.silent = !c.silent;
  const bool ok = c.write ? WriteMemory(port_, 0x100, c.length, message, failure)
                          : ReadMemory(port_, 0x08000000, c.length, message, failure);
  EXPECT_FALSE(ok) << message;
  EXPECT_STREQ(StageName(failure.stage), StageName(c.stage)) << message;
  EXPECT_EQ(failure.refused, c.refused) << message;
  EXPECT_EQ(failure.silent, c.silent) << message;
}

Bytes AckAndData(size_t n, Bytes tail = {}) {
  Bytes bytes(n + 1, 0x5A);
  bytes[0] = kAck;
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

using TS = TMemoryStage;

INSTANTIATE_TEST_SUITE_P(
    Table, MemoryFailureStage,
    ::testing::Values(
        // Read Memory: the command (2 bytes), the address (5), the count (2), the data.
        StageCase{"ReadLength", false, 0, {}, TS::Arguments, false, false},
        StageCase{"ReadStrayBeforeCommand", false, 16, {{0, {kAck}}}, TS::Command, false, false},
        StageCase{"ReadCommandNack", false, 16, {{2, {kNack}}}, TS::Command, true, false},
        StageCase{"ReadCommandSilent", false, 16, {}, TS::Command, false, true},
        StageCase{"ReadCommandGarbled", false, 16, {{2, {0x42}}}, TS::Command, false, false},
        StageCase{
            "ReadAddressNack", false, 16, {{2, {kAck}}, {7, {kNack}}}, TS::Address, true, false},
        StageCase{"ReadAddressSilent", false, 16, {{2, {kAck}}}, TS::Address, false, true},
        StageCase{"ReadCountNack",
                  false,
                  16,
                  {{2, {kAck}}, {7, {kAck}}, {9, {kNack}}},
                  TS::Count,
                  true,
                  false},
        StageCase{"ReadDataShort",
                  false,
                  16,
                  {{2, {kAck}}, {7, {kAck}}, {9, AckAndData(10)}},
                  TS::Data,
                  false,
                  true},
        StageCase{"ReadStrayAfterData",
                  false,
                  16,
                  {{2, {kAck}}, {7, {kAck}}, {9, AckAndData(16, {kAck})}},
                  TS::Data,
                  false,
                  false},
        // Write Memory: the command (2), the address (5), then count, data and checksum (7).
        StageCase{"WriteOddLength", true, 6, {}, TS::Arguments, false, false},
        StageCase{"WriteStrayBeforeCommand", true, 4, {{0, {kAck}}}, TS::Command, false, false},
        StageCase{"WriteCommandNack", true, 4, {{2, {kNack}}}, TS::Command, true, false},
        StageCase{"WriteCommandSilent", true, 4, {}, TS::Command, false, true},
        StageCase{
            "WriteAddressNack", true, 4, {{2, {kAck}}, {7, {kNack}}}, TS::Address, true, false},
        StageCase{"WriteAddressSilent", true, 4, {{2, {kAck}}}, TS::Address, false, true},
        // The address is taken: a stray byte now fails the command before its count goes out.
        StageCase{"WriteStrayAfterAddress",
                  true,
                  4,
                  {{2, {kAck}}, {7, {kAck, kAck}}},
                  TS::Count,
                  false,
                  false},
        StageCase{"WriteDataNack",
                  true,
                  4,
                  {{2, {kAck}}, {7, {kAck}}, {13, {kNack}}},
                  TS::Data,
                  true,
                  false},
        StageCase{"WriteDataSilent", true, 4, {{2, {kAck}}, {7, {kAck}}}, TS::Data, false, true},
        StageCase{"WriteStrayAfterData",
                  true,
                  4,
                  {{2, {kAck}}, {7, {kAck}}, {13, {kAck, kAck}}},
                  TS::Data,
                  false,
                  false}),
    [](const ::testing::TestParamInfo<StageCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvane::testing
