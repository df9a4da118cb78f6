#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "bootloader/Bootloader.h"
#include "bootloader/StatusBar.h"
#include "image/FlashImage.h"
#include "platform/VirtualClock.h"
#include "serial/ComPort.h"
#include "serial/CountingDriver.h"
#include "settings/Settings.h"
#include "sim/SimulatedChip.h"

namespace morvane::testing {
namespace {

constexpr uint32_t kFlash = 0x08000000;
constexpr uint32_t kPage = 0x800;

sim::ChipConfig F103() {
  sim::ChipConfig config;
  config.flashBase = kFlash;
  config.flashSize = 0x80000;
  config.pageSize = kPage;
  config.productId = 0x0414;
  config.bootloaderVersion = 0x22;
  config.eraseCommand = 0x44;
  return config;
}

// The host against the simulated chip at 115200 baud in virtual time, wired as the defaults
// are (reset on DTR high, BOOT0 on RTS low).
class ChipLink : public ::testing::Test {
 protected:
  void Connect(const sim::ChipConfig& config = F103()) {
    ClearIniRec();
    IniRec.Reset = 1;
    IniRec.Boot = 4;
    IniRec.Flash = kFlash;
    ReadBase = kFlash;
    port_.reset();  // its driver refers to the chip it replaces
    chip_ = std::make_unique<sim::SimulatedChip>(config);
    port_ = std::make_unique<TComPort>(chip_->MakeDriver());
    port_->SetBaud(115200);
    ASSERT_TRUE(port_->Open());
  }
  void ConnectAndSync(const sim::ChipConfig& config = F103()) {
    ASSERT_NO_FATAL_FAILURE(Connect(config));
    ASSERT_TRUE(SyncBootloader(*port_)) << LinkMessage;
    chip_->ClearWireLog();
  }
  double MsSince(uint64_t us) const { return static_cast<double>(clock_.PeekUs() - us) / 1000; }

  // Writes `size` bytes of FlashImage from offset 0 in 256-byte blocks.
  void WriteImage(int32_t size) {
    std::string message;
    for (int32_t offset = 0; offset < size; offset += 256)
      ASSERT_TRUE(WriteMemory(*port_, offset, 256, message)) << offset << ": " << message;
  }
  void ReadImage(int32_t size) {
    std::string message;
    for (int32_t offset = 0; offset < size; offset += 256)
      ASSERT_TRUE(ReadMemory(*port_, kFlash + static_cast<uint32_t>(offset), 256, message))
          << offset << ": " << message;
  }

  VirtualClock clock_;
  ScopedClock scoped_{clock_};
  std::unique_ptr<sim::SimulatedChip> chip_;
  std::unique_ptr<TComPort> port_;
};

void FillPattern(int32_t size) {
  for (int32_t i = 0; i < size; ++i)
    FlashImage[static_cast<size_t>(i)] = static_cast<uint8_t>((i * 31) ^ (i >> 8));
}

TEST_F(ChipLink, SyncAndIdentification) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  ASSERT_TRUE(SyncBootloader(*port_));
  EXPECT_TRUE(std::regex_match(LinkMessage, std::regex("verbunden beim 1\\. Sync, nach \\d+ ms")))
      << LinkMessage;
  EXPECT_TRUE(chip_->Synchronised());

  const std::string get = CmdGet(*port_);
  ASSERT_GE(get.size(), 5u);
  EXPECT_EQ(get.size(), static_cast<uint8_t>(get[1]) + 4u);
  EXPECT_EQ(static_cast<uint8_t>(get[0]), ACK);
  EXPECT_EQ(static_cast<uint8_t>(get[2]), 0x22);
  EXPECT_EQ(static_cast<uint8_t>(get.back()), ACK);
  EXPECT_NE(get.find('\x44', 3), std::string::npos);

  const uint64_t before = clock_.PeekUs();
  EXPECT_EQ(CmdGetVersion(*port_), std::string("\x79\x22\x00\x00\x79", 5));
  EXPECT_NEAR(MsSince(before), 300.0, 2.0);  // the version byte read as a count
  EXPECT_EQ(CmdGetId(*port_), std::string("\x79\x01\x04\x14\x79", 5));
  const std::vector<uint8_t> sent = chip_->HostByteValues();
  EXPECT_EQ(sent, (std::vector<uint8_t>{0x7F, 0x00, 0xFF, 0x01, 0xFE, 0x02, 0xFD}));
}

TEST_F(ChipLink, WrongBaudRateNeverSynchronises) {
  sim::ChipConfig config = F103();
  config.baud = 57600;
  ASSERT_NO_FATAL_FAILURE(Connect(config));
  const uint64_t before = clock_.PeekUs();
  EXPECT_FALSE(SyncBootloader(*port_));
  EXPECT_EQ(LinkMessage, " Timeout beim Synchronisieren");
  EXPECT_LT(MsSince(before), 425.0);
}

TEST_F(ChipLink, Write64KiBAndReadBack) {
  ASSERT_NO_FATAL_FAILURE(ConnectAndSync());
  const int32_t size = 0x10000;
  FillPattern(size);
  ASSERT_NO_FATAL_FAILURE(WriteImage(size));
  EXPECT_TRUE(std::equal(FlashImage.begin(), FlashImage.begin() + size, chip_->Flash().begin()));
  EXPECT_EQ(chip_->Flash()[size], 0xFF);

  std::fill(ReadBackImage.begin(), ReadBackImage.begin() + size + 1, 0x00);
  ASSERT_NO_FATAL_FAILURE(ReadImage(size));
  EXPECT_TRUE(std::equal(FlashImage.begin(), FlashImage.begin() + size, ReadBackImage.begin()));
  EXPECT_EQ(ReadBackImage[size], 0x00);
}

TEST_F(ChipLink, MassEraseWithEitherCommand) {
  for (uint8_t command : {uint8_t{0x43}, uint8_t{0x44}}) {
    SCOPED_TRACE(command);
    sim::ChipConfig config = F103();
    config.eraseCommand = command;
    ASSERT_NO_FATAL_FAILURE(ConnectAndSync(config));
    const std::string report = LinkMessage;
    std::fill_n(chip_->Flash().begin(), 3 * kPage, 0x00);
    chip_->Flash().back() = 0x00;
    class : public TStatusBar {
     public:
      void SetText(const std::string&) override {}
      std::string Text() const override { return {}; }
      void Repaint() override {}
    } bar;
    const bool ok =
        command == 0x43 ? EraseMemory(*port_, 0, 0, bar) : ExtendedErase(*port_, 1, 0, bar);
    ASSERT_TRUE(ok) << LinkMessage;
    EXPECT_EQ(LinkMessage, report);
    EXPECT_TRUE(std::all_of(chip_->Flash().begin(), chip_->Flash().end(),
                            [](uint8_t b) { return b == 0xFF; }));
  }
}

TEST_F(ChipLink, PageEraseLeavesTheRest) {
  ASSERT_NO_FATAL_FAILURE(ConnectAndSync());
  std::fill_n(chip_->Flash().begin(), 5 * kPage, 0x00);
  class Bar : public TStatusBar {
   public:
    void SetText(const std::string& text) override { text_ = text; }
    std::string Text() const override { return text_; }
    void Repaint() override { ++repaints; }
    int repaints = 0;
    std::string text_;
  } bar;
  ASSERT_TRUE(ExtendedErase(*port_, 2, 4, bar)) << LinkMessage;
  EXPECT_EQ(bar.repaints, 4);
  EXPECT_EQ(bar.Text(), "Lösche Page 3");
  EXPECT_TRUE(std::regex_match(LinkMessage, std::regex("größte Löschzeit: \\d+ ms")))
      << LinkMessage;
  const auto& flash = chip_->Flash();
  EXPECT_TRUE(
      std::all_of(flash.begin(), flash.begin() + 4 * kPage, [](uint8_t b) { return b == 0xFF; }));
  EXPECT_TRUE(std::all_of(flash.begin() + 4 * kPage, flash.begin() + 5 * kPage,
                          [](uint8_t b) { return b == 0x00; }));
}

TEST_F(ChipLink, UnprotectThenResynchronise) {
  sim::ChipConfig config = F103();
  config.readProtected = true;
  config.writeProtected = true;
  ASSERT_NO_FATAL_FAILURE(ConnectAndSync(config));
  std::string message;
  EXPECT_FALSE(ReadMemory(*port_, kFlash, 16, message));
  EXPECT_EQ(message, "NAK auf Lesekommando ");

  EXPECT_TRUE(ReadoutUnprotect(*port_));
  ASSERT_TRUE(SyncBootloader(*port_)) << LinkMessage;
  EXPECT_FALSE(chip_->ReadProtected());
  EXPECT_TRUE(WriteUnprotect(*port_));
  EXPECT_EQ(LinkMessage, "no proc wunprot 79");
  ASSERT_TRUE(SyncBootloader(*port_)) << LinkMessage;
  EXPECT_FALSE(chip_->WriteProtected());

  FillPattern(256);
  EXPECT_TRUE(WriteMemory(*port_, 0, 256, message)) << message;
  EXPECT_TRUE(ReadMemory(*port_, kFlash, 256, message)) << message;
  EXPECT_TRUE(std::equal(FlashImage.begin(), FlashImage.begin() + 256, ReadBackImage.begin()));
}

// --- injected faults -------------------------------------------------------------------------

using Action = std::function<std::pair<bool, std::string>(TComPort&)>;

std::pair<bool, std::string> ReadBlock(TComPort& port) {
  std::string message;
  const bool ok = ReadMemory(port, kFlash + 0x100, 256, message);
  return {ok, message};
}

std::pair<bool, std::string> WriteBlock(TComPort& port) {
  std::string message;
  const bool ok = WriteMemory(port, 0x100, 256, message);
  return {ok, message};
}

struct NullBar final : TStatusBar {
  void SetText(const std::string&) override {}
  std::string Text() const override { return {}; }
  void Repaint() override {}
};

std::pair<bool, std::string> EraseAll(TComPort& port) {
  NullBar bar;
  const bool ok = ExtendedErase(port, 0, 0, bar);
  return {ok, LinkMessage};
}

std::pair<bool, std::string> ErasePages(TComPort& port) {
  NullBar bar;
  const bool ok = ExtendedErase(port, 2, 6, bar);
  return {ok, LinkMessage};
}

std::pair<bool, std::string> Unprotect(TComPort& port) {
  const bool ok = WriteUnprotect(port);
  return {ok, LinkMessage};
}

struct FaultCase {
  const char* name;
  sim::Fault fault;
  Action action;
  const char* messagePattern;
  double limitMs;  // the routine's worst case
};

class Faults : public ChipLink, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, FailWithinLimitStayInBuffersAndRecover) {
  const FaultCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(ConnectAndSync());
  FillPattern(0x200);
  std::fill(ReadBackImage.begin(), ReadBackImage.begin() + 0x300, 0xA5);
  chip_->InjectFault(c.fault);
  const uint64_t before = clock_.PeekUs();
  const auto [ok, message] = c.action(*port_);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(std::regex_match(message, std::regex(c.messagePattern))) << message;
  EXPECT_LE(MsSince(before), c.limitMs + 2);
  // Nothing outside the read block was touched.
  EXPECT_TRUE(std::all_of(ReadBackImage.begin(), ReadBackImage.begin() + 0x100,
                          [](uint8_t b) { return b == 0xA5; }));
  EXPECT_TRUE(std::all_of(ReadBackImage.begin() + 0x200, ReadBackImage.begin() + 0x300,
                          [](uint8_t b) { return b == 0xA5; }));

  chip_->ClearFaults();
  ASSERT_TRUE(SyncBootloader(*port_)) << LinkMessage;
  std::string again;
  EXPECT_TRUE(ReadMemory(*port_, kFlash, 256, again)) << again;
}

using sim::FaultKind;

INSTANTIATE_TEST_SUITE_P(Table, Faults,
                         ::testing::Values(FaultCase{"ReadCommandSilent",
                                                     {FaultKind::Silence, 0x11, 0},
                                                     ReadBlock,
                                                     "NAK auf Lesekommando ",
                                                     100},
                                           FaultCase{"ReadCommandCorrupt",
                                                     {FaultKind::CorruptByte, 0x11, 0},
                                                     ReadBlock,
                                                     "NAK auf Lesekommando ",
                                                     100},
                                           FaultCase{"ReadAddressNack",
                                                     {FaultKind::Nack, 0x11, 1},
                                                     ReadBlock,
                                                     "\\(1F\\) NAK auf Adresse 08000100",
                                                     300},
                                           FaultCase{"ReadDataDropped",
                                                     {FaultKind::DropByte, 0x11, 2, 1, 10},
                                                     ReadBlock,
                                                     "Timeout, gelesen: 255 Bytes",
                                                     2400},
                                           FaultCase{"ReadResetMidBlock",
                                                     {FaultKind::ResetMidTransfer, 0x11, 2, 1, 100},
                                                     ReadBlock,
                                                     "Timeout, gelesen: \\d+ Bytes",
                                                     2400},
                                           FaultCase{"WriteCommandCorrupt",
                                                     {FaultKind::CorruptByte, 0x31, 0},
                                                     WriteBlock,
                                                     "86 Timeout auf Schreibkommando",
                                                     1000},
                                           FaultCase{"WriteAddressSilent",
                                                     {FaultKind::Silence, 0x31, 1},
                                                     WriteBlock,
                                                     "00 Adresse \\(08000100\\) nicht angenommen",
                                                     1200},
                                           FaultCase{"WriteDataNack",
                                                     {FaultKind::Nack, 0x31, 2},
                                                     WriteBlock,
                                                     "1F NAK bei \\$00000100",
                                                     3200},
                                           FaultCase{"WriteDataSilent",
                                                     {FaultKind::Silence, 0x31, 2},
                                                     WriteBlock,
                                                     "00 Timeout bei \\$00000100",
                                                     3200},
                                           FaultCase{"EraseSilent",
                                                     {FaultKind::Silence, 0x44, 2},
                                                     EraseAll,
                                                     "Timeout beim Löschen \\(ExtErase\\) ",
                                                     800},
                                           FaultCase{"PageEraseNack",
                                                     {FaultKind::Nack, 0x44, 2, 3},
                                                     ErasePages,
                                                     "NAK nach Löschen \\(ExtErase\\) Page 2",
                                                     3 * 5100},
                                           FaultCase{"UnprotectNack",
                                                     {FaultKind::Nack, 0x73, 0},
                                                     Unprotect,
                                                     "no cmd wunprot 1F",
                                                     5000}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(ChipLink, CorruptDataByteIsStoredAsReceived) {
  ASSERT_NO_FATAL_FAILURE(ConnectAndSync());
  std::fill_n(chip_->Flash().begin(), 256, 0x00);
  chip_->InjectFault({FaultKind::CorruptByte, 0x11, 2, 1, 6, 0x01});
  std::string message;
  ASSERT_TRUE(ReadMemory(*port_, kFlash, 256, message)) << message;
  const auto differing = std::count_if(ReadBackImage.begin(), ReadBackImage.begin() + 256,
                                       [](uint8_t b) { return b != 0x00; });
  EXPECT_EQ(differing, 1);
}

TEST_F(ChipLink, IdentificationCutShortEndsAtLimit) {
  ASSERT_NO_FATAL_FAILURE(ConnectAndSync());
  chip_->InjectFault({FaultKind::DropByte, 0x02, 0, 1, 4});
  const uint64_t before = clock_.PeekUs();
  EXPECT_EQ(CmdGetId(*port_), std::string("\x79\x01\x04\x14", 4));
  EXPECT_NEAR(MsSince(before), 300.0, 2.0);
}

// A command's frames (command and complement, address and checksum, length with data and
// checksum, erase list) reach the driver in one write each when the port takes whole frames, and
// byte by byte, the data block apart, as the window sends them; the wire carries the same bytes.
struct FrameCase {
  const char* name;
  uint8_t eraseCommand;
  std::function<bool(TComPort&)> run;
  uint64_t wholeWrites;
  uint64_t byteWrites;
};

void PrintTo(const FrameCase& c, std::ostream* os) {
  *os << c.name;
}

struct QuietBar final : TStatusBar {
  void SetText(const std::string&) override {}
  std::string Text() const override { return {}; }
  void Repaint() override {}
};

class Frames : public ::testing::TestWithParam<FrameCase> {
 protected:
  // The bytes the chip saw and the writes that carried them.
  std::pair<std::vector<uint8_t>, uint64_t> Run(bool wholeFrames) {
    const FrameCase& c = GetParam();
    ClearIniRec();
    IniRec.Reset = 1;
    IniRec.Boot = 4;
    IniRec.Flash = kFlash;
    ReadBase = kFlash;
    FillPattern(256);
    sim::ChipConfig config = F103();
    config.eraseCommand = c.eraseCommand;
    sim::SimulatedChip chip(config);
    TComPort port(std::make_unique<CountingDriver>(chip.MakeDriver()));
    auto& counting = static_cast<CountingDriver&>(port.Driver());
    port.SetBaud(115200);
    port.SetWholeFrames(wholeFrames);
    EXPECT_TRUE(port.Open());
    EXPECT_TRUE(SyncBootloader(port)) << LinkMessage;
    chip.ClearWireLog();
    counting.ResetCounts();
    EXPECT_TRUE(c.run(port)) << LinkMessage;
    return {chip.HostByteValues(), counting.Writes()};
  }

  VirtualClock clock_;
  ScopedClock scoped_{clock_};
};

TEST_P(Frames, OneWriteEachWithTheSameBytesOnTheWire) {
  const auto [wholeBytes, wholeWrites] = Run(true);
  const auto [singleBytes, singleWrites] = Run(false);
  EXPECT_EQ(wholeWrites, GetParam().wholeWrites);
  EXPECT_EQ(singleWrites, GetParam().byteWrites);
  EXPECT_FALSE(wholeBytes.empty());
  EXPECT_EQ(wholeBytes, singleBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, Frames,
    ::testing::Values(FrameCase{"Get", 0x44, [](TComPort& p) { return CmdGet(p).size() > 4; }, 1,
                                2},
                      FrameCase{"ReadMemory", 0x44,
                                [](TComPort& p) {
                                  std::string message;
                                  return ReadMemory(p, kFlash, 256, message);
                                },
                                3, 2 + 5 + 2},
                      FrameCase{"WriteMemory", 0x44,
                                [](TComPort& p) {
                                  std::string message;
                                  return WriteMemory(p, 0, 256, message);
                                },
                                3, 2 + 5 + 3},
                      FrameCase{"ExtendedEraseWhole", 0x44,
                                [](TComPort& p) {
                                  QuietBar bar;
                                  return ExtendedErase(p, 0, 0, bar);
                                },
                                2, 2 + 3},
                      FrameCase{"ExtendedErasePage", 0x44,
                                [](TComPort& p) {
                                  QuietBar bar;
                                  return ExtendedErase(p, 2, 1, bar);
                                },
                                2, 2 + 5},
                      FrameCase{"ErasePage", 0x43,
                                [](TComPort& p) { return EraseMemoryPage(p, 3, 100); }, 2, 2 + 3}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvane::testing
