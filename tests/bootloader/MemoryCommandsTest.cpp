#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "LinkFixture.h"

namespace morvane::testing {
namespace {

// Replies keyed by the number of bytes the host has written when they are due.
using Script = std::vector<std::pair<size_t, Bytes>>;

void Play(ScriptedDriver& link, const Script& script) {
  for (const auto& [written, bytes] : script) link.ReplyAfter(written, bytes);
}

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The failures end after the same time under either wait strategy.
const auto kStrategies = ::testing::Values(TWaitStrategy::BusyPoll, TWaitStrategy::Block);

struct FailureCase;
std::string FailureName(const ::testing::TestParamInfo<std::tuple<FailureCase, TWaitStrategy>>&);

// --- Read Memory -----------------------------------------------------------------------------

struct RefusalCase {
  int64_t where;  // ReadMemory: chip address; WriteMemory: offset
  int32_t length;
  const char* message;
};

class ReadRefusals : public LinkTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ReadRefusals, SendNothing) {
  std::string message;
  EXPECT_FALSE(
      ReadMemory(port_, static_cast<uint32_t>(GetParam().where), GetParam().length, message));
  EXPECT_EQ(message, GetParam().message);
  EXPECT_TRUE(link_->Written().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadRefusals,
    ::testing::Values(RefusalCase{0x08000000, 257, "len zu gross"},
                      RefusalCase{0x07FFFFFF, 4, "adr < anfang"},
                      RefusalCase{0x08000000, 0, "len zu klein"},
                      RefusalCase{0x08000000, -5, "len zu klein"},
                      RefusalCase{0x08000000 + 0x200000 - 255, 256, "Block ausserhalb des Puffers"},
                      RefusalCase{0xFFFFFFFF, 1, "Block ausserhalb des Puffers"}));

struct ReadWireCase {
  uint32_t address;
  int32_t length;
  Bytes frame;  // everything the host sends
};

class ReadWire : public LinkTest, public ::testing::WithParamInterface<ReadWireCase> {};

TEST_P(ReadWire, FramesAndStoresAtAddressMinusBase) {
  const ReadWireCase& c = GetParam();
  const size_t index = c.address - ReadBase;
  const auto n = static_cast<size_t>(c.length);
  std::fill_n(ReadBackImage.begin() + static_cast<long>(index), std::min(n + 1, ImageSize - index),
              0xEE);
  const Bytes data = Pattern(n, 0x10);
  // A stray byte before the command's ACK is passed over; bytes beyond the block stay unread.
  Play(*link_, {{2, {0x55, kAck}}, {7, {kAck}}, {9, Concat(Concat({kAck}, data), {0x99})}});
  std::string message;
  ASSERT_TRUE(ReadMemory(port_, c.address, c.length, message)) << message;
  EXPECT_EQ(link_->Written(), c.frame);
  EXPECT_TRUE(
      std::equal(data.begin(), data.end(), ReadBackImage.begin() + static_cast<long>(index)));
  if (index + n < ImageSize) {
    EXPECT_EQ(ReadBackImage[index + n], 0xEE);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadWire,
    ::testing::Values(
        ReadWireCase{0x08000100, 256, {0x11, 0xEE, 0x08, 0x00, 0x01, 0x00, 0x09, 0xFF, 0x00}},
        ReadWireCase{0x08000000, 1, {0x11, 0xEE, 0x08, 0x00, 0x00, 0x00, 0x08, 0x00, 0xFF}},
        ReadWireCase{0x08000000 + 0x200000 - 256,
                     256,
                     {0x11, 0xEE, 0x08, 0x1F, 0xFF, 0x00, 0xE8, 0xFF, 0x00}}));

struct FailureCase {
  const char* name;
  Script script;
  const char* message;
  double elapsedMs;
};

std::string FailureName(
    const ::testing::TestParamInfo<std::tuple<FailureCase, TWaitStrategy>>& info) {
  const bool block = std::get<1>(info.param) == TWaitStrategy::Block;
  return std::string(std::get<0>(info.param).name) + (block ? "_Block" : "_BusyPoll");
}

class ReadFailures : public LinkTest,
                     public ::testing::WithParamInterface<std::tuple<FailureCase, TWaitStrategy>> {
};

TEST_P(ReadFailures, MessageAndTime) {
  const auto& [c, strategy] = GetParam();
  port_.SetWaitStrategy(strategy);
  Play(*link_, c.script);
  std::string message;
  EXPECT_FALSE(ReadMemory(port_, 0x08000000, 256, message));
  EXPECT_EQ(message, c.message);
  EXPECT_NEAR(ElapsedMs(), c.elapsedMs, 1.5);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadFailures,
    ::testing::Combine(
        ::testing::Values(
            FailureCase{"CommandSilence", {}, "NAK auf Lesekommando ", 100},
            FailureCase{"CommandNack", {{2, {kNack}}}, "NAK auf Lesekommando ", 100},
            FailureCase{
                "AddressNack", {{2, {kAck}}, {7, {kNack}}}, "(1F) NAK auf Adresse 08000000", 200},
            FailureCase{"AddressSilence", {{2, {kAck}}}, "(00) NAK auf Adresse 08000000", 200},
            FailureCase{
                "LengthNack", {{2, {kAck}}, {7, {kAck}}, {9, {kNack}}}, "NAK auf Länge", 100},
            FailureCase{"DataShort",
                        {{2, {kAck}}, {7, {kAck}}, {9, Concat({kAck}, Pattern(100, 3))}},
                        "Timeout, gelesen: 100 Bytes",
                        2000}),
        kStrategies),
    FailureName);

// The data of a block comes at the line's pace, one byte each 100 µs from 5 ms on: the read ends
// with its last byte, whether it polls or blocks for the rest of the block.
class ReadPace : public LinkTest, public ::testing::WithParamInterface<TWaitStrategy> {};

TEST_P(ReadPace, EndsAtTheLastByteOfTheBlock) {
  port_.SetWaitStrategy(GetParam());
  const Bytes data = Pattern(256, 0x40);
  Play(*link_, {{2, {kAck}}, {7, {kAck}}, {9, {kAck}}});
  for (size_t i = 0; i < data.size(); ++i) link_->Deliver({data[i]}, 5 * kMs + i * 100);
  std::string message;
  ASSERT_TRUE(ReadMemory(port_, 0x08000000, 256, message)) << message;
  EXPECT_TRUE(std::equal(data.begin(), data.end(), ReadBackImage.begin()));
  EXPECT_NEAR(ElapsedMs(), 5 + 25.5, 0.2);
}

INSTANTIATE_TEST_SUITE_P(Strategies, ReadPace, kStrategies,
                         [](const ::testing::TestParamInfo<TWaitStrategy>& info) {
                           return info.param == TWaitStrategy::Block ? "Block" : "BusyPoll";
                         });

TEST_F(LinkTest, ReadTimeoutKeepsBytesReceived) {
  std::fill_n(ReadBackImage.begin(), 256, 0xEE);
  const Bytes part = Pattern(100, 3);
  Play(*link_, {{2, {kAck}}, {7, {kAck}}, {9, Concat({kAck}, part)}});
  std::string message;
  ASSERT_FALSE(ReadMemory(port_, 0x08000000, 256, message));
  EXPECT_TRUE(std::equal(part.begin(), part.end(), ReadBackImage.begin()));
  EXPECT_EQ(ReadBackImage[100], 0xEE);
}

// --- Write Memory ----------------------------------------------------------------------------

class WriteRefusals : public LinkTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(WriteRefusals, SendNothing) {
  std::string message;
  EXPECT_FALSE(
      WriteMemory(port_, static_cast<int32_t>(GetParam().where), GetParam().length, message));
  EXPECT_EQ(message, GetParam().message);
  EXPECT_TRUE(link_->Written().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, WriteRefusals,
    ::testing::Values(RefusalCase{0, 6, "odd len"}, RefusalCase{0, 260, "odd len"},
                      RefusalCase{0, 0, "len zu klein"}, RefusalCase{0, -4, "len zu klein"},
                      RefusalCase{-4, 4, "Block ausserhalb des Puffers"},
                      RefusalCase{0x200000 - 252, 256, "Block ausserhalb des Puffers"},
                      RefusalCase{0x7FFFFFFC, 4, "Block ausserhalb des Puffers"}));

TEST_F(LinkTest, WriteFramesDataWithChecksum) {
  std::copy_n(Bytes{1, 2, 3, 4}.begin(), 4, FlashImage.begin());
  Play(*link_, {{2, {kAck}}, {7, {kAck}}, {13, {kAck}}});
  std::string message = "alt";
  ASSERT_TRUE(WriteMemory(port_, 0, 4, message));
  EXPECT_EQ(message, "");
  EXPECT_EQ(link_->Written(),
            (Bytes{0x31, 0xCE, 0x08, 0x00, 0x00, 0x00, 0x08, 0x03, 1, 2, 3, 4, 0x07}));
}

TEST_F(LinkTest, WriteLastBlockOfImage) {
  const int32_t offset = 0x200000 - 256;
  const Bytes data = Pattern(256, 0x21);
  std::copy(data.begin(), data.end(), FlashImage.begin() + offset);
  uint8_t checksum = 0xFF;
  for (uint8_t b : data) checksum ^= b;
  Play(*link_, {{2, {kAck}}, {7, {kAck}}, {265, {kAck}}});
  std::string message;
  ASSERT_TRUE(WriteMemory(port_, offset, 256, message)) << message;
  const Bytes expected =
      Concat(Concat({0x31, 0xCE, 0x08, 0x1F, 0xFF, 0x00, 0xE8, 0xFF}, data), {checksum});
  EXPECT_EQ(link_->Written(), expected);
}

class WriteFailures : public LinkTest,
                      public ::testing::WithParamInterface<std::tuple<FailureCase, TWaitStrategy>> {
};

TEST_P(WriteFailures, MessageAndTime) {
  const auto& [c, strategy] = GetParam();
  port_.SetWaitStrategy(strategy);
  std::copy_n(Bytes{1, 2, 3, 4}.begin(), 4, FlashImage.begin() + 0x100);
  Play(*link_, c.script);
  std::string message;
  const bool ok = WriteMemory(port_, 0x100, 4, message);
  EXPECT_EQ(message, c.message);
  EXPECT_EQ(ok, message.empty());
  EXPECT_NEAR(ElapsedMs(), c.elapsedMs, 1.5);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WriteFailures,
    ::testing::Combine(
        ::testing::Values(
            FailureCase{"CommandNack", {{2, {kNack}}}, " NAK auf Schreibkommando", 1000},
            FailureCase{"CommandSilence", {}, "00 Timeout auf Schreibkommando", 1000},
            FailureCase{"CommandGarbage", {{2, {0x55}}}, "55 Timeout auf Schreibkommando", 1000},
            FailureCase{"AddressNack",
                        {{2, {kAck}}, {7, {kNack}}},
                        "1F Adresse (08000100) nicht angenommen",
                        200},
            FailureCase{
                "DataNack", {{2, {kAck}}, {7, {kAck}}, {13, {kNack}}}, "1F NAK bei $00000100", 0},
            FailureCase{
                "DataSilence", {{2, {kAck}}, {7, {kAck}}}, "00 Timeout bei $00000100", 2000},
            FailureCase{"DataGarbage",
                        {{2, {kAck}}, {7, {kAck}}, {13, {0x00, 0x42, kAck}}},
                        "42 Timeout bei $00000100",
                        0},
            // A byte left behind the address ACK is drained before the data goes out.
            FailureCase{
                "StaleBeforeDataDrained", {{2, {kAck}}, {7, {kAck, kNack}}, {13, {kAck}}}, "", 0}),
        kStrategies),
    FailureName);

}  // namespace
}  // namespace morvane::testing
