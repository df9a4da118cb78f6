// Read protection and Go between the protocol routines and the simulated chip, in virtual time,
// on a board without reset wiring (BOOT0 strapped high), so that every restart is the chip's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bootloader/Bootloader.h"
#include "image/FlashImage.h"
#include "platform/VirtualClock.h"
#include "serial/ComPort.h"
#include "settings/Settings.h"
#include "sim/SimulatedChip.h"

namespace morvane::testing {
namespace {

constexpr uint32_t kFlash = 0x08000000;

sim::ChipConfig StrappedBoard() {
  sim::ChipConfig config;
  config.resetLineCode = 0;
  config.bootLineCode = 0;
  config.boot0Strap = true;
  config.startInBootloader = true;
  return config;
}

class ProtectionExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearIniRec();
    IniRec.Flash = kFlash;  // RESET and BOOT 0: no line is driven
    ReadBase = kFlash;
    port_.SetBaud(115200);
    ASSERT_TRUE(port_.Open());
    ASSERT_TRUE(SyncBootloader(port_)) << LinkMessage;
  }
  void Wait(uint64_t us) {
    const uint64_t end = clock_.PeekUs() + us;
    while (clock_.PeekUs() < end) chip_.NextEventUs();
  }
  bool FlashBlank() {
    return std::all_of(chip_.Flash().begin(), chip_.Flash().end(),
                       [](uint8_t b) { return b == 0xFF; });
  }

  VirtualClock clock_;
  ScopedClock scoped_{clock_};
  sim::SimulatedChip chip_{StrappedBoard()};
  TComPort port_{chip_.MakeDriver()};
};

TEST_F(ProtectionExchange, ProtectedChipRefusesAllButIdentificationUntilUnprotected) {
  for (int i = 0; i < 256; ++i) FlashImage[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  std::string message;
  ASSERT_TRUE(WriteMemory(port_, 0, 256, message)) << message;
  const int resets = chip_.ResetCount();

  ASSERT_TRUE(ReadoutProtect(port_)) << LinkMessage;
  EXPECT_TRUE(chip_.ReadProtected());
  // The chip restarts by itself: until synchronised again, nothing answers.
  Wait(20'000);
  EXPECT_EQ(chip_.ResetCount(), resets + 1);
  EXPECT_TRUE(CmdGetId(port_).empty());
  ASSERT_TRUE(SyncBootloader(port_)) << LinkMessage;
  EXPECT_EQ(LinkMessage.rfind("verbunden", 0), 0u) << "a fresh bootloader answers 0x7F with ACK";

  EXPECT_EQ(ProbeReadAccess(port_, kFlash), TReadAccess::Refused);
  EXPECT_FALSE(ReadMemory(port_, kFlash, 16, message));
  EXPECT_EQ(message, "NAK auf Lesekommando ");
  EXPECT_FALSE(WriteMemory(port_, 0, 256, message));
  EXPECT_EQ(message, " NAK auf Schreibkommando");
  EXPECT_FALSE(Go(port_, kFlash));
  EXPECT_EQ(LinkMessage, "NAK auf Go-Kommando");
  EXPECT_TRUE(chip_.Jumps().empty());
  EXPECT_FALSE(ReadoutProtect(port_));
  EXPECT_EQ(LinkMessage, "NAK auf ReadoutProtect-Kommando");
  EXPECT_EQ(CmdGetId(port_), std::string("\x79\x01\x04\x14\x79", 5));
  EXPECT_EQ(chip_.Flash()[255], 255) << "protection keeps the flash";

  ASSERT_TRUE(ReadoutUnprotectWithin(port_, 5000));
  EXPECT_FALSE(chip_.ReadProtected());
  EXPECT_TRUE(FlashBlank());
  ASSERT_FALSE(chip_.Erases().empty());
  EXPECT_TRUE(chip_.Erases().back().wholeFlash);
  Wait(20'000);
  ASSERT_TRUE(SyncBootloader(port_)) << LinkMessage;
  EXPECT_EQ(ProbeReadAccess(port_, kFlash), TReadAccess::Allowed);
  // The probe left the bootloader waiting for a command.
  EXPECT_TRUE(ReadMemory(port_, kFlash, 256, message)) << message;
  EXPECT_EQ(ReadBackImage[0], 0xFF);
}

TEST_F(ProtectionExchange, GoJumpsAndTheBootloaderFallsSilent) {
  // A refused address is no jump: the bootloader still takes commands.
  EXPECT_FALSE(Go(port_, 0x10000000));
  EXPECT_EQ(LinkMessage, "1F Go-Adresse (10000000) nicht angenommen");
  EXPECT_TRUE(chip_.Jumps().empty());
  EXPECT_EQ(ProbeReadAccess(port_, kFlash), TReadAccess::Allowed);

  ASSERT_TRUE(Go(port_, kFlash)) << LinkMessage;
  Wait(5'000);
  EXPECT_EQ(chip_.Jumps(), std::vector<uint32_t>{kFlash});
  EXPECT_TRUE(chip_.InApplication());
  // The application does not speak the protocol, and nothing resets the chip.
  EXPECT_FALSE(SyncBootloader(port_));
  EXPECT_EQ(LinkMessage, " Timeout beim Synchronisieren");
}

}  // namespace
}  // namespace morvane::testing
