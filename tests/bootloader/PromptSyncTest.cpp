// The command line's start-up against the simulated chip in virtual time, on a board whose DTR
// drives reset and RTS BOOT0: the first 0x7F follows the end of reset at once, the bootloader is
// found as soon as it listens, and whatever the extra 0x7F and a late or doubled answer leave on
// the link is gone before the first command. The window keeps its fixed pauses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "bootloader/Bootloader.h"
#include "image/FlashImage.h"
#include "platform/VirtualClock.h"
#include "serial/ComPort.h"
#include "settings/BootloaderStartup.h"
#include "settings/Settings.h"
#include "sim/SimulatedChip.h"

namespace morvane::testing {
namespace {

constexpr uint32_t kFlash = 0x08000000;

struct StartCase {
  const char* name;
  uint32_t bootDelayMs;
  uint32_t latencyUs;
  uint32_t usbPacket;     // 0: no adapter
  bool doubledSyncReply;  // the first 0x7F after a reset answered with two ACKs
};

void PrintTo(const StartCase& c, std::ostream* os) {
  *os << c.name;
}

class StartupFixture {
 protected:
  void MakeChip(const StartCase& c) {
    ClearIniRec();
    IniRec.Reset = 1;  // DTR high resets, RTS low sets BOOT0, as the model is wired
    IniRec.Boot = 4;
    IniRec.Flash = kFlash;
    IniRec.FLeng = 0x80000;
    ReadBase = kFlash;
    sim::ChipConfig config;
    config.bootDelayMs = c.bootDelayMs;
    config.replyLatencyUs = c.latencyUs;
    config.usbPacket = c.usbPacket;
    chip_ = std::make_unique<sim::SimulatedChip>(config);
    if (c.doubledSyncReply) chip_->InjectFault({sim::FaultKind::RepeatByte, 0x7F, 0, 1, 0});
    port_ = std::make_unique<TComPort>(chip_->MakeDriver());
    port_->SetBaud(115200);
    port_->SetWaitStrategy(TWaitStrategy::Block);
    ASSERT_TRUE(port_->Open());
  }
  // The port as the command line sets it up.
  void AsTheCommandLine(uint32_t startupMs = UnknownLineStartupMs) {
    port_->SetStrictReplies(true);
    port_->SetWholeFrames(true);
    port_->SetPromptSync(true);
    port_->SetBootStartupMs(startupMs);
  }
  // Microseconds from the end of reset to the first byte on the wire (its last bit).
  double FirstByteAfterResetMs() const {
    const auto& bytes = chip_->HostBytes();
    if (bytes.empty() || chip_->BootStarts().empty()) return -1;
    return static_cast<double>(bytes.front().timeUs - chip_->BootStarts().back()) / 1000;
  }
  size_t SyncBytesSent() const {
    const auto values = chip_->HostByteValues();
    return static_cast<size_t>(std::count(values.begin(), values.end(), uint8_t{0x7F}));
  }

  VirtualClock clock_;
  ScopedClock scoped_{clock_};
  std::unique_ptr<sim::SimulatedChip> chip_;
  std::unique_ptr<TComPort> port_;
};

class PromptStart : public StartupFixture, public ::testing::TestWithParam<StartCase> {
 protected:
  void SetUp() override { MakeChip(GetParam()); }
  void TearDown() override { port_.reset(); }
};

TEST_P(PromptStart, FindsTheBootloaderAsSoonAsItListensAndLeavesNothingForTheFirstCommand) {
  AsTheCommandLine();
  ASSERT_TRUE(SyncBootloader(*port_)) << LinkMessage;
  EXPECT_TRUE(chip_->Synchronised());
  EXPECT_EQ(chip_->ResetCount(), 1);
  // No pause after the reset: the first 0x7F is on the wire within a few ms of its end.
  EXPECT_GE(FirstByteAfterResetMs(), 0);
  EXPECT_LE(FirstByteAfterResetMs(), 3);
  EXPECT_EQ(chip_->HostBytes().front().value, 0x7F);
  // The bootloader takes the first 0x7F that reaches it once it listens: on a quick link the one
  // after its boot delay, with one 0x7F every 5 ms.
  if (GetParam().latencyUs < 1000 && GetParam().usbPacket == 0) {
    const std::string expected =
        "verbunden beim " + std::to_string((GetParam().bootDelayMs + 4) / 5 + 1) + ". Sync";
    EXPECT_EQ(LinkMessage.substr(0, expected.size()), expected) << LinkMessage;
  }

  // The first commands get their own replies, nothing before or after them.
  EXPECT_EQ(port_->InCount(), 0);
  EXPECT_EQ(CmdGetId(*port_), std::string("\x79\x01\x04\x14\x79", 5));
  for (size_t i = 0; i < 256; ++i) FlashImage[i] = static_cast<uint8_t>(i * 5 + 1);
  std::string message;
  ASSERT_TRUE(ExtendedEraseWholeWithin(*port_, 2000)) << LinkMessage;
  ASSERT_TRUE(WriteMemory(*port_, 0, 256, message)) << message;
  ReadBackImage.fill(0);
  ASSERT_TRUE(ReadMemory(*port_, kFlash, 256, message)) << message;
  EXPECT_TRUE(std::equal(FlashImage.begin(), FlashImage.begin() + 256, ReadBackImage.begin()));
  EXPECT_EQ(port_->InCount(), 0) << "a late reply left for the next command";
}

INSTANTIATE_TEST_SUITE_P(
    Table, PromptStart,
    ::testing::Values(StartCase{"Boot2ms", 2, 50, 0, false},
                      StartCase{"Boot50ms", 50, 50, 0, false},
                      StartCase{"Boot500ms", 500, 50, 0, false},
                      StartCase{"Boot2msLate60ms", 2, 60'000, 0, false},
                      StartCase{"Boot50msLate200ms", 50, 200'000, 0, false},
                      StartCase{"Boot2msBehindUsb", 2, 50, 62, false},
                      StartCase{"Boot500msBehindUsb", 500, 50, 62, false},
                      StartCase{"Boot50msLate100msBehindUsb", 50, 100'000, 62, false},
                      StartCase{"Boot2msDoubledReply", 2, 50, 0, true},
                      StartCase{"Boot50msDoubledReplyBehindUsb", 50, 50, 62, true},
                      StartCase{"Boot500msDoubledReplyLate100ms", 500, 100'000, 0, true}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

struct WindowCase {
  const char* name;
  uint32_t bootDelayMs;
  bool synced;  // 100 ms of pause and ten 0x7F 30 ms apart reach a bootloader up by then
};

void PrintTo(const WindowCase& c, std::ostream* os) {
  *os << c.name;
}

class WindowStart : public StartupFixture, public ::testing::TestWithParam<WindowCase> {
 protected:
  void SetUp() override { MakeChip({GetParam().name, GetParam().bootDelayMs, 50, 0, false}); }
  void TearDown() override { port_.reset(); }
};

TEST_P(WindowStart, KeepsItsFixedPauses) {
  EXPECT_EQ(SyncBootloader(*port_), GetParam().synced) << LinkMessage;
  EXPECT_NEAR(FirstByteAfterResetMs(), 100, 1);
  if (!GetParam().synced) {
    EXPECT_EQ(SyncBytesSent(), 10u);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, WindowStart,
                         ::testing::Values(WindowCase{"Boot2ms", 2, true},
                                           WindowCase{"Boot50ms", 50, true},
                                           WindowCase{"Boot500ms", 500, false}),
                         [](const ::testing::TestParamInfo<WindowCase>& info) {
                           return std::string(info.param.name);
                         });

struct LimitCase {
  const char* name;
  uint32_t productId;  // the line whose start-up limit the port is given
  uint32_t bootDelayMs;
  bool synced;
};

void PrintTo(const LimitCase& c, std::ostream* os) {
  *os << c.name;
}

class StartupLimit : public StartupFixture, public ::testing::TestWithParam<LimitCase> {
 protected:
  void SetUp() override { MakeChip({GetParam().name, GetParam().bootDelayMs, 50, 0, false}); }
  void TearDown() override { port_.reset(); }
};

// The 0x7F go on until the line's limit (AN2606 Table 227) and the link's 400 ms have passed.
TEST_P(StartupLimit, EndsAtTheLinesLimit) {
  const uint32_t limitMs = BootloaderStartupMs(GetParam().productId);
  AsTheCommandLine(limitMs);
  EXPECT_EQ(SyncBootloader(*port_), GetParam().synced) << LinkMessage;
  const double tookMs = static_cast<double>(clock_.PeekUs() - chip_->BootStarts().back()) / 1000;
  if (GetParam().synced) {
    EXPECT_TRUE(chip_->Synchronised());
    EXPECT_EQ(port_->InCount(), 0);
    EXPECT_EQ(CmdGetId(*port_).size(), 5u);
  } else {
    EXPECT_EQ(LinkMessage, " Timeout beim Synchronisieren");
    EXPECT_NEAR(tookMs, limitMs + 400.0, 8);
    // One 0x7F every 5 ms, from the end of reset on.
    EXPECT_NEAR(static_cast<double>(SyncBytesSent()), (limitMs + 400.0) / 5, 3);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, StartupLimit,
                         ::testing::Values(
                             // L47x/L48x without LSE: up to 2560.5 ms, and the HSE time-out on top.
                             LimitCase{"L47xBootsIn2600ms", 0x415, 2600, true},
                             LimitCase{"G0DoesNotWait2600ms", 0x466, 2600, false},
                             LimitCase{"F105WithPa9HighBootsIn520ms", 0x418, 520, true},
                             LimitCase{"F103GivesUpOnASilentChip", 0x414, 100'000, false},
                             LimitCase{"UnknownLineWaits3s", 0x0, 3200, true},
                             LimitCase{"UnknownLineGivesUp", 0x0, 100'000, false}),
                         [](const ::testing::TestParamInfo<LimitCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace morvane::testing
