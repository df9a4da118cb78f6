#pragma once

#include <cstdint>

#include "platform/Tick.h"

namespace morvane {

// A time limit of ms milliseconds from now on the millisecond tick. The comparison is made on the
// difference, so a limit that spans the wrap of the 32-bit tick still lasts its full time.
class Deadline {
 public:
  explicit Deadline(uint32_t ms) : end_(GetTickMs() + ms) {}
  bool Pending() const { return static_cast<int32_t>(GetTickMs() - end_) < 0; }

 private:
  uint32_t end_;
};

// Waits by polling the tick, as every wait of the protocol does: nothing else runs meanwhile.
inline void BusyWaitMs(uint32_t ms) {
  const Deadline deadline(ms);
  while (deadline.Pending()) {
  }
}

}  // namespace morvane
