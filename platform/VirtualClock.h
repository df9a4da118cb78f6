#pragma once

#include <cstdint>

#include "platform/Tick.h"

namespace morvane {

// Deterministic time for tests: every reading moves the clock on by a small step, so a busy
// poll of a 2 s limit ends after a bounded number of polls without any real waiting.
class VirtualClock final : public ClockSource {
 public:
  explicit VirtualClock(uint64_t stepUs = 10, uint64_t startUs = 1'000'000)
      : now_(startUs), step_(stepUs) {}
  uint64_t NowUs() override { return now_ += step_; }
  void SleepUs(uint64_t us) override { now_ += us; }
  uint64_t PeekUs() const { return now_; }
  void Advance(uint64_t us) { now_ += us; }

 private:
  uint64_t now_;
  uint64_t step_;
};

// Installs a clock for the lifetime of a scope.
class ScopedClock {
 public:
  explicit ScopedClock(ClockSource& clock) { SetClockSource(&clock); }
  ~ScopedClock() { SetClockSource(nullptr); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace morvane
