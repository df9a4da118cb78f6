#pragma once

#include <string>

namespace morvane {

// Where the program's own files are, by one rule for the window and the command line: settings
// beside the program when it may write there (a portable copy), else in the user's folder.
struct TProgramFiles {
  std::string SettingsDir;    // ends with the path separator
  std::string DefaultConfig;  // SettingsDir + "default.cfp": read at start, the fallback at exit
  // The default.cfp beside a program that may not write there: the first settings of a user who
  // has none yet. Empty when the settings live beside the program.
  std::string ProgramDefault;
  std::string Catalogue;  // targets.cfi
};

TProgramFiles LocateProgramFiles(const std::string& programDir);

// When DefaultConfig is missing and ProgramDefault exists, copies it into DefaultConfig; true
// when it did. Throws EInOutError when that copy cannot be read or written.
bool SeedDefaultConfig(const TProgramFiles& files);

// The file that settings naming fileName are saved into: the program's read-only default.cfp
// stands for the user's own.
std::string SettingsFileFor(const TProgramFiles& files, const std::string& fileName);

}  // namespace morvane
