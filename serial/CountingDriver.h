#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "serial/SerialDriver.h"

namespace morvane {

// Passes every call on to the real driver and counts the bytes that cross the wire each way, and
// the writes that carried the bytes out.
class CountingDriver final : public SerialDriver {
 public:
  explicit CountingDriver(std::unique_ptr<SerialDriver> inner) : inner_(std::move(inner)) {}

  bool Open(const std::string& name) override { return inner_->Open(name); }
  bool IsOpen() const override { return inner_->IsOpen(); }
  void Close() override { inner_->Close(); }
  bool GetState(DeviceState& state) override { return inner_->GetState(state); }
  bool SetState(const DeviceState& state) override { return inner_->SetState(state); }
  bool EscapeFunction(int code) override { return inner_->EscapeFunction(code); }
  bool QueueLength(uint32_t& count) override { return inner_->QueueLength(count); }
  bool Read(uint8_t* buffer, uint32_t count, uint32_t& got) override {
    const bool ok = inner_->Read(buffer, count, got);
    if (ok) received_ += got;
    return ok;
  }
  bool Write(const uint8_t* data, uint32_t count, uint32_t& written) override {
    const bool ok = inner_->Write(data, count, written);
    if (ok) sent_ += written;
    ++writes_;
    return ok;
  }
  bool Purge() override { return inner_->Purge(); }
  PortError LastError() const override { return inner_->LastError(); }
  void WaitForInput(uint32_t maxUs, uint32_t count) override { inner_->WaitForInput(maxUs, count); }

  uint64_t Sent() const { return sent_; }
  uint64_t Received() const { return received_; }
  uint64_t Writes() const { return writes_; }
  void ResetCounts() { sent_ = received_ = writes_ = 0; }

 private:
  std::unique_ptr<SerialDriver> inner_;
  uint64_t sent_ = 0;
  uint64_t received_ = 0;
  uint64_t writes_ = 0;
};

}  // namespace morvane
