#pragma once

#include "serial/SerialDriver.h"

namespace morvane::posix {

// Reads the device's line settings (termios2) into state: the native block into
// state.Platform, and baud rate, byte size, parity code and stop-bit code decoded from it.
bool ReadLineSettings(int fd, DeviceState& state);

// Applies state: the native block from state.Platform with the four line fields of state, raw
// 8-bit transfer (no character translation, no flow control), reads that return at once. Any
// baud rate. Refuses codes the device control block does not know (parity above 4, one and a
// half stop bits, byte sizes outside 5 to 8) and baud rate 0, which would hang up the line.
// Judged by the call's own result: a pseudo-terminal accepts parity but drops it silently.
bool WriteLineSettings(int fd, const DeviceState& state);

}  // namespace morvane::posix
