#pragma once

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

}  // namespace morvane
