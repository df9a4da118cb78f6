#include "settings/ProgramFiles.h"

#include <cerrno>
#include <cstdio>

#include "platform/Files.h"
#include "platform/InOutError.h"
#include "platform/SystemFiles.h"

namespace morvane {

TProgramFiles LocateProgramFiles(const std::string& programDir) {
  TProgramFiles files;
  files.SettingsDir = SettingsDir(programDir);
  files.DefaultConfig = files.SettingsDir + "default.cfp";
  const std::string beside = programDir + "default.cfp";
  if (beside != files.DefaultConfig) files.ProgramDefault = beside;
  files.Catalogue = CatalogueFile(programDir);
  return files;
}

bool SeedDefaultConfig(const TProgramFiles& files) {
  if (files.ProgramDefault.empty() || FileExists(files.DefaultConfig) ||
      !FileExists(files.ProgramDefault))
    return false;
  errno = 0;
  std::FILE* file = system::OpenRegularFile(files.ProgramDefault);
  if (!file) ThrowInOutError(files.ProgramDefault, errno ? errno : EIO);
  std::string bytes;
  char block[4096];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, file)) > 0) bytes.append(block, n);
  const bool failed = std::ferror(file) != 0;
  const int error = errno;
  std::fclose(file);
  if (failed) ThrowInOutError(files.ProgramDefault, error ? error : EIO);
  ReplaceFileContents(files.DefaultConfig, bytes);
  return true;
}

std::string SettingsFileFor(const TProgramFiles& files, const std::string& fileName) {
  return !files.ProgramDefault.empty() && fileName == files.ProgramDefault ? files.DefaultConfig
                                                                           : fileName;
}

}  // namespace morvane
