#include "serial/PortMapping.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "serial/ComPort.h"
#include "tests/support/ScopedEnv.h"

namespace morvane {
namespace {

TEST(PortMapping, NumberOfDeviceName) {
  const struct {
    const char* name;
    int port;
  } cases[] = {{"COM3", 3}, {"\\\\.\\COM12", 12}, {"\\\\.\\COM105", 105},
               {"COM", 0},  {"LPT1", 0},          {"COM-1", 0}};
  for (const auto& c : cases) EXPECT_EQ(PortNumberOfName(c.name), c.port) << c.name;
}

TEST(PortMapping, PortRangesMapToSerialUsbAndAcmDevices) {
  const struct {
    int port;
    const char* device;
  } cases[] = {{1, "/dev/ttyS0"},
               {32, "/dev/ttyS31"},
               {33, "/dev/ttyUSB0"},
               {64, "/dev/ttyUSB31"},
               {65, "/dev/ttyACM0"},
               {96, "/dev/ttyACM31"},
               {97, ""},
               {999, ""},
               {0, ""},
               {-1, ""}};
  for (const auto& c : cases) {
    ScopedEnv unset("MORVANE_COM" + std::to_string(c.port), std::nullopt);
    EXPECT_EQ(PosixDeviceForPort(c.port), c.device) << c.port;
  }
}

TEST(PortMapping, EnvironmentNamesTheDeviceOfAPort) {
  {
    ScopedEnv set("MORVANE_COM5", "/dev/ttyAMA0");
    EXPECT_EQ(PosixDeviceForPort(5), "/dev/ttyAMA0");
    EXPECT_EQ(PosixDeviceForPort(6).substr(0, 9), "/dev/ttyS");  // others keep their mapping
    EXPECT_FALSE(PortIsSimulated(5));
  }
  EXPECT_EQ(PosixDeviceForPort(5), "/dev/ttyS4");
  ScopedEnv beyond("MORVANE_COM200", "/dev/pts/9");
  EXPECT_EQ(PosixDeviceForPort(200), "/dev/pts/9");
}

// Stands in for the simulated chip's driver.
class NamedDriver final : public SerialDriver {
 public:
  explicit NamedDriver(std::string* openedName) : openedName_(openedName) {}
  bool Open(const std::string& name) override {
    *openedName_ = name;
    return open_ = true;
  }
  bool IsOpen() const override { return open_; }
  void Close() override { open_ = false; }
  bool GetState(DeviceState&) override { return open_; }
  bool SetState(const DeviceState&) override { return open_; }
  bool EscapeFunction(int) override { return open_; }
  bool QueueLength(uint32_t& n) override { return n = 0, open_; }
  bool Read(uint8_t*, uint32_t, uint32_t& got) override { return got = 0, open_; }
  bool Write(const uint8_t*, uint32_t c, uint32_t& w) override { return w = c, open_; }
  bool Purge() override { return open_; }

 private:
  std::string* openedName_;
  bool open_ = false;
};

TEST(PortMapping, SimAttachesTheRegisteredChipOnly) {
  ScopedEnv sim("MORVANE_COM7", "sim");
  EXPECT_TRUE(PortIsSimulated(7));
  TComPort port;
  port.SetPort(7);

  SetSimulatedDriverFactory(nullptr);
  EXPECT_FALSE(port.Open());
  EXPECT_FALSE(port.Opened());

  std::string opened;
  SetSimulatedDriverFactory([&] { return std::make_unique<NamedDriver>(&opened); });
  EXPECT_TRUE(port.Open());
  EXPECT_TRUE(port.Opened());
  EXPECT_EQ(opened, "COM7");
  port.Close();
  EXPECT_FALSE(port.Opened());
  SetSimulatedDriverFactory(nullptr);
}

TEST(PortMapping, PortWithoutADeviceDoesNotOpen) {
  ScopedEnv unset("MORVANE_COM98", std::nullopt);
  TComPort port;
  port.SetPort(98);
  EXPECT_FALSE(port.Open());
  EXPECT_FALSE(port.Opened());
  EXPECT_EQ(port.InCount(), 0);
#ifndef _WIN32
  EXPECT_EQ(port.LastError().kind, PortErrorKind::NotFound);
  EXPECT_EQ(port.LastError().device, "\\\\.\\COM98");
#endif
}

// What a device named by the user becomes on each platform, whichever runs the test.
TEST(PortMapping, DeviceNamesOnWindowsAndOnPosix) {
  const struct {
    const char* device;
    const char* windows;
    const char* posix;
  } cases[] = {
      {"COM42", "\\\\.\\COM42", "/dev/ttyUSB9"},
      {"\\\\.\\COM42", "\\\\.\\COM42", "/dev/ttyUSB9"},
      {"com7", "COM7", "/dev/ttyS6"},
      {"\\\\.\\com3", "COM3", "/dev/ttyS2"},
      {"/dev/ttyUSB3", "/dev/ttyUSB3", "/dev/ttyUSB3"},
      {"\\\\.\\CNCA0", "\\\\.\\CNCA0", "\\\\.\\CNCA0"},
      {"COM", "COM", "COM"},
      {"COM7x", "COM7x", "COM7x"},
      {"COM200", "\\\\.\\COM200", ""},
  };
  for (const auto& c : cases) {
    ScopedEnv unset("MORVANE_COM" + std::to_string(ComNumberOfDevice(c.device)), std::nullopt);
    EXPECT_EQ(WindowsDeviceName(c.device), c.windows) << c.device;
    EXPECT_EQ(PosixDeviceName(c.device), c.posix) << c.device;
  }
}

// --device binds the port to its device: the component's port number no longer chooses it, and
// no environment variable takes part. --port 42 and --device COM42 reach the same system name.
TEST(PortMapping, BoundDriverHandsTheDeviceToTheSystemDriver) {
  ScopedEnv unset("MORVANE_COM42", std::nullopt);
  for (const std::string device : {"COM42", "\\\\.\\COM42", "/dev/ttyUSB3"}) {
    std::string opened;
    TComPort port(
        DeviceSerialDriver(device, [&] { return std::make_unique<NamedDriver>(&opened); }));
    port.SetPort(1);
    EXPECT_TRUE(port.Open()) << device;
    EXPECT_EQ(opened, SystemNameOfDevice(device));
#ifdef _WIN32
    if (device != "/dev/ttyUSB3") {
      EXPECT_EQ(opened, "\\\\.\\COM42");
    }
#else
    EXPECT_EQ(opened, device == "/dev/ttyUSB3" ? "/dev/ttyUSB3" : "/dev/ttyUSB9");
#endif
  }
  std::string byNumber;
  TComPort numbered(std::make_unique<NamedDriver>(&byNumber));
  numbered.SetPort(42);
  ASSERT_TRUE(numbered.Open());
  EXPECT_EQ(byNumber, "\\\\.\\COM42");
  EXPECT_EQ(SystemDeviceName(byNumber), SystemNameOfDevice("COM42"));
}

TEST(PortMapping, BoundSimAttachesTheRegisteredChip) {
  std::string opened;
  SetSimulatedDriverFactory([&] { return std::make_unique<NamedDriver>(&opened); });
  TComPort port(DeviceSerialDriver("sim", [] { return std::unique_ptr<SerialDriver>(); }));
  EXPECT_TRUE(port.Open());
  EXPECT_EQ(opened, "sim");
  SetSimulatedDriverFactory(nullptr);
  port.Close();
  EXPECT_FALSE(port.Open());
  EXPECT_EQ(port.LastError().kind, PortErrorKind::NotFound);
}

}  // namespace
}  // namespace morvane
