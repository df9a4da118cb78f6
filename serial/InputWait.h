#pragma once

#include <cstdint>

namespace morvane {

// What a driver lends the blocking wait for input: its own buffer of bytes already taken from the
// device, a wait for the next arrival, and a plain sleep. Time comes from Clock().
class TArrivalSource {
 public:
  enum class Wake { Arrived, TimedOut, Interrupted, Failed };

  virtual ~TArrivalSource() = default;
  // Bytes in the driver's buffer, without asking the device.
  virtual uint32_t Held() const = 0;
  // Moves what the device holds into the driver's buffer; the bytes held afterwards.
  virtual uint32_t Take() = 0;
  // Returns when the device has bytes that are not yet in the buffer, or after maxUs. Interrupted
  // when a signal ended it; Failed when the device can give nothing any more (hung up, gone).
  virtual Wake AwaitArrival(uint64_t maxUs) = 0;
  // Sleeps for us; false when a signal ended the sleep early.
  virtual bool Pause(uint64_t us) = 0;
};

// The time one byte needs on the line at least: start bit, 8 data bits, the parity bit when the
// frame has one, one stop bit. Bytes cannot come faster than this.
uint64_t MinByteUs(uint32_t baud, uint8_t parity);

// Blocks until count bytes (at least one) are held or maxUs have passed, and returns early when a
// signal or a stop request (StopRequested) ends a wait. Each arrival wakes the wait, so it ends
// with the bytes whatever their pattern: one at a time, in packets, all at once. After an
// arrival the bytes still missing cannot all be there before they have crossed the line at
// byteUs each, so the wait sleeps through that time rather than waking for every byte on the
// way, and then waits for the next arrival again.
void AwaitBytes(TArrivalSource& source, uint32_t count, uint64_t maxUs, uint64_t byteUs);

}  // namespace morvane
