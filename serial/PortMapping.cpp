#include "serial/PortMapping.h"

#include <cctype>
#include <cstdlib>
#include <utility>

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

// Chooses the real driver for each name it is asked to open: the simulated chip for ports set
// to "sim", the platform's own driver otherwise.
class MappingDriver final : public SerialDriver {
 public:
  bool Open(const std::string& name) override {
    Close();
    const int port = PortNumberOfName(name);
    std::string device = name;
    if (PortIsSimulated(port)) {
      if (!Factory()) return false;
      active_ = Factory()();
    } else {
      device = SystemDeviceName(name);
      if (device.empty()) return false;
      active_ = SystemSerialDriver();
    }
    if (!active_ || !active_->Open(device)) {
      active_.reset();
      return false;
    }
    return true;
  }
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

 private:
  std::unique_ptr<SerialDriver> active_;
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

}  // namespace morvane
