#include "serial/PortMapping.h"

#include <cctype>
#include <cstdlib>
#include <utility>

#include "platform/AsciiText.h"

namespace morvane {
namespace {

SimulatedDriverFactory& Factory() {
  static SimulatedDriverFactory factory;
  return factory;
}

std::string EnvForPort(int port) {
  const std::string key = "MORVANE_COM" + std::to_string(port);
  const char* value = std::getenv(key.c_str());
  return value ? std::string(value) : std::string();
}

PortError NoDevice(const std::string& name, const std::string& why) {
  PortError error;
  error.kind = PortErrorKind::NotFound;
  error.device = name;
  error.systemText = why;
  return error;
}

// Passes every call on to the driver it opened last; the choice of that driver is the subclass's.
class ForwardingDriver : public SerialDriver {
 public:
  bool IsOpen() const override { return active_ && active_->IsOpen(); }
  void Close() override {
    if (active_) active_->Close();
    active_.reset();
  }
  bool GetState(DeviceState& s) override { return active_ && active_->GetState(s); }
  bool SetState(const DeviceState& s) override { return active_ && active_->SetState(s); }
  bool EscapeFunction(int code) override { return active_ && active_->EscapeFunction(code); }
  bool QueueLength(uint32_t& n) override {
    n = 0;
    return active_ && active_->QueueLength(n);
  }
  bool Read(uint8_t* b, uint32_t c, uint32_t& got) override {
    got = 0;
    return active_ && active_->Read(b, c, got);
  }
  bool Write(const uint8_t* d, uint32_t c, uint32_t& written) override {
    written = 0;
    return active_ && active_->Write(d, c, written);
  }
  bool Purge() override { return active_ && active_->Purge(); }
  void WaitForInput(uint32_t maxUs, uint32_t count) override {
    if (active_) active_->WaitForInput(maxUs, count);
  }
  PortError LastError() const override { return active_ ? active_->LastError() : error_; }

 protected:
  // Opens device with driver; on failure keeps the driver's reason and lets the driver go.
  bool OpenWith(std::unique_ptr<SerialDriver> driver, const std::string& device) {
    active_ = std::move(driver);
    if (active_ && active_->Open(device)) return true;
    error_ = active_ ? active_->LastError() : NoDevice(device, "kein Treiber");
    active_.reset();
    return false;
  }
  bool Refuse(PortError error) {
    active_.reset();
    error_ = std::move(error);
    return false;
  }

 private:
  std::unique_ptr<SerialDriver> active_;
  PortError error_;
};

// Chooses the real driver for each name it is asked to open: the simulated chip for ports set
// to "sim", the platform's own driver otherwise.
class MappingDriver final : public ForwardingDriver {
 public:
  bool Open(const std::string& name) override {
    Close();
    const int port = PortNumberOfName(name);
    if (PortIsSimulated(port)) {
      if (!Factory()) return Refuse(NoDevice(name, "kein simulierter Chip in diesem Programm"));
      return OpenWith(Factory()(), name);
    }
    const std::string device = SystemDeviceName(name);
    if (device.empty()) return Refuse(NoDevice(name, "kein Gerät für diese Portnummer"));
    return OpenWith(SystemSerialDriver(), device);
  }
};

// Opens its one device whatever name the component hands over.
class BoundDriver final : public ForwardingDriver {
 public:
  BoundDriver(std::string device, SystemDriverFactory systemDriver)
      : device_(std::move(device)), systemDriver_(std::move(systemDriver)) {}
  bool Open(const std::string&) override {
    Close();
    if (device_ == "sim") {
      if (!Factory()) return Refuse(NoDevice(device_, "kein simulierter Chip in diesem Programm"));
      return OpenWith(Factory()(), device_);
    }
    const std::string name = SystemNameOfDevice(device_);
    if (name.empty()) return Refuse(NoDevice(device_, "kein Gerät für diese Portnummer"));
    return OpenWith(systemDriver_ ? systemDriver_() : SystemSerialDriver(), name);
  }

 private:
  std::string device_;
  SystemDriverFactory systemDriver_;
};

}  // namespace

int PortNumberOfName(const std::string& name) {
  const auto at = name.rfind("COM");
  if (at == std::string::npos) return 0;
  int n = 0;
  size_t i = at + 3;
  if (i >= name.size()) return 0;
  for (; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i])) || n > 99999) return 0;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

bool PortIsSimulated(int port) {
  return port > 0 && EnvForPort(port) == "sim";
}

std::string PosixDeviceForPort(int port) {
  if (port <= 0) return {};
  std::string mapped = EnvForPort(port);
  if (!mapped.empty() && mapped != "sim") return mapped;
  if (port <= 32) return "/dev/ttyS" + std::to_string(port - 1);
  if (port <= 64) return "/dev/ttyUSB" + std::to_string(port - 33);
  if (port <= 96) return "/dev/ttyACM" + std::to_string(port - 65);
  return {};
}

void SetSimulatedDriverFactory(SimulatedDriverFactory factory) {
  Factory() = std::move(factory);
}

std::unique_ptr<SerialDriver> DefaultSerialDriver() {
  return std::make_unique<MappingDriver>();
}

std::string ComDeviceName(int port) {
  return (port >= 10 ? "\\\\.\\COM" : "COM") + std::to_string(port);
}

int ComNumberOfDevice(const std::string& device) {
  std::string text = AsciiUpper(device);
  if (text.rfind("\\\\.\\", 0) == 0) text.erase(0, 4);
  if (text.size() < 4 || text.size() > 8 || text.compare(0, 3, "COM") != 0) return 0;
  int n = 0;
  for (size_t i = 3; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return 0;
    n = n * 10 + (text[i] - '0');
  }
  return n;
}

std::string WindowsDeviceName(const std::string& device) {
  const int port = ComNumberOfDevice(device);
  if (port > 0) return ComDeviceName(port);
  return device;
}

std::string PosixDeviceName(const std::string& device) {
  const int port = ComNumberOfDevice(device);
  if (port > 0) return PosixDeviceForPort(port);
  return device;
}

std::unique_ptr<SerialDriver> DeviceSerialDriver(const std::string& device,
                                                 SystemDriverFactory systemDriver) {
  return std::make_unique<BoundDriver>(device, std::move(systemDriver));
}

}  // namespace morvane
