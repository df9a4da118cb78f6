#pragma once

class QCoreApplication;

namespace morvane {

// Makes Qt's own texts (file dialogs, message boxes, the buttons of both) German, whatever the
// system's language: the window speaks German only. The translation is built into the program,
// so that a portable copy and the Windows program, which have no Qt folder, have it too. False
// when it cannot be loaded.
bool InstallGermanQtTexts(QCoreApplication& app);

}  // namespace morvane
