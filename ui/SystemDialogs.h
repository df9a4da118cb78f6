#pragma once

namespace morvane {

// Whether the file dialogs are the operating system's own: on Windows, where users know them and
// they speak the system's language; elsewhere Qt's dialogs, which are the same on every desktop
// and speak German through Qt's translations.
bool UseSystemFileDialogs();

}  // namespace morvane
