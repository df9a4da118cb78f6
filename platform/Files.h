#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace morvane {

// Texts are UTF-8 everywhere; these convert at the filesystem's edge.
std::filesystem::path PathOf(const std::string& utf8Name);
std::string Utf8Of(const std::filesystem::path& path);

bool FileExists(const std::string& fileName);
// Whether fileName names something that is there but no regular file (a FIFO, a device, a socket,
// a folder), its links followed; looked at without opening it, which could wait for ever.
bool ExistsButNotRegular(const std::string& fileName);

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

// The file that fileName names once its symbolic links are followed as the file system follows
// them: each link's target is taken relative to the real folder of the link (the folder's own
// links followed first), never joined to the name as text, so "lk/D/L" with lk/D -> real/sub and
// real/sub/L -> ../target.bin is real/target.bin. A dangling link's target is named too (a
// missing file that the link names); fileName itself when it is no link. The one way the
// read-out and the settings writer find the file they replace.
std::string ResolveLinks(const std::string& fileName);

// A new file beside a target that takes the target's place only when Commit succeeds, the way a
// lock file does: it is created under a fresh name (never an existing file or link), and what it
// created is removed again on every other way out. The one helper for "write beside, then
// rename".
class TReplacementFile {
 public:
  // The target's links are followed (ResolveLinks): Commit replaces the file they name. Throws
  // EInOutError naming target when no file can be created beside it.
  explicit TReplacementFile(const std::string& target);
  ~TReplacementFile();
  TReplacementFile(const TReplacementFile&) = delete;
  TReplacementFile& operator=(const TReplacementFile&) = delete;

  std::FILE* File() const { return file_; }
  const std::string& Name() const { return name_; }
  const std::string& Target() const { return target_; }

  // Writes bytes through the replaceable write function; false with errno set when not all went.
  bool Write(const void* data, size_t count);
  // Flushes, syncs and closes the file, gives it the access rights of the file it replaces and
  // renames it over the target. Throws EInOutError naming the target as the caller gave it;
  // the temporary file is gone then.
  void Commit();
  // Closes and removes the temporary file; nothing else is touched.
  void Discard();

 private:
  std::string given_;
  std::string target_;
  std::string name_;
  std::FILE* file_ = nullptr;
  bool done_ = false;
};

// Replaces fileName with bytes without ever leaving it half written: a regular file (or a missing
// name) through a TReplacementFile. A link is followed, a dangling one too (its target is
// created). A device, FIFO or socket is written in place, as a plain write would (it stays what it
// is); an existing file the user may not write is refused. Throws EInOutError naming fileName.
void ReplaceFileContents(const std::string& fileName, const std::string& bytes);

// Replaces the function that writes the temporary file's bytes, so that tests can make a write
// fail midway; nullptr restores fwrite.
using FileWriteFunction = size_t (*)(const void* data, size_t count, std::FILE* file);
void SetFileWriteFunction(FileWriteFunction write);

// Replaces the function that picks a temporary name beside a target (a fresh random one), so
// that tests can hand out a name that is taken; nullptr restores the random names.
using TemporaryNameFunction = std::string (*)(const std::string& target);
void SetTemporaryNameFunction(TemporaryNameFunction name);

}  // namespace morvane
