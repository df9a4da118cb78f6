#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace morvane {

// Texts are UTF-8 everywhere; these convert at the filesystem's edge.
std::filesystem::path PathOf(const std::string& utf8Name);
std::string Utf8Of(const std::filesystem::path& path);

bool FileExists(const std::string& fileName);

// From the last full stop of the last path component ('/' or '\\') on, the stop included;
// empty when that component has none.
std::string FileExtension(const std::string& fileName);

// Folder of the running program, ending with the path separator.
std::string ProgramDir();
// The running program's own file, to start it again.
std::string ProgramPath();

// Set by the program entry from argv[0] where the platform cannot tell (a fallback only).
void SetProgramPathHint(const std::string& argv0);

// Whether a file can be created in dir (tried, not guessed from permission bits: a folder may
// be read-only through its file system, its access list or the system's policy).
bool FolderWritable(const std::string& dir);

// The folder of the settings, ending with the path separator: programDir when the program may
// write there (a portable copy), else the per-user folder ($XDG_CONFIG_HOME/morvane or
// ~/.config/morvane; %APPDATA%\Morvane), created when missing. A program in the installed layout
// (InstalledLayout) always uses the per-user folder.
std::string SettingsDir(const std::string& programDir);

// Whether the program is installed: no targets.cfi beside it, but one in ../share/morvane.
bool InstalledLayout(const std::string& programDir);

// The chip catalogue: targets.cfi beside the program, else ../share/morvane/targets.cfi relative
// to it (the installed layout); the first name when neither exists.
std::string CatalogueFile(const std::string& programDir);

// Replaces fileName with bytes without ever leaving it half written: the bytes go into a
// temporary file in the same folder, which is synced and renamed over the old one. A symbolic
// link is followed, so the file it names is replaced. Throws EInOutError naming fileName.
void ReplaceFileContents(const std::string& fileName, const std::string& bytes);

// Replaces the function that writes the temporary file's bytes, so that tests can make a write
// fail midway; nullptr restores fwrite.
using FileWriteFunction = size_t (*)(const void* data, size_t count, std::FILE* file);
void SetFileWriteFunction(FileWriteFunction write);

}  // namespace morvane
