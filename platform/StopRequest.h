#pragma once

#include <cstdint>

namespace morvane {

// A stop asked for from outside a run: a stop signal, the end of the session. Every wait of the
// protocol ends at once while it is set, as if the chip had gone silent, so that a running
// operation fails at its next wait instead of running to its end; the front end then tells the
// stop apart from a failure by StopRequested.

// Safe to call from a signal handler or another thread.
void RequestStop();
bool StopRequested();
// For a new run after a stop was handled (tests, a front end that goes on).
void ClearStopRequest();

// Whether the waits end at once: a stop is requested and no StopGrace holds it off.
bool StopEndsWaits();

// For the few exchanges after a stop that tell what it left behind (whether a chip that was
// being protected is protected now): while it lives, and for at most ms of the tick, the waits
// run as without a stop. StopRequested stays true meanwhile, and a further stop request ends the
// grace at once. One at a time, on the thread that runs the waits.
class StopGrace {
 public:
  explicit StopGrace(uint32_t ms);
  ~StopGrace();
  StopGrace(const StopGrace&) = delete;
  StopGrace& operator=(const StopGrace&) = delete;
};

}  // namespace morvane
