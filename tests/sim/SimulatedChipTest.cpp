#include "sim/SimulatedChip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/VirtualClock.h"
#include "serial/ComPort.h"
#include "serial/PortMapping.h"
#include "tests/sim/SimBench.h"
#include "tests/support/ScopedEnv.h"

namespace morvane::sim {
namespace {

class BootloaderTest : public Bench {};

TEST_F(BootloaderTest, SynchronisesAfterResetIntoBootloader) {
  ResetInto(true);
  Collect(5'000);
  EXPECT_TRUE(chip_.InBootloader());
  EXPECT_FALSE(chip_.Synchronised());
  // Anything but 0x7F is ignored while the autobaud waits.
  EXPECT_TRUE(Exchange({0x00, 0x55}).empty());
  EXPECT_EQ(Exchange({0x7F}), Bytes{ACK});
  EXPECT_TRUE(chip_.Synchronised());
  // A second 0x7F is the first byte of a command, refused once its complement is wrong.
  EXPECT_TRUE(Exchange({0x7F}).empty());
  EXPECT_EQ(Exchange({0x7F}), Bytes{NACK});
}

TEST_F(BootloaderTest, IdentificationAnswers) {
  Sync();
  EXPECT_EQ(Exchange({0x00, 0xFF}), (Bytes{ACK, 11, 0x22, 0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x44,
                                           0x63, 0x73, 0x82, 0x92, ACK}));
  EXPECT_EQ(Exchange({0x01, 0xFE}), (Bytes{ACK, 0x22, 0x00, 0x00, ACK}));
  EXPECT_EQ(Exchange({0x02, 0xFD}), (Bytes{ACK, 0x01, 0x04, 0x14, ACK}));
}

TEST_F(BootloaderTest, RefusesUnknownCommandsAndBadComplements) {
  Sync();
  EXPECT_EQ(Exchange({0x43, 0xBC}), Bytes{NACK});  // this chip offers Extended Erase only
  EXPECT_EQ(Exchange({0x00, 0x00}), Bytes{NACK});
  EXPECT_EQ(Exchange({0x55, 0xAA}), Bytes{NACK});
  EXPECT_EQ(Exchange({0x02, 0xFD}).size(), 5u);  // still in step after the refusals
}

TEST_F(BootloaderTest, ReadMemoryWireExchange) {
  Sync();
  chip_.Flash()[0x100] = 0x12;
  chip_.Flash()[0x101] = 0x34;
  EXPECT_EQ(ReadMem(0x08000100, 2), (Bytes{0x12, 0x34}));
  EXPECT_EQ(ReadMem(0x08000000, 256).size(), 256u);
  EXPECT_EQ(ReadMem(0x1FFFF800, 4), (Bytes{0xA5, 0x5A, 0xFF, 0x00}));  // option bytes

  // Refusals: bad address checksum, an address outside every memory, a bad length complement,
  // a block running past the end of the flash.
  EXPECT_EQ(Exchange({0x11, 0xEE}), Bytes{ACK});
  EXPECT_EQ(Exchange({0x08, 0x00, 0x00, 0x00, 0x00}), Bytes{NACK});
  EXPECT_EQ(Exchange({0x11, 0xEE}), Bytes{ACK});
  EXPECT_EQ(Exchange(Address(0x08080000)), Bytes{NACK});
  EXPECT_EQ(Exchange({0x11, 0xEE}), Bytes{ACK});
  EXPECT_EQ(Exchange(Address(0x08000000)), Bytes{ACK});
  EXPECT_EQ(Exchange({0x03, 0xFB}), Bytes{NACK});
  EXPECT_EQ(Exchange({0x11, 0xEE}), Bytes{ACK});
  EXPECT_EQ(Exchange(Address(0x0807FF80)), Bytes{ACK});
  EXPECT_EQ(Exchange({0xFF, 0x00}), Bytes{NACK});
}

TEST_F(BootloaderTest, WriteMemoryProgramsOnlyOneToZeroBits) {
  Sync();
  EXPECT_EQ(WriteMem(0x08000010, {0xF0, 0x0F, 0xAA, 0x55}), Bytes{ACK});
  EXPECT_EQ(WriteMem(0x08000010, {0x3C, 0xFF, 0xFF, 0x00}), Bytes{ACK});
  const auto& f = chip_.Flash();
  EXPECT_EQ((Bytes{f[0x10], f[0x11], f[0x12], f[0x13]}), (Bytes{0x30, 0x0F, 0xAA, 0x00}));
  EXPECT_EQ(f[0x14], 0xFF);
  EXPECT_EQ(ReadMem(0x08000010, 4), (Bytes{0x30, 0x0F, 0xAA, 0x00}));

  // The exact bytes a host sends for 01 02 03 04 at the flash start.
  chip_.ClearWireLog();
  WriteMem(0x08000000, {1, 2, 3, 4});
  EXPECT_EQ(chip_.HostByteValues(),
            (Bytes{0x31, 0xCE, 0x08, 0x00, 0x00, 0x00, 0x08, 0x03, 1, 2, 3, 4, 0x07}));
}

TEST_F(BootloaderTest, WriteMemoryRefusals) {
  Sync();
  EXPECT_EQ(Exchange({0x31, 0xCE}), Bytes{ACK});
  EXPECT_EQ(Exchange(Address(0x1FFFF000)), Bytes{NACK});  // system memory is not writable
  EXPECT_EQ(Exchange({0x31, 0xCE}), Bytes{ACK});
  EXPECT_EQ(Exchange(Address(0x08000000)), Bytes{ACK});
  Bytes frame = DataFrame({1, 2, 3, 4});
  frame.back() ^= 0x01;
  EXPECT_EQ(Exchange(frame), Bytes{NACK});
  EXPECT_EQ(chip_.Flash()[0], 0xFF);
  // RAM is written as it is, without the AND of flash programming.
  EXPECT_EQ(WriteMem(0x20001000, {0xDE, 0xAD, 0xBE, 0xEF}), Bytes{ACK});
  EXPECT_EQ(ReadMem(0x20001000, 4), (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
}

TEST_F(BootloaderTest, ExtendedErase) {
  Sync();
  auto& f = chip_.Flash();
  std::fill(f.begin(), f.end(), uint8_t{0x00});
  // Pages 1 and 255: count-1 = 1, then the pages, then the XOR of all.
  EXPECT_EQ(Exchange({0x44, 0xBB}), Bytes{ACK});
  EXPECT_EQ(Exchange({0x00, 0x01, 0x00, 0x01, 0x00, 0xFF, 0xFF}, 60'000), Bytes{ACK});
  EXPECT_EQ(f[0x7FF], 0x00);
  EXPECT_EQ(f[0x800], 0xFF);
  EXPECT_EQ(f[0xFFF], 0xFF);
  EXPECT_EQ(f[0x1000], 0x00);
  EXPECT_EQ(f[255 * 0x800 + 0x7FF], 0xFF);
  EXPECT_EQ(f[254 * 0x800 + 0x7FF], 0x00);
  // Refused: bad checksum, a page beyond the flash, bank erase on a single-bank chip.
  EXPECT_EQ(Exchange({0x44, 0xBB}), Bytes{ACK});
  EXPECT_EQ(Exchange({0x00, 0x00, 0x00, 0x05, 0x04}), Bytes{NACK});
  EXPECT_EQ(Exchange({0x44, 0xBB}), Bytes{ACK});
  EXPECT_EQ(Exchange({0x00, 0x00, 0x01, 0x00, 0x01}), Bytes{NACK});
  EXPECT_EQ(Exchange({0x44, 0xBB}), Bytes{ACK});
  EXPECT_EQ(Exchange({0xFF, 0xFE, 0x01}), Bytes{NACK});
  EXPECT_EQ(f[0], 0x00);
  // Mass erase.
  EXPECT_EQ(Exchange({0x44, 0xBB}), Bytes{ACK});
  EXPECT_EQ(Exchange({0xFF, 0xFF, 0x00}, 60'000), Bytes{ACK});
  EXPECT_EQ(std::count(f.begin(), f.end(), 0xFF), static_cast<long>(f.size()));
}

class LegacyEraseTest : public Bench {
 protected:
  static ChipConfig Config() {
    ChipConfig c;
    c.eraseCommand = 0x43;
    return c;
  }
  LegacyEraseTest() : Bench(Config()) {}
};

TEST_F(LegacyEraseTest, EraseGlobalAndPages) {
  Sync();
  EXPECT_EQ(Exchange({0x00, 0xFF})[9], 0x43);
  auto& f = chip_.Flash();
  std::fill(f.begin(), f.end(), uint8_t{0x00});
  EXPECT_EQ(Exchange({0x43, 0xBC}), Bytes{ACK});
  EXPECT_EQ(Exchange({0x01, 0x02, 0x05, 0x06}, 60'000), Bytes{ACK});  // pages 2 and 5
  EXPECT_EQ(f[2 * 0x800], 0xFF);
  EXPECT_EQ(f[5 * 0x800], 0xFF);
  EXPECT_EQ(f[3 * 0x800], 0x00);
  EXPECT_EQ(Exchange({0x43, 0xBC}), Bytes{ACK});
  EXPECT_EQ(Exchange({0xFF, 0xFF}), Bytes{NACK});  // global erase needs 0xFF 0x00
  EXPECT_EQ(Exchange({0x43, 0xBC}), Bytes{ACK});
  EXPECT_EQ(Exchange({0xFF, 0x00}, 60'000), Bytes{ACK});
  EXPECT_EQ(f[3 * 0x800], 0xFF);
  EXPECT_EQ(Exchange({0x44, 0xBB}), Bytes{NACK});
}

// An F4 of 1 MiB: sectors of 16, 64 and 128 KiB, each erase taking its time and written down.
class SectorChipTest : public Bench {
 protected:
  static ChipConfig Config() {
    ChipConfig c;
    c.flashSize = 0x100000;
    c.sectorSizes = {0x4000, 0x4000, 0x4000, 0x4000, 0x10000};
    c.sectorSizes.insert(c.sectorSizes.end(), 7, 0x20000);
    c.pageEraseMs = 500;
    c.massEraseMs = 8000;
    return c;
  }
  SectorChipTest() : Bench(Config()) {}
};

TEST_F(SectorChipTest, SectorsEraseByTheirOwnBoundsInTheirTime) {
  Sync();
  auto& f = chip_.Flash();
  std::fill(f.begin(), f.end(), uint8_t{0x00});
  // Sectors 3 and 4 (16 KiB at 0xC000, 64 KiB at 0x10000): 2 x 500 ms.
  EXPECT_EQ(Exchange({0x44, 0xBB}), Bytes{ACK});
  Send({0x00, 0x01, 0x00, 0x03, 0x00, 0x04, 0x06});
  EXPECT_TRUE(Collect(990'000).empty());
  EXPECT_EQ(Collect(20'000), Bytes{ACK});
  EXPECT_EQ(f[0xBFFF], 0x00);
  EXPECT_EQ(f[0xC000], 0xFF);
  EXPECT_EQ(f[0x1FFFF], 0xFF);
  EXPECT_EQ(f[0x20000], 0x00);
  // Sector 12 does not exist.
  EXPECT_EQ(Exchange({0x44, 0xBB}), Bytes{ACK});
  EXPECT_EQ(Exchange({0x00, 0x00, 0x00, 0x0C, 0x0C}), Bytes{NACK});
  // The whole flash: 8 s.
  EXPECT_EQ(Exchange({0x44, 0xBB}), Bytes{ACK});
  Send({0xFF, 0xFF, 0x00});
  EXPECT_TRUE(Collect(7'990'000).empty());
  EXPECT_EQ(Collect(20'000), Bytes{ACK});
  ASSERT_EQ(chip_.Erases().size(), 2u);
  EXPECT_FALSE(chip_.Erases()[0].wholeFlash);
  EXPECT_EQ(chip_.Erases()[0].units, (std::vector<uint32_t>{3, 4}));
  EXPECT_TRUE(chip_.Erases()[1].wholeFlash);
}

TEST_F(BootloaderTest, ReadProtectionRefusesAllButIdentificationAndUnprotect) {
  chip_.SetProtection(true, false);
  Sync();
  for (uint8_t c : {0x11, 0x21, 0x31, 0x44, 0x63, 0x73, 0x82})
    EXPECT_EQ(Exchange({c, uint8_t(~c)}), Bytes{NACK}) << int(c);
  EXPECT_EQ(Exchange({0x02, 0xFD}).size(), 5u);
  chip_.Flash()[7] = 0x00;
  // Readout Unprotect: ACK, mass erase, ACK, then the chip restarts and must be synchronised.
  EXPECT_EQ(Exchange({0x92, 0x6D}, 100'000), (Bytes{ACK, ACK}));
  EXPECT_FALSE(chip_.ReadProtected());
  EXPECT_EQ(chip_.Flash()[7], 0xFF);
  EXPECT_FALSE(chip_.Synchronised());
  EXPECT_TRUE(Exchange({0x02, 0xFD}).empty());
  EXPECT_EQ(Exchange({0x7F}), Bytes{ACK});
  EXPECT_EQ(ReadMem(0x08000000, 1), Bytes{0xFF});
}

TEST_F(BootloaderTest, WriteProtection) {
  chip_.SetProtection(false, true);
  Sync();
  // Programming protected flash fails silently, erasing it is refused.
  EXPECT_EQ(WriteMem(0x08000000, {0, 0, 0, 0}), Bytes{ACK});
  EXPECT_EQ(chip_.Flash()[0], 0xFF);
  EXPECT_EQ(Exchange({0x44, 0xBB}), Bytes{ACK});
  EXPECT_EQ(Exchange({0xFF, 0xFF, 0x00}, 60'000), Bytes{NACK});
  EXPECT_EQ(ReadMem(0x1FFFF808, 2), (Bytes{0x00, 0xFF}));  // WRP0 shows the protection
  // Write Unprotect: ACK, ACK, restart.
  const int resets = chip_.ResetCount();
  EXPECT_EQ(Exchange({0x73, 0x8C}, 100'000), (Bytes{ACK, ACK}));
  EXPECT_FALSE(chip_.WriteProtected());
  EXPECT_EQ(chip_.ResetCount(), resets + 1);
  EXPECT_EQ(Exchange({0x7F}), Bytes{ACK});
  EXPECT_EQ(WriteMem(0x08000000, {0, 0, 0, 0}), Bytes{ACK});
  EXPECT_EQ(chip_.Flash()[0], 0x00);
}

TEST_F(BootloaderTest, ProtectCommandsRestartTheChip) {
  Sync();
  EXPECT_EQ(Exchange({0x63, 0x9C}), Bytes{ACK});
  EXPECT_EQ(Exchange({0x01, 0x00, 0x01, 0x00}, 100'000), Bytes{ACK});  // sectors 0 and 1
  EXPECT_TRUE(chip_.WriteProtected());
  EXPECT_EQ(Exchange({0x7F}), Bytes{ACK});
  EXPECT_EQ(Exchange({0x82, 0x7D}, 100'000), (Bytes{ACK, ACK}));
  EXPECT_TRUE(chip_.ReadProtected());
  EXPECT_EQ(Exchange({0x7F}), Bytes{ACK});
  EXPECT_EQ(Exchange({0x11, 0xEE}), Bytes{NACK});
}

TEST_F(BootloaderTest, GoStartsTheApplication) {
  Sync();
  EXPECT_EQ(Exchange({0x21, 0xDE}), Bytes{ACK});
  const Bytes reply = Exchange(Address(0x08000000), 50'000);
  // The application prints its text in 8N1, which a host still on 8E1 cannot read.
  ASSERT_EQ(reply.size(), 1 + chip_.Config().applicationText.size());
  EXPECT_EQ(reply[0], ACK);
  EXPECT_NE(reply[1], 'M');
  EXPECT_TRUE(chip_.InApplication());
  EXPECT_EQ(chip_.Jumps(), std::vector<uint32_t>{0x08000000});
  SetLine(115200, 0);
  EXPECT_EQ(Exchange({'x'}), Bytes{'x'});
}

// Only a jump that happens counts: not a refused address, not one cut off by a reset.
TEST_F(BootloaderTest, GoIsRecordedOnlyWhenTheChipJumps) {
  Sync();
  EXPECT_EQ(Exchange({0x21, 0xDE}), Bytes{ACK});
  EXPECT_EQ(Exchange(Address(0x1FFFF000)), Bytes{NACK});  // the bootloader's own code
  chip_.InjectFault({FaultKind::ResetMidTransfer, 0x21, 1});
  EXPECT_EQ(Exchange({0x21, 0xDE}), Bytes{ACK});
  EXPECT_TRUE(Exchange(Address(0x20000100)).empty());
  EXPECT_TRUE(chip_.Jumps().empty());
  EXPECT_FALSE(chip_.InApplication());
  Sync();
  EXPECT_EQ(Exchange({0x21, 0xDE}), Bytes{ACK});
  const Bytes reply = Exchange(Address(0x20000100));  // the ACK, then what the application prints
  ASSERT_FALSE(reply.empty());
  EXPECT_EQ(reply[0], ACK);
  EXPECT_EQ(chip_.Jumps(), std::vector<uint32_t>{0x20000100});
}

TEST_F(BootloaderTest, ReplyIsNotReadableBeforeItsWireTime) {
  Sync();
  // Two bytes out at 115200 8E1 (96 us each), 50 us latency, then 15 bytes back: about 1.7 ms.
  Send({0x00, 0xFF});
  const uint64_t sent = clock_.PeekUs();
  uint32_t n = 0;
  uint64_t firstSeen = 0;
  while (n < 15) {
    driver_->QueueLength(n);
    if (n > 0 && firstSeen == 0) firstSeen = clock_.PeekUs();
  }
  const uint64_t complete = clock_.PeekUs();
  EXPECT_GE(firstSeen - sent, 2 * 96u + 50 + 96);
  EXPECT_LT(firstSeen - sent, 2 * 96u + 50 + 96 + 30);
  EXPECT_GE(complete - sent, 2 * 96u + 50 + 15 * 96);
  EXPECT_LT(complete - sent, 2 * 96u + 50 + 15 * 96 + 30);
  // The log carries arrival times: the second byte lands one frame after the first.
  const auto& log = chip_.HostBytes();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 1].timeUs - log[log.size() - 2].timeUs, 96u);
}

TEST_F(BootloaderTest, EraseAndWriteTakeTheirTime) {
  Sync();
  EXPECT_EQ(Exchange({0x44, 0xBB}), Bytes{ACK});
  EXPECT_TRUE(Exchange({0xFF, 0xFF, 0x00}, 29'000).empty());  // mass erase: 30 ms
  EXPECT_EQ(Collect(2'000), Bytes{ACK});
  EXPECT_EQ(Exchange({0x31, 0xCE}), Bytes{ACK});
  EXPECT_EQ(Exchange(Address(0x08000000)), Bytes{ACK});
  // 258 frame bytes (24768 us), latency, 1 ms programming, then the ACK's own 96 us.
  EXPECT_TRUE(Exchange(DataFrame(Bytes(256, 0x00)), 25'850).empty());
  EXPECT_EQ(Collect(200), Bytes{ACK});
}

// ---- wiring and line settings ----

TEST_F(BootloaderTest, ResetWithBoot0LowStartsTheApplication) {
  ResetInto(false);
  SetLine(115200, 0);
  const std::string text = chip_.Config().applicationText;
  const Bytes got = Collect(20'000);
  EXPECT_EQ(std::string(got.begin(), got.end()), text);
  EXPECT_TRUE(chip_.InApplication());
  EXPECT_EQ(Exchange({'a', 'b'}), (Bytes{'a', 'b'}));  // echo
  EXPECT_TRUE(Exchange({0x7F}) == Bytes{0x7F});        // no bootloader listening
  // The application talks 8N1: a host still on even parity reads garbage.
  SetLine(115200, 2);
  const Bytes garbled = Exchange({'a'});
  ASSERT_EQ(garbled.size(), 1u);
  EXPECT_NE(garbled[0], 'a');
}

TEST_F(BootloaderTest, ChipHeldInResetSaysNothing) {
  Escape(escape::ClrRts);
  Escape(escape::SetDtr);
  EXPECT_TRUE(Exchange({0x7F}, 50'000).empty());
  EXPECT_FALSE(chip_.InBootloader());
  EXPECT_FALSE(chip_.InApplication());
  Escape(escape::ClrDtr);
  Collect(5'000);
  EXPECT_EQ(Exchange({0x7F}), Bytes{ACK});
}

TEST_F(BootloaderTest, LinesSurviveReopeningAndThePortIsExclusive) {
  auto other = chip_.MakeDriver();
  EXPECT_FALSE(other->Open("COM1"));
  Sync();
  driver_->Close();
  EXPECT_TRUE(other->Open("COM2"));
  // Closing the port neither resets the chip nor loses its synchronisation.
  driver_.swap(other);
  EXPECT_EQ(Exchange({0x02, 0xFD}).size(), 5u);
}

TEST_F(BootloaderTest, WrongParityOrBaudGivesGarbage) {
  ResetInto(true);
  Collect(5'000);
  SetLine(115200, 0);  // no parity: the bootloader does not see its 0x7F
  EXPECT_TRUE(Exchange({0x7F}).empty());
  SetLine(115200, 2);
  EXPECT_EQ(Exchange({0x7F}), Bytes{ACK});
  // The rate is fixed by the 0x7F: at another rate both directions turn to garbage.
  SetLine(57600, 2);
  const Bytes got = Exchange({0x02, 0xFD});
  EXPECT_TRUE(got.empty() || got[0] != ACK);
  SetLine(115200, 2);
  EXPECT_EQ(Exchange({0x02, 0xFD}).size(), 5u);
}

class FixedBaudTest : public Bench {
 protected:
  static ChipConfig Config() {
    ChipConfig c;
    c.baud = 57600;
    return c;
  }
  FixedBaudTest() : Bench(Config()) {}
};

TEST_F(FixedBaudTest, SyncOnlyAtTheChipsRate) {
  ResetInto(true);
  Collect(5'000);
  EXPECT_TRUE(Exchange({0x7F}).empty());
  SetLine(57600, 2);
  EXPECT_EQ(Exchange({0x7F}), Bytes{ACK});
}

class UnwiredTest : public Bench {
 protected:
  static ChipConfig Config() {
    ChipConfig c;
    c.resetLineCode = 0;
    c.bootLineCode = 0;
    c.boot0Strap = true;
    c.startInBootloader = true;
    return c;
  }
  UnwiredTest() : Bench(Config()) {}
};

TEST_F(UnwiredTest, StartsInBootloaderAndIgnoresTheLines) {
  EXPECT_TRUE(chip_.InBootloader());
  ResetInto(false);
  Collect(5'000);
  EXPECT_EQ(chip_.ResetCount(), 0);
  EXPECT_EQ(Exchange({0x7F}), Bytes{ACK});
  EXPECT_EQ(Exchange({0x73, 0x8C}, 100'000), (Bytes{ACK, ACK}));
  EXPECT_TRUE(chip_.InBootloader());  // the strap brings it back into the bootloader
  EXPECT_EQ(Exchange({0x7F}), Bytes{ACK});
}

// ---- a USB serial adapter between chip and host ----

struct UsbCase {
  const char* name;
  uint32_t packet;                // 0: no adapter
  uint32_t latencyUs;             // the adapter's latency timer
  std::vector<size_t> handOvers;  // bytes the host gets at once, in order
};

void PrintTo(const UsbCase& c, std::ostream* os) {
  *os << c.name;
}

class UsbAdapterTest : public Bench, public ::testing::WithParamInterface<UsbCase> {
 protected:
  static ChipConfig Config(const UsbCase& c) {
    ChipConfig config;
    config.usbPacket = c.packet;
    config.usbLatencyUs = c.latencyUs;
    return config;
  }
  UsbAdapterTest() : Bench(Config(GetParam())) {}
};

// The reply to a Read Memory of 256 bytes (its ACK and the data, 257 bytes back to back on the
// line) reaches the host in packets: each one when it is full, or when the latency timer has run
// since its first byte; the bytes and their order stay as they are.
TEST_P(UsbAdapterTest, RepliesReachTheHostInPackets) {
  const UsbCase& c = GetParam();
  Sync();
  for (size_t i = 0; i < 256; ++i) chip_.Flash()[i] = static_cast<uint8_t>(i * 3 + 1);
  EXPECT_EQ(Exchange({0x11, 0xEE}, 30'000), Bytes{ACK});
  EXPECT_EQ(Exchange(Address(0x08000000), 30'000), Bytes{ACK});
  Send({0xFF, 0x00});
  Bytes got;
  std::vector<size_t> handOvers;
  std::vector<uint64_t> times;
  const uint64_t end = clock_.PeekUs() + 60'000;
  while (clock_.PeekUs() < end) {
    uint32_t n = 0;
    driver_->QueueLength(n);
    if (n == 0) continue;
    Bytes part(n);
    uint32_t read = 0;
    driver_->Read(part.data(), n, read);
    got.insert(got.end(), part.begin(), part.begin() + read);
    handOvers.push_back(read);
    times.push_back(clock_.PeekUs());
  }
  Bytes expected = {ACK};
  expected.insert(expected.end(), chip_.Flash().begin(), chip_.Flash().begin() + 256);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(handOvers, c.handOvers);
  // A packet's timer runs from its first byte: after a full packet that is one frame (96 us)
  // later, after a packet cut by its timer it is the frames of that packet later.
  for (size_t k = 1; c.packet != 0 && k < handOvers.size(); ++k) {
    if (handOvers[k] == c.packet) continue;
    const uint64_t firstByte = handOvers[k - 1] == c.packet ? 96 : 96 * handOvers[k - 1];
    const uint64_t due = handOvers[k - 1] == c.packet ? firstByte + c.latencyUs : firstByte;
    EXPECT_NEAR(static_cast<double>(times[k] - times[k - 1]), static_cast<double>(due), 20.0) << k;
  }
}

std::vector<size_t> Repeat(size_t size, size_t times, size_t last) {
  std::vector<size_t> v(times, size);
  v.push_back(last);
  return v;
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, UsbAdapterTest,
    ::testing::Values(UsbCase{"NoAdapterByteByByte", 0, 16'000, std::vector<size_t>(257, 1)},
                      // 62 bytes take 6 ms on the line: full long before the timer
                      UsbCase{"FullPackets", 62, 16'000, Repeat(62, 4, 9)},
                      // the timer cuts each packet after 11 bytes of 96 us
                      UsbCase{"CutByTheTimer", 62, 1'000, Repeat(11, 23, 4)}),
    [](const ::testing::TestParamInfo<UsbCase>& info) { return std::string(info.param.name); });

// A lone byte waits for the timer; a purge empties the adapter's buffer as well.
class UsbPacketTest : public UsbAdapterTest {};

TEST_P(UsbPacketTest, ALoneByteWaitsForTheTimerAndAPurgeEmptiesThePacket) {
  const UsbCase& c = GetParam();
  ResetInto(true);
  Collect(10'000);
  Send({0x7F});
  const uint64_t sent = clock_.PeekUs();
  uint32_t n = 0;
  while (n == 0 && clock_.PeekUs() < sent + 30'000) driver_->QueueLength(n);
  ASSERT_EQ(n, 1u);
  // 0x7F out (96 us), 50 us until the reply, the ACK (96 us), then the timer.
  EXPECT_NEAR(static_cast<double>(clock_.PeekUs() - sent), 96.0 + 50 + 96 + c.latencyUs, 20.0);
  Collect(1000);

  Send({0x00, 0xFF});  // Get: 15 bytes, fewer than a packet, all across within 2 ms
  clock_.Advance(2'000);
  ASSERT_TRUE(driver_->Purge());
  EXPECT_TRUE(Collect(c.latencyUs + 5'000).empty());
}

INSTANTIATE_TEST_SUITE_P(Adapters, UsbPacketTest,
                         ::testing::Values(UsbCase{"Latency16ms", 62, 16'000, {}},
                                           UsbCase{"Latency1ms", 62, 1'000, {}}),
                         [](const ::testing::TestParamInfo<UsbCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- faults ----

struct FaultCase {
  const char* name;
  Fault fault;
  // Reply to Read Memory of 4 bytes at 0x08000000 holding 11 22 33 44; a byte index counts the
  // step's reply from its ACK.
  Bytes expected;
};

class FaultTest : public Bench, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, ReadReplyChangedAsInjected) {
  Sync();
  auto& f = chip_.Flash();
  f[0] = 0x11, f[1] = 0x22, f[2] = 0x33, f[3] = 0x44;
  chip_.InjectFault(GetParam().fault);
  // Every fault below fires on the second read; the first one is untouched.
  EXPECT_EQ(ReadMem(0x08000000, 4), (Bytes{0x11, 0x22, 0x33, 0x44}));
  Bytes got;
  Bytes step = Exchange({0x11, 0xEE});
  got.insert(got.end(), step.begin(), step.end());
  if (step == Bytes{ACK}) {
    step = Exchange(Address(0x08000000));
    got.insert(got.end(), step.begin(), step.end());
  }
  if (step == Bytes{ACK}) {
    step = Exchange({0x03, 0xFC});
    got.insert(got.end(), step.begin(), step.end());
  }
  EXPECT_EQ(got, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FaultTest,
    ::testing::Values(
        FaultCase{
            "none", {FaultKind::Silence, 0x11, 2, 3}, {ACK, ACK, ACK, 0x11, 0x22, 0x33, 0x44}},
        FaultCase{"silence", {FaultKind::Silence, 0x11, 0, 2}, {}},
        FaultCase{"nack_address", {FaultKind::Nack, 0x11, 1, 2}, {ACK, NACK}},
        FaultCase{"corrupt",
                  {FaultKind::CorruptByte, 0x11, 2, 2, 3, 0x01},
                  {ACK, ACK, ACK, 0x11, 0x22, 0x32, 0x44}},
        FaultCase{"drop", {FaultKind::DropByte, 0x11, 2, 2, 1}, {ACK, ACK, ACK, 0x22, 0x33, 0x44}},
        FaultCase{
            "reset", {FaultKind::ResetMidTransfer, 0x11, 2, 2, 3}, {ACK, ACK, ACK, 0x11, 0x22}},
        FaultCase{"repeat_ack",
                  {FaultKind::RepeatByte, 0x11, 2, 2, 0},
                  {ACK, ACK, ACK, ACK, 0x11, 0x22, 0x33, 0x44}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BootloaderTest, ResetMidTransferNeedsANewSync) {
  Sync();
  chip_.InjectFault({FaultKind::ResetMidTransfer, 0x11, 2, 1, 100});
  const Bytes got = ReadMem(0x08000000, 256);
  EXPECT_EQ(got.size(), 99u);  // the ACK and 99 data bytes made it out
  Collect(10'000);
  EXPECT_FALSE(chip_.Synchronised());
  EXPECT_EQ(Exchange({0x7F}), Bytes{ACK});
}

TEST_F(BootloaderTest, SyncFaults) {
  ResetInto(true);
  Collect(5'000);
  chip_.InjectFault({FaultKind::Silence, 0x7F, 0, 1});
  chip_.InjectFault({FaultKind::Nack, 0x7F, 0, 2});
  EXPECT_TRUE(Exchange({0x7F}).empty());
  EXPECT_EQ(Exchange({0x7F}), Bytes{NACK});
  EXPECT_EQ(Exchange({0x7F}), Bytes{ACK});
}

TEST_F(BootloaderTest, NackedWriteLeavesFlashAlone) {
  Sync();
  chip_.InjectFault({FaultKind::Nack, 0x31, 2, 1});
  EXPECT_EQ(WriteMem(0x08000000, {0, 0, 0, 0}), Bytes{NACK});
  EXPECT_EQ(chip_.Flash()[0], 0xFF);
}

// ---- through the port component and the port mapping ----

TEST(DefaultChip, ReachedThroughComPortWhenMappedToSim) {
  VirtualClock clock;
  ScopedClock scoped(clock);
  ScopedEnv env("MORVANE_COM7", "sim");
  RegisterSimulatedChip();
  TComPort port;
  port.SetPort(7);
  port.SetBaud(115200);
  port.SetParity(2);
  ASSERT_TRUE(port.Open());
  port.SetDTR(true);
  port.SetRTS(false);
  port.SetDTR(false);
  SleepMs(10);
  port.WriteByte(0x7F);
  SleepMs(2);
  EXPECT_EQ(port.InCount(), 1);
  EXPECT_EQ(port.ReadByte(), ACK);
  EXPECT_TRUE(DefaultSimChip().Synchronised());
  port.Close();
  SetSimulatedDriverFactory(nullptr);
}

}  // namespace
}  // namespace morvane::sim
