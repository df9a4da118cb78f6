#pragma once

#include <cstdint>

#include "bootloader/WaitHook.h"
#include "platform/StopRequest.h"
#include "platform/Tick.h"
#include "serial/ComPort.h"

namespace morvane {

// A time limit of ms milliseconds from now on the millisecond tick. The comparison is made on the
// difference, so a limit that spans the wrap of the 32-bit tick still lasts its full time. A stop
// request ends every limit at once, unless a StopGrace holds it off (StopEndsWaits).
class Deadline {
 public:
  explicit Deadline(uint32_t ms) : end_(GetTickMs() + ms) {}
  bool Pending() const { return !StopEndsWaits() && static_cast<int32_t>(GetTickMs() - end_) < 0; }
  // Microseconds until the tick reaches the limit; 0 once it has.
  uint32_t RemainingUs() const {
    if (StopEndsWaits()) return 0;
    const uint64_t now = Clock().NowUs();
    const auto left = static_cast<int32_t>(end_ - static_cast<uint32_t>(now / 1000));
    if (left <= 0) return 0;
    const uint64_t us = uint64_t{static_cast<uint32_t>(left)} * 1000 - now % 1000;
    return us > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(us);
  }

 private:
  uint32_t end_;
};

// The limit of a wait for the chip's reply: ms, and under StrictReplies the link's reply time on
// top, so that a slow link (radio, a USB adapter's latency) is not taken for a silent chip.
inline uint32_t ReplyLimitMs(const TComPort& port, uint32_t ms) {
  return ms + port.ReplyBoundMs();
}

// Waits by polling the tick, as every wait of the protocol does: nothing else runs meanwhile.
inline void BusyWaitMs(uint32_t ms) {
  const Deadline deadline(ms);
  while (deadline.Pending()) {
  }
}

// The pause of a wait on the port after a poll that found nothing: none under the busy poll (where
// the wait hook runs now and then), else blocked in the driver until a byte (or the count of bytes
// the routine still needs) arrives or the deadline passes.
inline void AwaitInput(TComPort& port, const Deadline& deadline, uint32_t count = 1) {
  if (port.WaitStrategy() == TWaitStrategy::BusyPoll) WhileWaiting();
  port.AwaitInput(deadline.RemainingUs(), count);
}

// The bytes that wait (InCount), for a wait that looks at the queue and then pauses. Under Block
// the driver is asked to wait first: it answers from the bytes it already holds, and blocks only
// when it holds none, so that a look at the device comes only after it has reported an arrival (or
// the deadline passed) and never finds it empty.
inline int32_t InputWaiting(TComPort& port, const Deadline& deadline, uint32_t count = 1) {
  if (port.WaitStrategy() == TWaitStrategy::Block && deadline.Pending())
    port.AwaitInput(deadline.RemainingUs(), count);
  return port.InCount();
}

// A fixed wait of ms milliseconds on behalf of the port's link, spent as its strategy says.
inline void PauseMs(TComPort& port, uint32_t ms) {
  if (port.WaitStrategy() != TWaitStrategy::Block) return BusyWaitMs(ms);
  const Deadline deadline(ms);
  while (deadline.Pending()) Clock().SleepUs(deadline.RemainingUs());
}

}  // namespace morvane
