// Readout Protect, Go and the probe of Read Memory against a scripted bootloader: bytes on the
// wire, results, messages and the time each takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "LinkFixture.h"

namespace morvane::testing {
namespace {

struct Step {
  size_t written;  // once the host has written this many bytes
  Bytes bytes;
  uint64_t delayMs = 0;
};

const char* AccessName(TReadAccess access) {
  switch (access) {
    case TReadAccess::Refused:
      return "Refused";
    case TReadAccess::Allowed:
      return "Allowed";
    case TReadAccess::NoAnswer:
      break;
  }
  return "NoAnswer";
}

// Each call's outcome as a text, so that one table holds the three routines.
using Call = std::function<std::string(TComPort&)>;

std::string Protect(TComPort& port) {
  return ReadoutProtect(port) ? "true" : "false";
}
Call GoTo(uint32_t address) {
  return [address](TComPort& port) { return Go(port, address) ? "true" : "false"; };
}
std::string Probe(TComPort& port) {
  return AccessName(ProbeReadAccess(port, 0x08000000));
}

struct CommandCase {
  const char* name;
  Call call;
  Bytes stale;  // waiting before the call
  std::vector<Step> script;
  std::string result;
  const char* message;  // LinkMessage afterwards
  double elapsedMs;
  Bytes wire;
};

class ProtectionCommands : public LinkTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(ProtectionCommands, WireResultMessageAndTime) {
  const CommandCase& c = GetParam();
  link_->Deliver(c.stale);
  for (const Step& s : c.script) link_->ReplyAfter(s.written, s.bytes, s.delayMs * kMs);
  ReadBackImage.fill(0xA5);
  EXPECT_EQ(c.call(port_), c.result);
  EXPECT_EQ(LinkMessage, c.message);
  EXPECT_NEAR(ElapsedMs(), c.elapsedMs, 1.5);
  EXPECT_EQ(link_->Written(), c.wire);
  EXPECT_EQ(port_.InCount(), 0) << "a reply left behind for the next command";
  // The probe reads one byte, but never into the buffer of the read-out.
  EXPECT_TRUE(
      std::all_of(ReadBackImage.begin(), ReadBackImage.end(), [](uint8_t b) { return b == 0xA5; }));
}

const Bytes kProtect{0x82, 0x7D};
const Bytes kGoFlash{0x21, 0xDE, 0x08, 0x00, 0x00, 0x00, 0x08};
const Bytes kProbe{0x11, 0xEE, 0x08, 0x00, 0x00, 0x00, 0x08, 0x00, 0xFF};

INSTANTIATE_TEST_SUITE_P(
    Table, ProtectionCommands,
    ::testing::Values(
        // Readout Protect: two acknowledges, the second once the option bytes are written.
        CommandCase{"ProtectAckAck",
                    Protect,
                    {},
                    {{2, {kAck}}, {2, {kAck}, 40}},
                    "true",
                    "vorher",
                    40,
                    kProtect},
        CommandCase{"ProtectRefused",
                    Protect,
                    {},
                    {{2, {kNack}}},
                    "false",
                    "NAK auf ReadoutProtect-Kommando",
                    1000,
                    kProtect},
        CommandCase{"ProtectSilent",
                    Protect,
                    {},
                    {},
                    "false",
                    "Timeout auf ReadoutProtect-Kommando",
                    1000,
                    kProtect},
        CommandCase{"ProtectSecondSilent",
                    Protect,
                    {},
                    {{2, {kAck}}},
                    "false",
                    "Timeout nach ReadoutProtect",
                    5000,
                    kProtect},
        CommandCase{"ProtectSecondRefused",
                    Protect,
                    {},
                    {{2, {kAck}}, {2, {kNack}, 30}},
                    "false",
                    "NAK nach ReadoutProtect",
                    30,
                    kProtect},
        // Acknowledges of an earlier exchange are not taken for the command's.
        CommandCase{"ProtectDrainsStale",
                    Protect,
                    {kAck, kAck},
                    {},
                    "false",
                    "Timeout auf ReadoutProtect-Kommando",
                    1000,
                    kProtect},
        // Go: the command, then the address with its XOR, each acknowledged.
        CommandCase{"GoToFlash",
                    GoTo(0x08000000),
                    {},
                    {{2, {kAck}}, {7, {kAck}, 1}},
                    "true",
                    "vorher",
                    1,
                    kGoFlash},
        CommandCase{"GoRefused",
                    GoTo(0x08000000),
                    {},
                    {{2, {kNack}}},
                    "false",
                    "NAK auf Go-Kommando",
                    100,
                    {0x21, 0xDE}},
        CommandCase{"GoSilent",
                    GoTo(0x08000000),
                    {},
                    {},
                    "false",
                    "Timeout auf Go-Kommando",
                    100,
                    {0x21, 0xDE}},
        CommandCase{"GoAddressRefused",
                    GoTo(0x20000400),
                    {},
                    {{2, {kAck}}, {7, {kNack}}},
                    "false",
                    "1F Go-Adresse (20000400) nicht angenommen",
                    200,
                    {0x21, 0xDE, 0x20, 0x00, 0x04, 0x00, 0x24}},
        CommandCase{"GoAddressSilent",
                    GoTo(0x08000000),
                    {kAck},
                    {{2, {kAck}}},
                    "false",
                    "00 Go-Adresse (08000000) nicht angenommen",
                    200,
                    kGoFlash},
        // The probe: a refusal of the command alone is the read protection.
        CommandCase{
            "ProbeRefused", Probe, {}, {{2, {kNack}}}, "Refused", "vorher", 100, {0x11, 0xEE}},
        CommandCase{"ProbeSilent", Probe, {}, {}, "NoAnswer", "vorher", 100, {0x11, 0xEE}},
        CommandCase{
            "ProbeOtherByte", Probe, {}, {{2, {0x55}}}, "NoAnswer", "vorher", 100, {0x11, 0xEE}},
        // An accepted command is finished with a read of one byte, which is taken and dropped.
        CommandCase{"ProbeAllowed",
                    Probe,
                    {},
                    {{2, {kAck}}, {7, {kAck}}, {9, {kAck, 0x42}, 2}},
                    "Allowed",
                    "vorher",
                    2,
                    kProbe},
        CommandCase{"ProbeAllowedAddressRefused",
                    Probe,
                    {},
                    {{2, {kAck}}, {7, {kNack}}},
                    "Allowed",
                    "vorher",
                    200,
                    {0x11, 0xEE, 0x08, 0x00, 0x00, 0x00, 0x08}}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvane::testing
