#pragma once

#include <functional>

namespace morvane {

// The three signals the program gives; named after the platform's beep kinds.
enum class BeepKind { Ok, IconWarning, IconInformation };

// Gives the signal through the installed handler; without one, the platform's own beep
// (Windows: MessageBeep; elsewhere the terminal bell on standard error).
void MessageBeep(BeepKind kind);
// The window installs the toolkit's beep, tests a recorder. An empty function restores the default.
void SetBeepHandler(std::function<void(BeepKind)> handler);

}  // namespace morvane
