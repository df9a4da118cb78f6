#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/VirtualClock.h"
#include "serial/SerialDriver.h"

namespace morvane::testing {

using Bytes = std::vector<uint8_t>;

// A serial driver that plays a script in virtual time: reply bytes arrive at given times, or a
// given time after the host has written a given number of bytes. Records all the host does.
class ScriptedDriver final : public SerialDriver {
 public:
  explicit ScriptedDriver(VirtualClock& clock) : clock_(clock) {}

  // bytes arrive delayUs from now.
  void Deliver(const Bytes& bytes, uint64_t delayUs = 0);
  // Once the host has written `written` bytes in all, bytes arrive delayUs after that write.
  void ReplyAfter(size_t written, const Bytes& bytes, uint64_t delayUs = 0);

  const Bytes& Written() const { return written_; }
  uint64_t WriteTimeUs(size_t index) const { return writeTimes_.at(index); }
  const std::vector<int>& Escapes() const { return escapes_; }
  uint64_t EscapeTimeUs(size_t index) const { return escapeTimes_.at(index); }
  const DeviceState& State() const { return state_; }
  // How often the host asked for the queue length: a busy wait asks at every tick of the clock.
  size_t QueueQueries() const { return queueQueries_; }

  bool Open(const std::string& name) override;
  bool IsOpen() const override { return open_; }
  void Close() override { open_ = false; }
  bool GetState(DeviceState& state) override;
  bool SetState(const DeviceState& state) override;
  bool EscapeFunction(int code) override;
  bool QueueLength(uint32_t& count) override;
  bool Read(uint8_t* buffer, uint32_t count, uint32_t& got) override;
  bool Write(const uint8_t* data, uint32_t count, uint32_t& written) override;
  bool Purge() override;
  // Moves the clock on to the arrival of the count-th byte still to come, or by maxUs.
  void WaitForInput(uint32_t maxUs, uint32_t count) override;

 private:
  struct Reply {
    Bytes bytes;
    uint64_t delayUs;
  };

  VirtualClock& clock_;
  bool open_ = false;
  DeviceState state_{};
  std::multimap<uint64_t, uint8_t> input_;  // arrival time -> byte, in arrival order
  std::multimap<size_t, Reply> replies_;    // written count -> reply
  Bytes written_;
  std::vector<uint64_t> writeTimes_;
  std::vector<int> escapes_;
  std::vector<uint64_t> escapeTimes_;
  size_t queueQueries_ = 0;
};

}  // namespace morvane::testing
