#pragma once

namespace morvane {

// What the program does while a wait of the protocol polls without a pause (TWaitStrategy::
// BusyPoll) and nothing has come yet: the window lets the window system's events through, so
// that a chip silent for seconds (Write Unprotect waits up to 6 s, a page erase up to 5 s) does
// not leave the window looking hung. The bytes, time limits and texts of the wait stay the same.
using TWaitHook = void (*)();
// nullptr, the default, for none.
void SetWaitHook(TWaitHook hook);

// Called by the waits at each poll that found nothing; runs the hook when WaitHookIntervalMs of
// the tick have passed since it last ran.
constexpr unsigned WaitHookIntervalMs = 100;
void WhileWaiting();

}  // namespace morvane
