#pragma once

#include <cstdint>
#include "serial/ForwardingDriver.h"

namespace morvane {

// Passes every call on to the real driver and counts the bytes that cross the wire each way, and
// the writes that carried the bytes out.
class CountingDriver final : public ForwardingDriver {
 public:
  using ForwardingDriver::ForwardingDriver;

  bool Read(uint8_t* buffer, uint32_t count, uint32_t& got) override {
    const bool ok = Inner().Read(buffer, count, got);
    if (ok) received_ += got;
    return ok;
  }
  bool Write(const uint8_t* data, uint32_t count, uint32_t& written) override {
    const bool ok = Inner().Write(data, count, written);
    if (ok) sent_ += written;
    ++writes_;
    return ok;
  }

  uint64_t Sent() const { return sent_; }
  uint64_t Received() const { return received_; }
  uint64_t Writes() const { return writes_; }
  void ResetCounts() { sent_ = received_ = writes_ = 0; }

 private:
  uint64_t sent_ = 0;
  uint64_t received_ = 0;
  uint64_t writes_ = 0;
};

}  // namespace morvane
