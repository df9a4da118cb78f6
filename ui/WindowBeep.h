#pragma once

namespace morvane {

// Chooses the window's beep: the platform's message beep on Windows, the toolkit's elsewhere.
void InstallWindowBeep();

}  // namespace morvane
