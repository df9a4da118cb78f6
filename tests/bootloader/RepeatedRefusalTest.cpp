// A read-protected bootloader that refuses each command with two NACKs, against the routines with
// the command line's replies: the second NACK never answers the next command.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "bootloader/Bootloader.h"
#include "bootloader/CommandFraming.h"
#include "image/FlashImage.h"
#include "platform/VirtualClock.h"
#include "serial/ComPort.h"
#include "settings/Settings.h"
#include "sim/SimulatedChip.h"

namespace morvane::testing {
namespace {

constexpr uint32_t kFlash = 0x08000000;

struct RefusalCase {
  const char* name;
  std::function<bool(TComPort&)> refused;  // true when the routine saw the refusal
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

class RepeatedRefusal : public ::testing::TestWithParam<std::tuple<RefusalCase, bool>> {
 protected:
  void SetUp() override {
    ClearIniRec();
    IniRec.Flash = kFlash;
    ReadBase = kFlash;
    sim::ChipConfig config;
    config.resetLineCode = 0;
    config.bootLineCode = 0;
    config.boot0Strap = true;
    config.startInBootloader = true;
    config.readProtected = true;
    config.rdpDoubleNack = std::get<1>(GetParam());
    chip_ = std::make_unique<sim::SimulatedChip>(config);
    port_ = std::make_unique<TComPort>(chip_->MakeDriver());
    port_->SetBaud(115200);
    port_->SetWaitStrategy(TWaitStrategy::Block);
    port_->SetStrictReplies(true);
    ASSERT_TRUE(port_->Open());
    ASSERT_TRUE(SyncBootloader(*port_)) << LinkMessage;
  }
  void TearDown() override { port_.reset(); }

  VirtualClock clock_;
  ScopedClock scoped_{clock_};
  std::unique_ptr<sim::SimulatedChip> chip_;
  std::unique_ptr<TComPort> port_;
};

TEST_P(RepeatedRefusal, LeavesNothingForTheNextCommand) {
  EXPECT_TRUE(std::get<0>(GetParam()).refused(*port_));
  EXPECT_EQ(port_->InCount(), 0);
  // The next command, one that the protection allows, gets its own answer.
  EXPECT_EQ(CmdGetId(*port_), std::string("\x79\x01\x04\x14\x79", 5));
  // And a refused one its own refusal, not a stray byte.
  std::string message;
  EXPECT_FALSE(ReadMemory(*port_, kFlash, 16, message));
  EXPECT_EQ(message, "NAK auf Lesekommando ");
}

INSTANTIATE_TEST_SUITE_P(
    Table, RepeatedRefusal,
    ::testing::Combine(::testing::Values(RefusalCase{"Probe",
                                                     [](TComPort& p) {
                                                       return ProbeReadAccess(p, kFlash) ==
                                                              TReadAccess::Refused;
                                                     }},
                                         RefusalCase{"ReadoutProtect",
                                                     [](TComPort& p) {
                                                       return RestartingCommand(
                                                                  p, CmdCodeReadoutProtect, 1000,
                                                                  5000)
                                                                  .command == TRestartReply::Nack;
                                                     }}),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<RefusalCase, bool>>& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) ? "_TwoNacks" : "_OneNack");
    });

}  // namespace
}  // namespace morvane::testing
