#pragma once

class QWidget;

namespace morvane {

// SIGTERM, SIGINT and SIGHUP close the window as the user would, so that the settings are saved
// when the session ends, the process is stopped or the terminal it runs in goes away. An open
// dialog is cancelled first. Nothing on Windows.
void CloseOnStopSignals(QWidget& window);

}  // namespace morvane
