#pragma once

#include <string>

namespace morvane {

// The environment variable that names where the user's settings folder lies, and that folder
// (with its trailing separator) for a value of it.
#ifdef _WIN32
inline constexpr const char* UserSettingsVariable = "APPDATA";
inline std::string UserSettingsFolderIn(const std::string& value) {
  return value + "\\Morvane\\";
}
#else
inline constexpr const char* UserSettingsVariable = "XDG_CONFIG_HOME";
inline std::string UserSettingsFolderIn(const std::string& value) {
  return value + "/morvane/";
}
#endif

}  // namespace morvane
