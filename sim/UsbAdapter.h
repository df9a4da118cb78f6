#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace morvane::sim {

// A USB serial adapter between the chip and the host: bytes from the chip collect into a packet
// that reaches the host when it holds `packet` bytes or `latencyUs` after its first byte (the
// adapter's latency timer). A packet size of 0: no adapter, every byte reaches the host at once.
class UsbAdapter {
 public:
  UsbAdapter(uint32_t packet, uint32_t latencyUs) : packet_(packet), latencyUs_(latencyUs) {}

  // A byte from the chip at time `now`, handed on into `host` as the adapter would.
  void Pass(uint64_t now, uint8_t value, std::deque<uint8_t>& host);
  // When the latency timer hands the packet over; UINT64_MAX while none is waiting.
  uint64_t Due() const;
  void Flush(std::deque<uint8_t>& host);
  // A purge, or the port closed: what the adapter holds is gone.
  void Clear() { held_.clear(); }

 private:
  uint32_t packet_;
  uint32_t latencyUs_;
  std::vector<uint8_t> held_;  // not yet handed to the host
  uint64_t firstAt_ = 0;       // when its first byte came
};

}  // namespace morvane::sim
