#include "sim/SimulatedChip.h"

#include <algorithm>
#include <utility>

#include "platform/Tick.h"
#include "serial/PortMapping.h"
#include "sim/ChipModel.h"

namespace morvane::sim {

struct SimulatedChip::Impl {
  explicit Impl(const ChipConfig& config) : model(config) {}
  ChipModel model;
};

namespace {

// The port of the board: every call first brings the chip up to the present of the installed
// clock, so what the host sees depends only on time, never on how often it polls.
class SimulatedDriver final : public SerialDriver {
 public:
  explicit SimulatedDriver(ChipModel& model) : model_(model) {}
  ~SimulatedDriver() override { Close(); }

  bool Open(const std::string& name) override {
    if (IsOpen()) return true;
    if (model_.OpenHost(this)) return true;
    error_.kind = PortErrorKind::Busy;
    error_.device = name;
    error_.systemText = "der simulierte Chip hat schon eine Verbindung";
    return false;
  }
  PortError LastError() const override { return IsOpen() ? PortError{} : error_; }
  bool IsOpen() const override { return model_.HostOpenedBy(this); }
  void Close() override { model_.CloseHost(this); }

  bool GetState(DeviceState& state) override {
    if (!IsOpen()) return false;
    const LineFrame& f = model_.HostFrame();
    state.BaudRate = f.baud;
    state.ByteSize = 8;
    state.Parity = f.parity;
    state.StopBits = f.stopBits;
    return true;
  }
  bool SetState(const DeviceState& state) override {
    if (!IsOpen()) return false;
    model_.SetHostFrame(Clock().NowUs(), {state.BaudRate, state.Parity, state.StopBits});
    return true;
  }
  bool EscapeFunction(int code) override {
    if (!IsOpen() || code < escape::SetRts || code > escape::ClrDtr) return false;
    model_.SetLine(Clock().NowUs(), code);
    return true;
  }
  bool QueueLength(uint32_t& count) override {
    count = 0;
    if (!IsOpen()) return false;
    count = model_.HostQueued(Clock().NowUs());
    return true;
  }
  bool Read(uint8_t* buffer, uint32_t count, uint32_t& got) override {
    got = 0;
    if (!IsOpen()) return false;
    got = model_.HostRead(Clock().NowUs(), buffer, count);
    return true;
  }
  bool Write(const uint8_t* data, uint32_t count, uint32_t& written) override {
    written = 0;
    if (!IsOpen()) return false;
    model_.HostWrite(Clock().NowUs(), data, count);
    written = count;
    return true;
  }
  bool Purge() override {
    if (!IsOpen()) return false;
    model_.HostPurge(Clock().NowUs());
    return true;
  }
  // The host does nothing while it waits, so the chip can be run ahead through its events until
  // count bytes have reached the host (or the wait ends); the clock, virtual or real, then moves
  // straight there. It must not return before: the chip is already there, and a host call from
  // its past would run it backwards (some sleeps end early, e.g. a sleep below 1 ms on Windows).
  void WaitForInput(uint32_t maxUs, uint32_t count) override {
    if (!IsOpen()) return;
    const uint64_t now = Clock().NowUs();
    const uint64_t end = now + maxUs;
    uint64_t until = now;
    while (model_.HostQueued(until) < count) {
      const uint64_t next = model_.NextEvent(until);
      if (next >= end) {
        until = end;
        break;
      }
      until = next;
    }
    for (uint64_t t = now; t < until; t = Clock().NowUs()) Clock().SleepUs(until - t);
  }

 private:
  ChipModel& model_;
  PortError error_;
};

}  // namespace

SimulatedChip::SimulatedChip(ChipConfig config) : impl_(std::make_unique<Impl>(config)) {}
SimulatedChip::~SimulatedChip() = default;

const ChipConfig& SimulatedChip::Config() const {
  return impl_->model.config;
}
std::vector<uint8_t>& SimulatedChip::Flash() {
  return impl_->model.flash.bytes;
}
bool SimulatedChip::ReadProtected() const {
  return impl_->model.readProtected;
}
bool SimulatedChip::WriteProtected() const {
  return impl_->model.writeProtected;
}
void SimulatedChip::SetProtection(bool readProtected, bool writeProtected) {
  impl_->model.readProtected = readProtected;
  impl_->model.writeProtected = writeProtected;
}
bool SimulatedChip::InBootloader() const {
  return impl_->model.mode == ChipModel::Mode::Bootloader;
}
bool SimulatedChip::InApplication() const {
  return impl_->model.mode == ChipModel::Mode::Application;
}
bool SimulatedChip::Synchronised() const {
  return InBootloader() && impl_->model.synced;
}
int SimulatedChip::ResetCount() const {
  return impl_->model.resetCount;
}
const std::vector<uint64_t>& SimulatedChip::BootStarts() const {
  return impl_->model.bootStarts;
}
const std::vector<EraseRecord>& SimulatedChip::Erases() const {
  return impl_->model.eraseLog;
}
const std::vector<uint32_t>& SimulatedChip::Jumps() const {
  return impl_->model.jumpLog;
}
uint32_t SimulatedChip::BoardsSeen() const {
  return impl_->model.boardsSeen;
}
bool SimulatedChip::BoardPresent() const {
  return impl_->model.mode != ChipModel::Mode::Away;
}

void SimulatedChip::InjectFault(const Fault& fault) {
  impl_->model.AddFault(fault);
}
void SimulatedChip::ClearFaults() {
  impl_->model.ClearFaults();
}

const std::vector<WireByte>& SimulatedChip::HostBytes() const {
  return impl_->model.wireLog;
}
std::vector<uint8_t> SimulatedChip::HostByteValues() const {
  std::vector<uint8_t> values;
  values.reserve(impl_->model.wireLog.size());
  for (const WireByte& b : impl_->model.wireLog) values.push_back(b.value);
  return values;
}
void SimulatedChip::ClearWireLog() {
  impl_->model.wireLog.clear();
}

std::unique_ptr<SerialDriver> SimulatedChip::MakeDriver() {
  return std::make_unique<SimulatedDriver>(impl_->model);
}

uint64_t SimulatedChip::NextEventUs() {
  return impl_->model.NextEvent(Clock().NowUs());
}

SimulatedChip& DefaultSimChip() {
  static SimulatedChip chip;
  return chip;
}

void RegisterSimulatedChip() {
  SetSimulatedDriverFactory([] { return DefaultSimChip().MakeDriver(); });
}

}  // namespace morvane::sim
