#include "settings/StartupSettings.h"

#include "platform/Files.h"
#include "settings/ConfigFileCheck.h"
#include "settings/Settings.h"

namespace morvane {

std::string ReadStartupSettings(const TProgramFiles& files, TStartupWrites writes) {
  std::string source = files.DefaultConfig;
  if (writes == TStartupWrites::CreateDefault) {
    if (!FileExists(source) && !SeedDefaultConfig(files)) WriteConfigFile(source);
  } else if (!FileExists(source)) {
    source = files.ProgramDefault;
  }
  if (!FileExists(source)) return files.DefaultConfig;
  ReadConfigFile(source);
  IniRec.Ini = SettingsFileFor(files, IniRec.Ini);
  if (IniRec.Ini != source && IniRec.Ini != files.DefaultConfig &&
      IsConfigurationFile(IniRec.Ini)) {
    source = IniRec.Ini;
    ReadConfigFile(source);
  }
  return source;
}

}  // namespace morvane
