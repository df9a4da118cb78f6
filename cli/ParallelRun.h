#pragma once

#include <string>
#include <vector>

#include "cli/CommonOptions.h"

namespace morvane::cli {

// True when --device or --port names several devices and the command talks to a chip.
bool RunsOnSeveralDevices(const CommonOptions& options, const std::string& command);

// Runs the command on every device at once, each in a process of its own (this program again,
// with that one device), as the core keeps one chip's state per process. On a terminal a
// progress line per device, then a table of the results; the exit code is 0 only when every
// device succeeded. args: the command line without the program name. Throws UsageError.
int RunOnEveryDevice(const CommonOptions& options, const std::string& command,
                     const std::vector<std::string>& args);

}  // namespace morvane::cli
