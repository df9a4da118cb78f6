#pragma once

#include <string>

#include "settings/ProgramFiles.h"

namespace morvane {

// How a front end treats the settings folder at start.
enum class TStartupWrites {
  // The window: a missing default.cfp is made, from the program's own or from IniRec.
  CreateDefault,
  // The command line never writes settings: a user without own ones reads the program's.
  None,
};

// Reads the settings a program starts with over what IniRec holds: default.cfp of the settings
// folder, then the configuration file that its INI names when that file exists, is another file
// and is a configuration file (a firmware image named there is passed over like a missing file).
// INI naming the program's read-only default.cfp is taken as the user's own. Returns the file
// the settings came from last (DefaultConfig when none was read).
std::string ReadStartupSettings(const TProgramFiles& files, TStartupWrites writes);

}  // namespace morvane
