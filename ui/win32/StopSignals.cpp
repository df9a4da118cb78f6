#include "ui/StopSignals.h"

namespace morvane {

// Windows ends a program by closing its window, which runs the window's own close handling.
void CloseOnStopSignals(QWidget&) {}

}  // namespace morvane
