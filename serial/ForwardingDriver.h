#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "serial/SerialDriver.h"

namespace morvane {

// Passes every call on to another driver; a driver that watches the port overrides only what it
// watches.
class ForwardingDriver : public SerialDriver {
 public:
  explicit ForwardingDriver(std::unique_ptr<SerialDriver> inner) : inner_(std::move(inner)) {}

  bool Open(const std::string& name) override { return inner_->Open(name); }
  bool IsOpen() const override { return inner_->IsOpen(); }
  void Close() override { inner_->Close(); }
  bool GetState(DeviceState& state) override { return inner_->GetState(state); }
  bool SetState(const DeviceState& state) override { return inner_->SetState(state); }
  bool EscapeFunction(int code) override { return inner_->EscapeFunction(code); }
  bool QueueLength(uint32_t& count) override { return inner_->QueueLength(count); }
  bool Read(uint8_t* buffer, uint32_t count, uint32_t& got) override {
    return inner_->Read(buffer, count, got);
  }
  bool Write(const uint8_t* data, uint32_t count, uint32_t& written) override {
    return inner_->Write(data, count, written);
  }
  bool Purge() override { return inner_->Purge(); }
  PortError LastError() const override { return inner_->LastError(); }
  void WaitForInput(uint32_t maxUs, uint32_t count) override { inner_->WaitForInput(maxUs, count); }

 protected:
  SerialDriver& Inner() const { return *inner_; }

 private:
  std::unique_ptr<SerialDriver> inner_;
};

}  // namespace morvane
