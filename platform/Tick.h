#pragma once

#include <cstdint>

namespace morvane {

// Where time comes from. The steady clock in the programs; tests put a virtual clock in its place
// so that time limits of seconds pass in microseconds and always the same way.
class ClockSource {
 public:
  virtual ~ClockSource() = default;
  // Microseconds since an arbitrary start; never goes backwards. A virtual clock may move on
  // with every reading, so that busy polls make progress.
  virtual uint64_t NowUs() = 0;
  virtual void SleepUs(uint64_t us) = 0;
};

// The clock in force; the steady clock unless a test installed another.
ClockSource& Clock();
// nullptr restores the steady clock. The caller keeps ownership.
void SetClockSource(ClockSource* source);

// Monotonic millisecond tick (wraps after 49 days, like the platform's own counter).
uint32_t GetTickMs();
void SleepMs(uint32_t ms);

}  // namespace morvane
