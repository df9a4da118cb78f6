#include "serial/ComPort.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace morvane {
namespace {

// A device that records what the component asks of it.
class FakeDriver final : public SerialDriver {
 public:
  // What the device reports before the component changes anything.
  DeviceState device{};
  bool exists = true;
  bool getStateOk = true;
  bool setStateOk = true;
  bool queueOk = true;
  uint32_t writeLimit = UINT32_MAX;  // bytes the device takes per write
  std::deque<uint8_t> input;

  std::vector<std::string> opened;
  int closes = 0;
  int getStates = 0;
  std::vector<DeviceState> applied;
  std::vector<int> escapes;
  std::vector<uint8_t> sent;
  std::vector<uint32_t> readSizes;
  int purges = 0;
  std::shared_ptr<int> closeLog;  // outlives the driver

  FakeDriver() {
    device.BaudRate = 1200;
    device.ByteSize = 7;
    device.Parity = 1;
    device.StopBits = 0;
    for (size_t i = 0; i < device.Platform.size(); ++i) device.Platform[i] = uint8_t(i * 7 + 3);
  }

  void Queue(size_t count, uint8_t first = 0) {
    for (size_t i = 0; i < count; ++i) input.push_back(uint8_t(first + i));
  }

  bool Open(const std::string& name) override {
    opened.push_back(name);
    open_ = exists;
    return open_;
  }
  bool IsOpen() const override { return open_; }
  void Close() override {
    ++closes;
    if (closeLog) ++*closeLog;
    open_ = false;
  }
  bool GetState(DeviceState& state) override {
    ++getStates;
    if (!open_ || !getStateOk) return false;
    state = device;
    return true;
  }
  bool SetState(const DeviceState& state) override {
    applied.push_back(state);
    return open_ && setStateOk;
  }
  bool EscapeFunction(int code) override {
    escapes.push_back(code);
    return open_;
  }
  bool QueueLength(uint32_t& count) override {
    count = 0;
    if (!open_ || !queueOk) return false;
    count = uint32_t(input.size());
    return true;
  }
  bool Read(uint8_t* buffer, uint32_t count, uint32_t& got) override {
    readSizes.push_back(count);
    got = 0;
    if (!open_) return false;
    while (got < count && !input.empty()) {
      buffer[got++] = input.front();
      input.pop_front();
    }
    return true;
  }
  bool Write(const uint8_t* data, uint32_t count, uint32_t& written) override {
    written = 0;
    if (!open_) return false;
    written = std::min(count, writeLimit);
    sent.insert(sent.end(), data, data + written);
    return true;
  }
  bool Purge() override {
    ++purges;
    input.clear();
    return open_;
  }

 private:
  bool open_ = false;
};

class ComPortTest : public ::testing::Test {
 protected:
  ComPortTest() {
    auto driver = std::make_unique<FakeDriver>();
    fake = driver.get();
    port = std::make_unique<TComPort>(std::move(driver));
  }
  std::vector<uint8_t> ReadAll(size_t count) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < count; ++i) bytes.push_back(port->ReadByte());
    return bytes;
  }

  FakeDriver* fake;
  std::unique_ptr<TComPort> port;
};

TEST_F(ComPortTest, StartsClosedWithItsDefaults) {
  EXPECT_FALSE(port->Opened());
  EXPECT_TRUE(fake->opened.empty());
  EXPECT_EQ(port->Port(), 1);
  EXPECT_EQ(port->Baud(), 9600);
  EXPECT_EQ(port->Parity(), 0);
  EXPECT_EQ(port->Stopbits(), 2);
  EXPECT_FALSE(port->Local());
}

TEST_F(ComPortTest, DeviceNameCarriesTheNamespacePrefixFromPortTen) {
  const struct {
    int32_t port;
    const char* name;
  } cases[] = {{1, "COM1"},           {3, "COM3"},          {9, "COM9"},
               {10, "\\\\.\\COM10"},  {12, "\\\\.\\COM12"}, {100, "\\\\.\\COM100"},
               {105, "\\\\.\\COM105"}};
  for (const auto& c : cases) {
    port->SetPort(c.port);
    EXPECT_TRUE(port->Open()) << c.port;
    EXPECT_EQ(fake->opened.back(), c.name);
  }
}

TEST_F(ComPortTest, OpenSetsTheFourLineFieldsAndKeepsTheRest) {
  port->SetBaud(28800);
  port->SetParity(0x102);  // only the low byte reaches the device
  ASSERT_TRUE(port->Open());
  EXPECT_TRUE(port->Opened());
  EXPECT_TRUE(port->StateApplied());
  ASSERT_EQ(fake->applied.size(), 1u);
  const DeviceState& s = fake->applied[0];
  EXPECT_EQ(s.BaudRate, 28800u);
  EXPECT_EQ(s.ByteSize, 8);
  EXPECT_EQ(s.Parity, 2);
  EXPECT_EQ(s.StopBits, 2);
  EXPECT_EQ(s.Platform, fake->device.Platform);
}

TEST_F(ComPortTest, OpenOfAMissingDeviceLeavesThePortClosed) {
  fake->exists = false;
  EXPECT_FALSE(port->Open());
  EXPECT_FALSE(port->Opened());
  EXPECT_EQ(fake->getStates, 0);
  EXPECT_TRUE(fake->applied.empty());
}

TEST_F(ComPortTest, RefusedStateKeepsTheDeviceOpenButOpenFails) {
  const struct {
    bool getOk, setOk;
    size_t sets;
  } cases[] = {{false, true, 0}, {true, false, 1}};
  for (const auto& c : cases) {
    fake->getStateOk = c.getOk;
    fake->setStateOk = c.setOk;
    fake->applied.clear();
    EXPECT_FALSE(port->Open());
    EXPECT_TRUE(port->Opened());
    EXPECT_FALSE(port->StateApplied());
    EXPECT_EQ(fake->applied.size(), c.sets);
    // The handle stays usable.
    EXPECT_TRUE(port->WriteByte(0x55));
  }
  fake->getStateOk = fake->setStateOk = true;
  EXPECT_TRUE(port->Open());
  EXPECT_TRUE(port->StateApplied());
}

TEST_F(ComPortTest, OpenOnAnOpenPortReleasesTheDeviceFirst) {
  ASSERT_TRUE(port->Open());
  ASSERT_TRUE(port->Open());
  EXPECT_EQ(fake->opened.size(), 2u);
  EXPECT_EQ(fake->closes, 1);
}

TEST_F(ComPortTest, SettersReopenAnOpenPortAsTheirRulesSay) {
  const struct {
    const char* what;
    std::function<void(TComPort&)> set;
    bool reopens;
  } cases[] = {
      {"same baud", [](TComPort& p) { p.SetBaud(9600); }, false},
      {"new baud", [](TComPort& p) { p.SetBaud(115200); }, true},
      {"same parity", [](TComPort& p) { p.SetParity(0); }, false},
      {"new parity", [](TComPort& p) { p.SetParity(2); }, true},
      {"same port", [](TComPort& p) { p.SetPort(1); }, false},
      {"new port", [](TComPort& p) { p.SetPort(4); }, true},
      {"same stop bits", [](TComPort& p) { p.SetStopbits(2); }, true},
      {"new stop bits", [](TComPort& p) { p.SetStopbits(0); }, true},
      {"local echo", [](TComPort& p) { p.SetLocal(true); }, false},
  };
  for (const auto& c : cases) {
    auto driver = std::make_unique<FakeDriver>();
    FakeDriver& f = *driver;
    TComPort p(std::move(driver));
    ASSERT_TRUE(p.Open());
    c.set(p);
    EXPECT_EQ(f.opened.size(), c.reopens ? 2u : 1u) << c.what;
    EXPECT_EQ(f.closes, c.reopens ? 1 : 0) << c.what;
    EXPECT_TRUE(p.Opened()) << c.what;
  }
  // The reopen applies the new value.
  port->Open();
  port->SetBaud(57600);
  port->SetParity(4);
  port->SetPort(12);
  EXPECT_EQ(fake->applied.back().BaudRate, 57600u);
  EXPECT_EQ(fake->applied.back().Parity, 4);
  EXPECT_EQ(fake->opened.back(), "\\\\.\\COM12");
}

TEST_F(ComPortTest, SettersOnAClosedPortOnlyStore) {
  port->SetBaud(115200);
  port->SetParity(2);
  port->SetPort(7);
  port->SetStopbits(0);
  EXPECT_TRUE(fake->opened.empty());
  EXPECT_FALSE(port->Opened());
  ASSERT_TRUE(port->Open());
  EXPECT_EQ(fake->opened.back(), "COM7");
  EXPECT_EQ(fake->applied.back().BaudRate, 115200u);
  EXPECT_EQ(fake->applied.back().Parity, 2);
  EXPECT_EQ(fake->applied.back().StopBits, 0);
}

TEST_F(ComPortTest, StopbitsKeepsZeroAndTwoAndTurnsAllElseIntoTwo) {
  const struct {
    int32_t in, stored;
  } cases[] = {{0, 0}, {2, 2}, {1, 2}, {3, 2}, {-1, 2}, {0x100, 2}};
  for (const auto& c : cases) {
    port->SetStopbits(c.in);
    EXPECT_EQ(port->Stopbits(), c.stored) << c.in;
  }
}

TEST_F(ComPortTest, ControlLinesUseTheEscapeCodes) {
  ASSERT_TRUE(port->Open());
  EXPECT_TRUE(port->SetDTR(true));
  EXPECT_TRUE(port->SetDTR(false));
  EXPECT_TRUE(port->SetRTS(true));
  EXPECT_TRUE(port->SetRTS(false));
  EXPECT_EQ(fake->escapes, (std::vector<int>{5, 6, 3, 4}));
}

TEST_F(ComPortTest, ReadByteWithNothingReceivedChangesNothing) {
  ASSERT_TRUE(port->Open());
  fake->Queue(2, 0x30);
  EXPECT_EQ(port->ReadByte(), 0x30);
  EXPECT_EQ(port->ReadByte(), 0x31);
  const size_t reads = fake->readSizes.size();
  EXPECT_EQ(port->ReadByte(), 0);
  EXPECT_EQ(port->RxCount(), 2);
  EXPECT_EQ(port->RxPos(), 2);
  EXPECT_EQ(fake->readSizes.size(), reads);  // no read issued for an empty queue
  EXPECT_EQ(port->InCount(), 0);
}

TEST_F(ComPortTest, OneDeviceReadFetchesABurstOfAtMost16383Bytes) {
  ASSERT_TRUE(port->Open());
  fake->Queue(20000);
  EXPECT_EQ(port->ReadByte(), 0);  // the first pattern byte
  EXPECT_EQ(fake->readSizes, (std::vector<uint32_t>{16383}));
  EXPECT_EQ(port->RxCount(), 16383);
  EXPECT_EQ(port->RxPos(), 1);
  EXPECT_EQ(port->InCount(), (20000 - 16383) + 16382);

  // Every byte comes out once, in order, across the refill.
  std::vector<uint8_t> rest = ReadAll(19999);
  for (size_t i = 0; i < rest.size(); ++i) ASSERT_EQ(rest[i], uint8_t(i + 1)) << i;
  EXPECT_EQ(fake->readSizes, (std::vector<uint32_t>{16383, 20000 - 16383}));
  EXPECT_EQ(port->InCount(), 0);
}

TEST_F(ComPortTest, InCountCountsTheBufferWhenTheDeviceQueryFails) {
  ASSERT_TRUE(port->Open());
  fake->Queue(3, 0x10);
  port->ReadByte();
  fake->Queue(5);
  EXPECT_EQ(port->InCount(), 7);
  fake->queueOk = false;
  EXPECT_EQ(port->InCount(), 2);
}

TEST_F(ComPortTest, LocalEchoPutsBytesSentIntoTheReceiveBuffer) {
  port->SetLocal(true);
  ASSERT_TRUE(port->Open());
  EXPECT_TRUE(port->WriteByte(0x41));
  EXPECT_EQ(port->ReadByte(), 0x41);
  EXPECT_EQ(fake->sent, (std::vector<uint8_t>{0x41}));

  // Echo lands behind bytes still pending and comes out before a new refill.
  fake->Queue(2, 'a');
  EXPECT_EQ(port->ReadByte(), 'a');
  fake->Queue(1, 'z');
  const uint8_t block[] = {'X', 'Y'};
  EXPECT_EQ(port->WriteBlock(block, 2), 2);
  EXPECT_EQ(port->InCount(), 4);
  EXPECT_EQ(ReadAll(4), (std::vector<uint8_t>{'b', 'X', 'Y', 'z'}));
}

TEST_F(ComPortTest, LocalEchoHoldsAtMost16382Bytes) {
  port->SetLocal(true);
  ASSERT_TRUE(port->Open());
  std::vector<uint8_t> block(20000);
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 3);
  EXPECT_EQ(port->WriteBlock(block.data(), int32_t(block.size())), 20000);
  EXPECT_EQ(fake->sent.size(), 20000u);
  EXPECT_EQ(port->RxCount(), 16382);
  EXPECT_TRUE(port->WriteByte(0x99));
  EXPECT_EQ(port->RxCount(), 16382);
  EXPECT_EQ(ReadAll(16382), std::vector<uint8_t>(block.begin(), block.begin() + 16382));
}

TEST_F(ComPortTest, LocalEchoTakesOnlyWhatTheDeviceTook) {
  port->SetLocal(true);
  ASSERT_TRUE(port->Open());
  fake->writeLimit = 3;
  const uint8_t block[] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(port->WriteBlock(block, 6), 3);
  EXPECT_EQ(port->InCount(), 3);
  fake->writeLimit = 0;
  EXPECT_FALSE(port->WriteByte(7));
}

TEST_F(ComPortTest, ClosedPortSendsNothingAndEchoesNothing) {
  port->SetLocal(true);
  const uint8_t block[] = {1, 2, 3};
  port->WriteByte(0x41);
  EXPECT_EQ(port->WriteBlock(block, 3), 0);
  EXPECT_TRUE(fake->sent.empty());
  EXPECT_EQ(port->InCount(), 0);
  EXPECT_EQ(port->ReadByte(), 0);
  // The control lines still reach the platform, which refuses them.
  EXPECT_FALSE(port->SetDTR(true));
  EXPECT_FALSE(port->SetRTS(true));
  EXPECT_EQ(fake->escapes.size(), 2u);
}

TEST_F(ComPortTest, PendingBytesSurviveCloseAndOpen) {
  ASSERT_TRUE(port->Open());
  fake->Queue(4, 0x61);
  EXPECT_EQ(port->ReadByte(), 0x61);
  port->Close();
  EXPECT_FALSE(port->Opened());
  EXPECT_EQ(port->InCount(), 3);
  EXPECT_EQ(port->ReadByte(), 0x62);
  ASSERT_TRUE(port->Open());
  fake->Queue(1, 0x70);
  EXPECT_EQ(port->InCount(), 3);
  EXPECT_EQ(ReadAll(3), (std::vector<uint8_t>{0x63, 0x64, 0x70}));
}

TEST_F(ComPortTest, PurgeDropsTheBufferAndBothDeviceQueues) {
  ASSERT_TRUE(port->Open());
  fake->Queue(4);
  port->ReadByte();
  fake->Queue(2);
  port->Purge();
  EXPECT_EQ(fake->purges, 1);
  EXPECT_EQ(port->InCount(), 0);
  fake->Queue(1, 0x42);
  EXPECT_EQ(port->InCount(), 1);
  EXPECT_EQ(port->ReadByte(), 0x42);

  // Closed: only the buffer.
  fake->Queue(2, 0x50);
  port->ReadByte();
  port->Close();
  port->Purge();
  EXPECT_EQ(fake->purges, 1);
  EXPECT_EQ(port->InCount(), 0);
  EXPECT_EQ(port->ReadByte(), 0);
}

TEST(ComPortLifetime, DestructorReleasesTheDevice) {
  auto closes = std::make_shared<int>(0);
  {
    auto driver = std::make_unique<FakeDriver>();
    driver->closeLog = closes;
    TComPort port(std::move(driver));
    ASSERT_TRUE(port.Open());
    EXPECT_EQ(*closes, 0);
  }
  EXPECT_EQ(*closes, 1);
}

}  // namespace
}  // namespace morvane
