#pragma once

namespace morvane {

class TMainForm;

// SIGTERM, SIGINT and SIGHUP, and on Windows the end of the session, stop the window
// (TMainForm::StopAndClose), so that the settings are saved when the session ends, the process
// is stopped or the terminal it runs in goes away, and a running operation does not keep the
// process past the time a service manager grants it.
void CloseOnStopSignals(TMainForm& window);

}  // namespace morvane
