#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "ChipsimProcess.h"
#include "bootloader/Bootloader.h"
#include "image/FlashImage.h"
#include "serial/ComPort.h"
#include "serial/ForwardingDriver.h"
#include "serial/PortMapping.h"
#include "settings/Settings.h"

namespace morvane::testing {
namespace {

constexpr uint32_t kFlash = 0x08000000;
constexpr int kPort = 41;  // any number; MORVANE_COM41 names the pseudo-terminal

struct NullBar final : TStatusBar {
  void SetText(const std::string&) override {}
  std::string Text() const override { return {}; }
  void Repaint() override {}
};

// The POSIX driver against morvane-chipsim on a pseudo-terminal, in real time. A pty has no
// modem lines, so the chip stays in its bootloader and the line codes drive nothing.
#ifndef _WIN32
// Writes size bytes of a pattern from offset 0 block by block and reads them back: the
// read-back image must equal what was written.
void WriteAndReadBack(TComPort& port, int32_t size, int factor, int shift) {
  for (int32_t i = 0; i < size; ++i)
    FlashImage[static_cast<size_t>(i)] = static_cast<uint8_t>((i * factor) ^ (i >> shift));
  std::string message;
  for (int32_t offset = 0; offset < size; offset += 256)
    ASSERT_TRUE(WriteMemory(port, offset, 256, message)) << offset << ": " << message;
  std::fill_n(ReadBackImage.begin(), size, 0x00);
  for (int32_t offset = 0; offset < size; offset += 256)
    ASSERT_TRUE(ReadMemory(port, kFlash + static_cast<uint32_t>(offset), 256, message))
        << offset << ": " << message;
  EXPECT_TRUE(std::equal(FlashImage.begin(), FlashImage.begin() + size, ReadBackImage.begin()));
}
#endif

TEST(PtyExchange, SyncIdentifyWriteReadAndErase) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a POSIX pseudo-terminal";
#else
  ChipsimProcess chipsim;
  ASSERT_TRUE(chipsim.Start(MORVANE_CHIPSIM_PATH, {"--erase", "44", "--page-size", "0x800"}))
      << chipsim.Error();
  ASSERT_EQ(
      setenv(("MORVANE_COM" + std::to_string(kPort)).c_str(), chipsim.DevicePath().c_str(), 1), 0);

  ClearIniRec();
  IniRec.Reset = 1;
  IniRec.Boot = 4;
  IniRec.Flash = kFlash;
  ReadBase = kFlash;
  TComPort port;
  port.SetPort(kPort);
  port.SetBaud(115200);
  port.SetParity(2);
  ASSERT_TRUE(port.Open()) << chipsim.DevicePath();

  ASSERT_TRUE(SyncBootloader(port)) << LinkMessage;
  EXPECT_TRUE(
      std::regex_match(LinkMessage, std::regex("verbunden beim \\d+\\. Sync, nach \\d+ ms")))
      << LinkMessage;
  const std::string get = CmdGet(port);
  ASSERT_GE(get.size(), 5u);
  EXPECT_EQ(get.size(), static_cast<uint8_t>(get[1]) + 4u);
  EXPECT_EQ(static_cast<uint8_t>(get.back()), ACK);
  EXPECT_NE(get.find('\x44', 3), std::string::npos);
  const std::string version = CmdGetVersion(port);
  ASSERT_EQ(version.size(), 5u);
  EXPECT_EQ(static_cast<uint8_t>(version[0]), ACK);
  EXPECT_EQ(version[1], get[2]);
  const std::string id = CmdGetId(port);
  ASSERT_EQ(id.size(), 5u);
  EXPECT_EQ(id.substr(0, 2), std::string("\x79\x01", 2));

  const int32_t size = 0x10000;
  ASSERT_NO_FATAL_FAILURE(WriteAndReadBack(port, size, 13, 9));
  std::string message;

  // Erasing the first page leaves the second as written; a mass erase clears it too.
  NullBar bar;
  ASSERT_TRUE(ExtendedErase(port, 2, 1, bar)) << LinkMessage;
  EXPECT_TRUE(std::regex_match(LinkMessage, std::regex("größte Löschzeit: \\d+ ms")))
      << LinkMessage;
  std::fill_n(ReadBackImage.begin(), size, 0x00);
  for (int32_t offset = 0; offset < size; offset += 256)
    ASSERT_TRUE(ReadMemory(port, kFlash + static_cast<uint32_t>(offset), 256, message)) << message;
  const auto firstWritten = std::find_if(ReadBackImage.begin(), ReadBackImage.begin() + size,
                                         [](uint8_t b) { return b != 0xFF; });
  const auto pageEnd = firstWritten - ReadBackImage.begin();
  EXPECT_EQ(pageEnd, 0x800);  // exactly the first page is blank
  EXPECT_TRUE(std::equal(FlashImage.begin() + pageEnd, FlashImage.begin() + size,
                         ReadBackImage.begin() + pageEnd));

  ASSERT_TRUE(ExtendedErase(port, 0, 0, bar)) << LinkMessage;
  for (int32_t offset = 0; offset < size; offset += 256)
    ASSERT_TRUE(ReadMemory(port, kFlash + static_cast<uint32_t>(offset), 256, message)) << message;
  EXPECT_TRUE(std::all_of(ReadBackImage.begin(), ReadBackImage.begin() + size,
                          [](uint8_t b) { return b == 0xFF; }));
#endif
}

// The bootloader version byte by its name and by the older spelling --version BYTE, which
// scripts use; --version alone shows the program's version instead (tests/e2e).
TEST(PtyExchange, BootloaderVersionByEitherOptionName) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a POSIX pseudo-terminal";
#else
  for (const char* option : {"--bootloader-version", "--version"}) {
    ChipsimProcess chipsim;
    ASSERT_TRUE(chipsim.Start(MORVANE_CHIPSIM_PATH, {option, "0x31"})) << chipsim.Error();
    ASSERT_EQ(
        setenv(("MORVANE_COM" + std::to_string(kPort)).c_str(), chipsim.DevicePath().c_str(), 1),
        0);
    ClearIniRec();
    TComPort port;
    port.SetPort(kPort);
    port.SetBaud(115200);
    port.SetParity(2);
    ASSERT_TRUE(port.Open()) << chipsim.DevicePath();
    ASSERT_TRUE(SyncBootloader(port)) << LinkMessage;
    const std::string version = CmdGetVersion(port);
    ASSERT_EQ(version.size(), 5u) << option;
    EXPECT_EQ(static_cast<uint8_t>(version[1]), 0x31) << option;
  }
#endif
}

// The same exchange with the waits blocked in the driver: the same answers and data, while the
// processor stays free: a busy poll would spend all of the time polling.
TEST(PtyExchange, BlockingWaitsGiveTheSameExchangeAndLeaveTheProcessorFree) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a POSIX pseudo-terminal";
#else
  ChipsimProcess chipsim;
  ASSERT_TRUE(chipsim.Start(MORVANE_CHIPSIM_PATH, {"--baud", "115200"})) << chipsim.Error();
  ASSERT_EQ(
      setenv(("MORVANE_COM" + std::to_string(kPort)).c_str(), chipsim.DevicePath().c_str(), 1), 0);
  ClearIniRec();
  IniRec.Flash = kFlash;
  ReadBase = kFlash;
  TComPort port;
  port.SetWaitStrategy(TWaitStrategy::Block);
  port.SetPort(kPort);
  port.SetBaud(115200);
  port.SetParity(2);
  ASSERT_TRUE(port.Open()) << chipsim.DevicePath();

  const auto cpuMs = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
  };
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = cpuMs();
  ASSERT_TRUE(SyncBootloader(port)) << LinkMessage;
  const std::string get = CmdGet(port);
  ASSERT_GE(get.size(), 5u);
  EXPECT_EQ(get.size(), static_cast<uint8_t>(get[1]) + 4u);
  EXPECT_EQ(CmdGetVersion(port).size(), 5u);  // waited for to the time limit, as it has no count
  EXPECT_EQ(CmdGetId(port), std::string("\x79\x01\x04\x14\x79", 5));

  ASSERT_NO_FATAL_FAILURE(WriteAndReadBack(port, 0x4000, 29, 8));
  // Nothing asked, nothing comes: the wait lasts its limit.
  const auto quiet = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForAck(port, 200), 0);
  const auto quietMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - quiet).count();
  EXPECT_GE(quietMs, 199);
  EXPECT_LT(quietMs, 260);

  const double wallMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(cpuMs() - cpuStart, wallMs * 0.1) << "of " << wallMs << " ms";
#endif
}

#ifndef _WIN32
// Passes every call on and writes down each blocking wait: how long it took against its limit,
// and whether the bytes it waited for were there when it ended.
class WaitRecorder final : public ForwardingDriver {
 public:
  struct Wait {
    double ms;
    double limitMs;
    uint32_t count;
    uint32_t queuedAfter;
  };
  using ForwardingDriver::ForwardingDriver;

  void WaitForInput(uint32_t maxUs, uint32_t count) override {
    const auto start = std::chrono::steady_clock::now();
    Inner().WaitForInput(maxUs, count);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    uint32_t queued = 0;
    Inner().QueueLength(queued);
    waits.push_back({ms, maxUs / 1000.0, count, queued});
  }

  std::vector<Wait> waits;
};

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct ArrivalCase {
  const char* name;
  std::vector<std::string> chipsimArgs;
  double latencyMs;  // the adapter's latency timer; each reply may wait that long
};

void PrintTo(const ArrivalCase& c, std::ostream* os) {
  *os << c.name;
}

class PtyArrivals : public ::testing::TestWithParam<ArrivalCase> {};

// The blocking waits of the command line through morvane-chipsim's arrival patterns: one byte at
// a time at the line's pace, packets of a USB serial adapter (full, or cut by its latency timer),
// everything at once. No wait ends before its bytes are there unless its time is up, the blocks
// take about their wire time plus the adapter's delays, and the processor stays free.
TEST_P(PtyArrivals, WaitsEndWithTheBytesOrTheirTime) {
  const ArrivalCase& c = GetParam();
  ChipsimProcess chipsim;
  ASSERT_TRUE(chipsim.Start(MORVANE_CHIPSIM_PATH, c.chipsimArgs)) << chipsim.Error();
  ClearIniRec();
  IniRec.Flash = kFlash;
  ReadBase = kFlash;
  auto recorder = std::make_unique<WaitRecorder>(DeviceSerialDriver(chipsim.DevicePath()));
  WaitRecorder& recorded = *recorder;
  TComPort port(std::move(recorder));
  port.SetWaitStrategy(TWaitStrategy::Block);
  port.SetWholeFrames(true);
  port.SetBaud(115200);
  port.SetParity(2);
  ASSERT_TRUE(port.Open()) << chipsim.DevicePath();
  ASSERT_TRUE(SyncBootloader(port)) << LinkMessage;
  EXPECT_EQ(CmdGetId(port), std::string("\x79\x01\x04\x14\x79", 5));

  constexpr int32_t kBlocks = 8;
  for (int32_t i = 0; i < kBlocks * 256; ++i)
    FlashImage[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 ^ (i >> 8));
  std::string message;
  for (int32_t offset = 0; offset < kBlocks * 256; offset += 256)
    ASSERT_TRUE(WriteMemory(port, offset, 256, message)) << offset << ": " << message;

  std::fill_n(ReadBackImage.begin(), kBlocks * 256, 0x00);
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = ThreadCpuMs();
  for (int32_t offset = 0; offset < kBlocks * 256; offset += 256)
    ASSERT_TRUE(ReadMemory(port, kFlash + static_cast<uint32_t>(offset), 256, message))
        << offset << ": " << message;
  const double readMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const double cpuMs = ThreadCpuMs() - cpuStart;
  EXPECT_TRUE(
      std::equal(FlashImage.begin(), FlashImage.begin() + kBlocks * 256, ReadBackImage.begin()));
  // A block: 266 bytes on the line at 11 bits (25.4 ms), four replies that each may wait for the
  // adapter's timer, and a generous allowance for a busy machine.
  const double boundMs = kBlocks * (25.4 + 4 * c.latencyMs + 15);
  EXPECT_LT(readMs, boundMs);
  // The work itself takes a few milliseconds; a wait that polls would take all of the rest.
  EXPECT_LT(cpuMs, 5 + readMs * 0.05) << "of " << readMs << " ms";

  // Nothing asked, nothing comes: the wait lasts its limit.
  const auto quiet = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForAck(port, 200), 0);
  const double quietMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - quiet).count();
  EXPECT_GE(quietMs, 199);
  EXPECT_LT(quietMs, 260);

  ASSERT_FALSE(recorded.waits.empty());
  for (size_t i = 0; i < recorded.waits.size(); ++i) {
    const WaitRecorder::Wait& w = recorded.waits[i];
    // A wait may also end at a signal; none is sent here.
    EXPECT_TRUE(w.queuedAfter >= w.count || w.ms >= w.limitMs - 1)
        << i << ": " << w.queuedAfter << " of " << w.count << " after " << w.ms << " of "
        << w.limitMs << " ms";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, PtyArrivals,
    ::testing::Values(ArrivalCase{"OneAtATime", {"--baud", "115200"}, 0},
                      ArrivalCase{"UsbCutByTheTimer", {"--baud", "115200", "--usb", "62:1"}, 1},
                      ArrivalCase{"UsbFullPackets", {"--baud", "115200", "--usb", "62:16"}, 16},
                      ArrivalCase{"AllAtOnce", {"--baud", "0"}, 0}),
    [](const ::testing::TestParamInfo<ArrivalCase>& info) { return std::string(info.param.name); });
#endif

}  // namespace
}  // namespace morvane::testing
