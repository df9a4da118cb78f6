#pragma once

#include <cstdint>
#include <string>

#include "bootloader/StatusBar.h"

namespace morvane::cli {

// The word a progress line starts with: "lösche", "programmiere", "vergleiche", "teste", "lese".
std::string PhaseWord(TProgressPhase phase);

// "programmiere [######........]  42 %  110080/262144 Bytes  10.5 KiB/s"; the bar only when
// barWidth is above 0, the byte counts only when asked for, the rate once the phase has run for a
// moment (elapsedMs above 50).
std::string ProgressText(const TProgressEvent& event, uint32_t elapsedMs, int barWidth,
                         bool withBytes);
// The same in at most width characters where it fits at all: the widest bar up to maxBar, then
// without the rate, then without the byte counts, and without the bar below 5 characters of it.
std::string FittedProgressText(const TProgressEvent& event, uint32_t elapsedMs, int maxBar,
                               bool withBytes, size_t width);

// Progress events and the run's record cross from a child process to its parent as lines of
// the child's standard error, beside its other messages.
std::string ProgressEventLine(const TProgressEvent& event);
bool ParseProgressEventLine(const std::string& line, TProgressEvent& event);
std::string RecordLine(const std::string& json);
bool ParseRecordLine(const std::string& line, std::string& json);

}  // namespace morvane::cli
