// The POSIX driver against a pseudo-terminal: the test holds the master end, the driver opens
// the slave device as it would open a serial port.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "serial/ComPort.h"
#include "serial/PortMapping.h"
#include "tests/support/ScopedEnv.h"

namespace morvane {
namespace {

using namespace std::chrono_literals;

class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    slave = ptsname(master);
  }
  void TearDown() override {
    if (master >= 0) close(master);
  }

  void ToDevice(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // What the device sent, waiting up to a second for count bytes.
  std::vector<uint8_t> FromDevice(size_t count) {
    std::vector<uint8_t> got;
    const auto end = std::chrono::steady_clock::now() + 1s;
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      uint8_t buf[4096];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) got.insert(got.end(), buf, buf + n);
    }
    return got;
  }
  // The pty hands bytes on asynchronously: wait until the device queue holds count.
  static uint32_t WaitQueue(SerialDriver& d, uint32_t count) {
    uint32_t queued = 0;
    const auto end = std::chrono::steady_clock::now() + 1s;
    while (d.QueueLength(queued) && queued < count && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(1ms);
    return queued;
  }
  // Opened and switched to raw 8-bit at the given line settings.
  std::unique_ptr<SerialDriver> OpenRaw(uint32_t baud = 115200, uint8_t parity = 0) {
    auto d = SystemSerialDriver();
    EXPECT_TRUE(d->Open(slave));
    DeviceState s;
    EXPECT_TRUE(d->GetState(s));
    s.BaudRate = baud;
    s.ByteSize = 8;
    s.Parity = parity;
    s.StopBits = 2;
    EXPECT_TRUE(d->SetState(s));
    return d;
  }

  int master = -1;
  std::string slave;
};

TEST_F(PtyTest, MissingDeviceDoesNotOpen) {
  auto d = SystemSerialDriver();
  EXPECT_FALSE(d->Open("/dev/morvane-no-such-tty"));
  EXPECT_FALSE(d->IsOpen());
  uint32_t n = 7;
  EXPECT_FALSE(d->QueueLength(n));
  EXPECT_EQ(n, 0u);
  const PortError e = d->LastError();
  EXPECT_EQ(e.kind, PortErrorKind::NotFound);
  EXPECT_EQ(e.device, "/dev/morvane-no-such-tty");
  EXPECT_EQ(e.systemText, std::strerror(ENOENT));
}

TEST_F(PtyTest, DeviceInUseIsRefusedUntilReleased) {
  auto first = SystemSerialDriver();
  ASSERT_TRUE(first->Open(slave));
  auto second = SystemSerialDriver();
  EXPECT_FALSE(second->Open(slave));
  EXPECT_FALSE(second->IsOpen());
  EXPECT_EQ(second->LastError().kind, PortErrorKind::Busy);
  first->Close();
  EXPECT_TRUE(second->Open(slave));
  EXPECT_EQ(second->LastError().kind, PortErrorKind::None);
}

// A file or /dev/null opens like a device but has no line settings: the port component must see
// that before it sends a byte.
TEST_F(PtyTest, WhatIsNoTerminalOpensButRefusesLineSettings) {
  char file[] = "/tmp/morvane-not-a-port-XXXXXX";
  const int fd = mkstemp(file);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "alt", 3), 3);
  close(fd);
  for (const std::string& name : {std::string(file), std::string("/dev/null")}) {
    TComPort port(DeviceSerialDriver(name));
    EXPECT_FALSE(port.Open()) << name;
    EXPECT_TRUE(port.Opened()) << name;  // open, but no serial port: for the caller to judge
    const PortError e = port.LastError();
    EXPECT_EQ(e.kind, PortErrorKind::NotASerialPort) << name;
    EXPECT_EQ(e.device, name);
    EXPECT_EQ(e.systemText, std::strerror(ENOTTY)) << name;
  }
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "alt");
  unlink(file);
}

TEST_F(PtyTest, AnyBaudRateAndEveryParityIsAccepted) {
  auto d = SystemSerialDriver();
  ASSERT_TRUE(d->Open(slave));
  for (uint32_t baud : {28800u, 7200u, 14400u, 115200u, 1200u}) {
    for (uint8_t parity = 0; parity <= 4; ++parity) {
      DeviceState s;
      ASSERT_TRUE(d->GetState(s));
      s.BaudRate = baud;
      s.ByteSize = 8;
      s.Parity = parity;
      s.StopBits = 2;
      EXPECT_TRUE(d->SetState(s)) << baud << " parity " << int(parity);
      DeviceState back;
      ASSERT_TRUE(d->GetState(back));
      EXPECT_EQ(back.BaudRate, baud);
      EXPECT_EQ(back.StopBits, 2);
    }
  }
}

TEST_F(PtyTest, CodesTheDeviceBlockDoesNotKnowAreRefused) {
  auto d = SystemSerialDriver();
  ASSERT_TRUE(d->Open(slave));
  DeviceState good;
  ASSERT_TRUE(d->GetState(good));
  good.BaudRate = 9600;
  good.ByteSize = 8;
  good.Parity = 0;
  good.StopBits = 0;
  EXPECT_TRUE(d->SetState(good));
  const struct {
    const char* what;
    uint32_t baud;
    uint8_t size, parity, stop;
  } cases[] = {{"parity 5", 9600, 8, 5, 0},
               {"one and a half stop bits", 9600, 8, 0, 1},
               {"stop bits 3", 9600, 8, 0, 3},
               {"byte size 9", 9600, 9, 0, 0},
               {"baud 0", 0, 8, 0, 0}};
  for (const auto& c : cases) {
    DeviceState s = good;
    s.BaudRate = c.baud;
    s.ByteSize = c.size;
    s.Parity = c.parity;
    s.StopBits = c.stop;
    EXPECT_FALSE(d->SetState(s)) << c.what;
    EXPECT_EQ(d->LastError().kind, PortErrorKind::SettingsRefused) << c.what;
  }
}

TEST_F(PtyTest, BytesPassUntranslatedBothWays) {
  auto d = OpenRaw();
  const std::vector<uint8_t> in = {'a', '\r', 'b', '\n', 0x00, 0x03, 0x11, 0x13, 0x7F, 0xFF, 0x80};
  ToDevice(in);
  ASSERT_EQ(WaitQueue(*d, uint32_t(in.size())), in.size());
  std::vector<uint8_t> got(64);
  uint32_t n = 0;
  ASSERT_TRUE(d->Read(got.data(), uint32_t(got.size()), n));
  got.resize(n);
  EXPECT_EQ(got, in);

  const std::vector<uint8_t> out = {'x', '\n', '\r', 0x00, 0xFF, 0x13};
  uint32_t written = 0;
  ASSERT_TRUE(d->Write(out.data(), uint32_t(out.size()), written));
  EXPECT_EQ(written, out.size());
  EXPECT_EQ(FromDevice(out.size()), out);
}

TEST_F(PtyTest, ReadOfAnEmptyQueueReturnsAtOnce) {
  auto d = OpenRaw();
  uint8_t buf[16];
  uint32_t n = 99;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(d->Read(buf, sizeof buf, n));
  EXPECT_EQ(n, 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
}

TEST_F(PtyTest, PurgeDiscardsTheInputQueue) {
  auto d = OpenRaw();
  ToDevice({1, 2, 3, 4});
  ASSERT_EQ(WaitQueue(*d, 4), 4u);
  EXPECT_TRUE(d->Purge());
  uint32_t queued = 99;
  EXPECT_TRUE(d->QueueLength(queued));
  EXPECT_EQ(queued, 0u);
}

TEST_F(PtyTest, BlocksAreHandedOverWholeWhileTheOtherEndReads) {
  auto d = OpenRaw();
  constexpr size_t kBlocks = 800, kBlock = 256;  // far beyond the pty's buffer
  std::vector<uint8_t> received;
  std::thread reader([&] { received = FromDevice(kBlocks * kBlock); });
  std::vector<uint8_t> block(kBlock);
  size_t whole = 0;  // blocks taken in full before the first short one
  for (; whole < kBlocks; ++whole) {
    for (size_t i = 0; i < kBlock; ++i) block[i] = uint8_t(whole * 31 + i);
    uint32_t written = 0;
    if (!d->Write(block.data(), kBlock, written) || written != kBlock) break;
  }
  reader.join();
  ASSERT_EQ(whole, kBlocks);
  ASSERT_EQ(received.size(), kBlocks * kBlock);
  for (size_t k = 0; k < received.size(); ++k)
    ASSERT_EQ(received[k], uint8_t((k / kBlock) * 31 + k % kBlock)) << k;
}

TEST_F(PtyTest, WriteToAStalledLineReportsAShortCountInsteadOfHanging) {
  auto d = OpenRaw();
  std::vector<uint8_t> big(1 << 20, 0x5A);
  uint32_t written = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(d->Write(big.data(), uint32_t(big.size()), written));
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, big.size());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

// The other end closed, as a USB adapter pulled out: whichever call meets it first, the driver
// says that the device is gone, where a silent device is only quiet.
struct GoneCase {
  const char* name;
  std::function<void(SerialDriver&)> call;
};

void PrintTo(const GoneCase& c, std::ostream* os) {
  *os << c.name;
}

class PtyGone : public PtyTest, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(PtyGone, TheFirstCallThatMeetsItSaysSo) {
  auto d = OpenRaw();
  GetParam().call(*d);
  EXPECT_EQ(d->LastError().kind, PortErrorKind::None) << "quiet, not gone";
  ASSERT_EQ(close(master), 0);
  master = -1;
  GetParam().call(*d);
  const PortError e = d->LastError();
  EXPECT_EQ(e.kind, PortErrorKind::Gone);
  EXPECT_EQ(e.device, slave);
  EXPECT_FALSE(e.systemText.empty());
  // Until the next open.
  uint32_t queued = 0;
  EXPECT_FALSE(d->QueueLength(queued));
  EXPECT_EQ(d->LastError().kind, PortErrorKind::Gone);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, PtyGone,
    ::testing::Values(GoneCase{"Read",
                               [](SerialDriver& d) {
                                 uint8_t buf[16];
                                 uint32_t n = 0;
                                 d.Read(buf, sizeof buf, n);
                               }},
                      GoneCase{"QueueLength",
                               [](SerialDriver& d) {
                                 uint32_t n = 0;
                                 d.QueueLength(n);
                               }},
                      GoneCase{"Write",
                               [](SerialDriver& d) {
                                 const uint8_t sync = 0x7F;
                                 uint32_t n = 0;
                                 d.Write(&sync, 1, n);
                               }},
                      GoneCase{"Wait", [](SerialDriver& d) { d.WaitForInput(20000, 1); }}),
    [](const ::testing::TestParamInfo<GoneCase>& info) { return std::string(info.param.name); });

TEST_F(PtyTest, ComPortWorksOnAPtyThatHasNoModemLines) {
  ScopedEnv mapped("MORVANE_COM3", slave);
  TComPort port;
  port.SetPort(3);
  port.SetBaud(28800);
  port.SetParity(2);
  ASSERT_TRUE(port.Open());  // the pty drops the parity silently; the call succeeds
  EXPECT_TRUE(port.StateApplied());
  EXPECT_FALSE(port.SetDTR(true));
  EXPECT_FALSE(port.SetRTS(false));

  ToDevice({0x79, 0x00, 0x1F});
  const auto end = std::chrono::steady_clock::now() + 1s;
  while (port.InCount() < 3 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(1ms);
  ASSERT_EQ(port.InCount(), 3);
  EXPECT_EQ(port.ReadByte(), 0x79);
  EXPECT_EQ(port.ReadByte(), 0x00);
  EXPECT_EQ(port.ReadByte(), 0x1F);
  EXPECT_EQ(port.InCount(), 0);

  std::vector<uint8_t> block(256);
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(255 - i);
  EXPECT_EQ(port.WriteBlock(block.data(), 256), 256);
  EXPECT_TRUE(port.WriteByte(0x7F));
  block.push_back(0x7F);
  EXPECT_EQ(FromDevice(block.size()), block);

  // A second component cannot take the port while this one holds it.
  TComPort other;
  other.SetPort(3);
  EXPECT_FALSE(other.Open());
  EXPECT_FALSE(other.Opened());
}

// The blocking wait on a real device: it ends with the bytes it waits for or with its time, and
// sleeps meanwhile instead of asking the queue over and over.
struct PtyWaitCase {
  const char* name;
  std::vector<std::pair<int, std::vector<uint8_t>>> writes;  // ms after the start, bytes
  bool hangUp;                                               // the other end goes away at the start
  uint32_t count;                                            // bytes waited for
  int endsAfterMs;                                           // when the wait should end
};

void PrintTo(const PtyWaitCase& c, std::ostream* os) {
  *os << c.name;
}

class PtyWait : public PtyTest, public ::testing::WithParamInterface<PtyWaitCase> {
 public:
  static double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
  }
};

TEST_P(PtyWait, EndsWithTheBytesOrItsTimeAndSleepsMeanwhile) {
  const PtyWaitCase& c = GetParam();
  auto d = OpenRaw();
  if (c.hangUp) {
    close(master);
    master = -1;
  }
  const auto start = std::chrono::steady_clock::now();
  std::thread writer([&] {
    for (const auto& [ms, bytes] : c.writes) {
      std::this_thread::sleep_until(start + std::chrono::milliseconds(ms));
      ToDevice(bytes);
    }
  });
  const double cpuBefore = ThreadCpuMs();
  d->WaitForInput(300'000, c.count);
  const double cpuMs = ThreadCpuMs() - cpuBefore;
  const auto tookMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  writer.join();
  EXPECT_GE(tookMs, c.endsAfterMs - 2);
  EXPECT_LT(tookMs, c.endsAfterMs + 60);  // the pty hands bytes on a little later
  EXPECT_LT(cpuMs, 20.0);                 // a busy poll would use all of it
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PtyWait,
    ::testing::Values(PtyWaitCase{"NothingComes", {}, false, 1, 300},
                      PtyWaitCase{"FirstByte", {{80, {0x79}}}, false, 1, 80},
                      PtyWaitCase{"AllTheBytesOfABlock",
                                  {{40, {1}}, {100, {2, 3, 4, 5, 6, 7, 8, 9}}, {160, {10}}},
                                  false,
                                  10,
                                  160},
                      PtyWaitCase{"TooFewBytesWaitTheTimeOut", {{40, {1, 2, 3}}}, false, 10, 300},
                      PtyWaitCase{"HungUpDeviceIsSleptOn", {}, true, 1, 300}),
    [](const ::testing::TestParamInfo<PtyWaitCase>& info) { return std::string(info.param.name); });

// The same wait against the arrival patterns of a real line, played on the pty at the line's
// pace (8E1 at 115200 baud: 96 us a byte): each byte on its own, the packets of a USB serial
// adapter (full ones, then the rest after its 16 ms timer), everything at once. The wait ends
// once the last byte is there, not before and not a sleep later.
struct PtyPatternCase {
  const char* name;
  std::vector<std::pair<int, size_t>> writes;  // us after the start, bytes
};

void PrintTo(const PtyPatternCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<std::pair<int, size_t>> OneByOne(size_t count, int firstUs) {
  std::vector<std::pair<int, size_t>> writes;
  for (size_t i = 0; i < count; ++i) writes.push_back({firstUs + static_cast<int>(i) * 96, 1});
  return writes;
}

class PtyPatterns : public PtyTest, public ::testing::WithParamInterface<PtyPatternCase> {};

TEST_P(PtyPatterns, EndWithTheLastByte) {
  const PtyPatternCase& c = GetParam();
  auto d = OpenRaw(115200, 2);
  uint32_t total = 0;
  for (const auto& w : c.writes) total += static_cast<uint32_t>(w.second);
  const auto start = std::chrono::steady_clock::now();
  std::atomic<int64_t> lastWriteUs{0};
  std::thread writer([&] {
    uint8_t value = 0;
    for (const auto& [us, size] : c.writes) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(us));
      std::vector<uint8_t> bytes(size);
      for (uint8_t& b : bytes) b = value++;
      ToDevice(bytes);
      lastWriteUs = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    }
  });
  const double cpuBefore = PtyWait::ThreadCpuMs();
  d->WaitForInput(2'000'000, total);
  const double cpuMs = PtyWait::ThreadCpuMs() - cpuBefore;
  const auto tookUs = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
  writer.join();
  uint32_t queued = 0;
  ASSERT_TRUE(d->QueueLength(queued));
  EXPECT_EQ(queued, total);
  EXPECT_GE(tookUs, lastWriteUs.load());
  EXPECT_LT(tookUs, lastWriteUs.load() + 30'000);  // a busy machine may keep the wait from its turn
  EXPECT_LT(cpuMs, 20.0);
  std::vector<uint8_t> got(total);
  uint32_t n = 0;
  ASSERT_TRUE(d->Read(got.data(), total, n));
  ASSERT_EQ(n, total);
  for (uint32_t i = 0; i < total; ++i) ASSERT_EQ(got[i], static_cast<uint8_t>(i)) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PtyPatterns,
    ::testing::Values(PtyPatternCase{"OneByOne", OneByOne(257, 500)},
                      PtyPatternCase{
                          "UsbPackets",
                          {{6'000, 62}, {12'000, 62}, {18'000, 62}, {24'000, 62}, {40'100, 9}}},
                      PtyPatternCase{"OneBurst", {{20'000, 257}}}),
    [](const ::testing::TestParamInfo<PtyPatternCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace morvane
