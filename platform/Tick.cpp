#include "platform/Tick.h"

#include <chrono>
#include <thread>

namespace morvane {
namespace {

class SteadyClock final : public ClockSource {
 public:
  uint64_t NowUs() override {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }
  void SleepUs(uint64_t us) override { std::this_thread::sleep_for(std::chrono::microseconds(us)); }
};

SteadyClock steadyClock;
ClockSource* current = &steadyClock;

}  // namespace

ClockSource& Clock() {
  return *current;
}

void SetClockSource(ClockSource* source) {
  current = source ? source : &steadyClock;
}

uint32_t GetTickMs() {
  return static_cast<uint32_t>(current->NowUs() / 1000);
}

void SleepMs(uint32_t ms) {
  current->SleepUs(uint64_t{ms} * 1000);
}

}  // namespace morvane
