// Links that answer late (radio, Bluetooth serial, USB adapters), between the protocol routines
// and the simulated chip in virtual time: with the command line's replies every command works up
// to 200 ms of reply delay; the window keeps its fixed waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "bootloader/Bootloader.h"
#include "image/FlashImage.h"
#include "platform/VirtualClock.h"
#include "serial/ComPort.h"
#include "settings/Settings.h"
#include "sim/SimulatedChip.h"

namespace morvane::testing {
namespace {

constexpr uint32_t kFlash = 0x08000000;

struct SlowCase {
  const char* name;
  uint32_t latencyUs;
  uint32_t usbPacket;     // 0: no adapter
  bool doubledSyncReply;  // the first 0x7F after a reset answered with two ACKs
};

void PrintTo(const SlowCase& c, std::ostream* os) {
  *os << c.name;
}

// A board without reset wiring (BOOT0 strapped), as morvane-chipsim is, at 115200 baud.
class SlowLink : public ::testing::TestWithParam<SlowCase> {
 protected:
  void SetUp() override {
    ClearIniRec();
    IniRec.Flash = kFlash;
    IniRec.FLeng = 0x80000;
    ReadBase = kFlash;
    sim::ChipConfig config;
    config.resetLineCode = 0;
    config.bootLineCode = 0;
    config.boot0Strap = true;
    config.startInBootloader = true;
    config.replyLatencyUs = GetParam().latencyUs;
    config.usbPacket = GetParam().usbPacket;
    chip_ = std::make_unique<sim::SimulatedChip>(config);
    if (GetParam().doubledSyncReply)
      chip_->InjectFault({sim::FaultKind::RepeatByte, 0x7F, 0, 1, 0});
    port_ = std::make_unique<TComPort>(chip_->MakeDriver());
    port_->SetBaud(115200);
    port_->SetWaitStrategy(TWaitStrategy::Block);
    ASSERT_TRUE(port_->Open());
  }
  void TearDown() override { port_.reset(); }

  VirtualClock clock_;
  ScopedClock scoped_{clock_};
  std::unique_ptr<sim::SimulatedChip> chip_;
  std::unique_ptr<TComPort> port_;
};

TEST_P(SlowLink, EveryCommandWorksWithTheCommandLinesReplies) {
  port_->SetStrictReplies(true);
  port_->SetWholeFrames(true);
  ASSERT_TRUE(SyncBootloader(*port_)) << LinkMessage;
  EXPECT_GE(port_->ReplyBoundMs(), GetParam().latencyUs / 1000);
  EXPECT_EQ(CmdGet(*port_).size(), 15u);
  EXPECT_EQ(CmdGetId(*port_), std::string("\x79\x01\x04\x14\x79", 5));
  ASSERT_TRUE(ExtendedEraseWholeWithin(*port_, 2000)) << LinkMessage;
  for (size_t i = 0; i < 256; ++i) FlashImage[i] = static_cast<uint8_t>(i * 7 + 3);
  std::string message;
  ASSERT_TRUE(WriteMemory(*port_, 0, 256, message)) << message;
  ReadBackImage.fill(0);
  ASSERT_TRUE(ReadMemory(*port_, kFlash, 256, message)) << message;
  EXPECT_TRUE(std::equal(FlashImage.begin(), FlashImage.begin() + 256, ReadBackImage.begin()));
  EXPECT_EQ(ProbeReadAccess(*port_, kFlash), TReadAccess::Allowed);
  // Again, now on a bootloader that is synchronised already and takes the 0x7F as commands.
  ASSERT_TRUE(SyncBootloader(*port_)) << LinkMessage;
  ASSERT_TRUE(ReadMemory(*port_, kFlash + 16, 16, message)) << message;
  EXPECT_EQ(ReadBackImage[16], FlashImage[16]);
  EXPECT_EQ(port_->InCount(), 0) << "a late reply left for the next command";
}

INSTANTIATE_TEST_SUITE_P(Table, SlowLink,
                         ::testing::Values(SlowCase{"Direct", 50, 0, false},
                                           SlowCase{"Late60ms", 60'000, 0, false},
                                           SlowCase{"Late100ms", 100'000, 0, false},
                                           SlowCase{"Late200ms", 200'000, 0, false},
                                           SlowCase{"Late200msBehindUsb", 200'000, 62, false},
                                           SlowCase{"DoubledSyncReply", 50, 0, true},
                                           SlowCase{"DoubledSyncReplyBehindUsb", 50, 62, true},
                                           SlowCase{"DoubledSyncReplyLate100ms", 100'000, 0, true}),
                         [](const ::testing::TestParamInfo<SlowCase>& info) {
                           return std::string(info.param.name);
                         });

class WindowOnASlowLink : public SlowLink {};

// The window's erase command waits its fixed 100 ms for the acknowledge, reading past the
// late NACKs of the synchronisation, and fails.
TEST_P(WindowOnASlowLink, KeepsItsFixedWaits) {
  ASSERT_TRUE(SyncBootloader(*port_)) << LinkMessage;
  EXPECT_EQ(port_->ReplyBoundMs(), 0u);
  const uint64_t start = clock_.PeekUs();
  EXPECT_FALSE(ExtendedEraseWholeWithin(*port_, 2000));
  EXPECT_NEAR(static_cast<double>(clock_.PeekUs() - start) / 1000, 100, 2);
}

INSTANTIATE_TEST_SUITE_P(Table, WindowOnASlowLink,
                         ::testing::Values(SlowCase{"Late100ms", 100'000, 0, false},
                                           SlowCase{"Late200ms", 200'000, 0, false}),
                         [](const ::testing::TestParamInfo<SlowCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace morvane::testing
