#pragma once

#include <functional>
#include <string>

#include "cli/CommonOptions.h"

namespace morvane::cli {

// The commands that --loop repeats board after board.
bool LoopsOver(const std::string& command);

// --loop on this process's one device: waits for a board (its bootloader answers 0x7F), runs the
// command on it (runOnce, which writes the board's record), waits until the board is taken away
// (no answer for about a second), and so on, until a stop signal. The first signal ends the loop
// after the board in progress, or at once while waiting; then a summary of the boards (with
// --events a line for the parent instead). The exit code: 128 + the signal's number after a stop,
// 2 when a run found the command line wrong, 1 when the port could not be used.
int RunLoop(const CommonOptions& common, const std::function<int()>& runOnce);

}  // namespace morvane::cli
