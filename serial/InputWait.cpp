#include "serial/InputWait.h"

#include <algorithm>

#include "platform/StopRequest.h"
#include "platform/Tick.h"

namespace morvane {
namespace {

// A pause shorter than this saves fewer wake-ups than it risks: the few bytes left are waited
// for one arrival at a time.
constexpr uint64_t kMinPauseUs = 300;
// A stop signal that comes just before the wait blocks does not interrupt it, and a stop asked
// for by another thread interrupts nothing: the wait looks at the stop request again after this
// long at the latest.
constexpr uint64_t kStopCheckUs = 50'000;

}  // namespace

uint64_t MinByteUs(uint32_t baud, uint8_t parity) {
  if (baud == 0) return 0;
  const uint64_t bits = parity != 0 ? 11 : 10;
  return bits * 1'000'000 / baud;
}

void AwaitBytes(TArrivalSource& source, uint32_t count, uint64_t maxUs, uint64_t byteUs) {
  count = std::max<uint32_t>(count, 1);
  const uint64_t end = Clock().NowUs() + maxUs;
  uint32_t held = source.Held();
  // Whether the bytes held came with the arrival that just woke the wait, so that the line
  // still has to carry every byte that is missing.
  bool justArrived = false;
  while (held < count && !StopEndsWaits()) {
    const uint64_t now = Clock().NowUs();
    if (now >= end) return;
    const uint64_t left = end - now;
    if (justArrived) {
      justArrived = false;
      // The next byte may be on its last bit already; the ones after it are not even started.
      const uint64_t pace = uint64_t{count - held - 1} * byteUs;
      if (pace >= kMinPauseUs) {
        if (!source.Pause(std::min({pace, left, kStopCheckUs}))) return;
        held = source.Take();
        continue;
      }
    }
    switch (source.AwaitArrival(std::min(left, kStopCheckUs))) {
      case TArrivalSource::Wake::Arrived: {
        const uint32_t before = held;
        held = source.Take();
        justArrived = held > before;
        // Input reported that cannot be read is a failing device as well.
        if (!justArrived && !source.Pause(std::min(left, kStopCheckUs))) return;
        break;
      }
      case TArrivalSource::Wake::TimedOut:
        break;
      case TArrivalSource::Wake::Interrupted:
        return;  // the caller looks at its deadline and the stop request again
      case TArrivalSource::Wake::Failed:
        // Nothing can come from the device any more: the time is slept, not polled away.
        if (!source.Pause(std::min(left, kStopCheckUs))) return;
        break;
    }
  }
}

}  // namespace morvane
