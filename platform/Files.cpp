#include "platform/Files.h"

#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>

#include "platform/InOutError.h"
#include "platform/SystemFiles.h"

namespace morvane {
namespace {

std::string& PathHint() {
  static std::string hint;
  return hint;
}

FileWriteFunction& WriteFunction() {
  static FileWriteFunction write = nullptr;
  return write;
}

std::string WithSeparator(std::string dir) {
  const char sep = static_cast<char>(std::filesystem::path::preferred_separator);
  if (dir.empty() || (dir.back() != sep && dir.back() != '/')) dir += sep;
  return dir;
}

// A name in the folder of fileName that no other writer picks at the same moment.
std::string TemporaryNameBeside(const std::string& fileName) {
  static std::mt19937_64 random{std::random_device{}()};
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string name = fileName + ".tmp-";
  for (int i = 0; i < 8; ++i) name += digits[random() % 36];
  return name;
}

bool WriteBytes(const std::string& bytes, std::FILE* file) {
  const FileWriteFunction write = WriteFunction();
  const size_t n = write ? write(bytes.data(), bytes.size(), file)
                         : std::fwrite(bytes.data(), 1, bytes.size(), file);
  return n == bytes.size();
}

}  // namespace

std::filesystem::path PathOf(const std::string& utf8Name) {
  return std::filesystem::path(std::u8string(utf8Name.begin(), utf8Name.end()));
}

std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

bool FileExists(const std::string& fileName) {
  if (fileName.empty()) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(PathOf(fileName), ec);
}

std::string FileExtension(const std::string& fileName) {
  const size_t separator = fileName.find_last_of("/\\");
  const size_t start = separator == std::string::npos ? 0 : separator + 1;
  const size_t stop = fileName.rfind('.');
  if (stop == std::string::npos || stop < start) return {};
  return fileName.substr(stop);
}

void SetProgramPathHint(const std::string& argv0) {
  PathHint() = argv0;
}

std::string ProgramPath() {
  const std::string exe = system::ExecutablePath();
  return exe.empty() ? PathHint() : exe;
}

std::string ProgramDir() {
  const std::string exe = ProgramPath();
  std::error_code ec;
  auto path = std::filesystem::absolute(PathOf(exe), ec);
  return WithSeparator(Utf8Of(path.parent_path()));
}

bool FolderWritable(const std::string& dir) {
  const std::string probe = TemporaryNameBeside(WithSeparator(dir) + ".morvane-probe");
  std::FILE* file = system::OpenFile(probe, "wb");
  if (!file) return false;
  std::fclose(file);
  std::error_code ec;
  std::filesystem::remove(PathOf(probe), ec);
  return true;
}

bool InstalledLayout(const std::string& programDir) {
  return CatalogueFile(programDir) != WithSeparator(programDir) + "targets.cfi";
}

std::string SettingsDir(const std::string& programDir) {
  // An installed program is no portable copy even for a user who may write beside it (root):
  // settings never land in /usr/bin.
  if (!InstalledLayout(programDir) && FolderWritable(programDir)) return WithSeparator(programDir);
  const std::string user = system::UserSettingsDir();
  if (user.empty()) return WithSeparator(programDir);
  std::error_code ec;
  std::filesystem::create_directories(PathOf(user), ec);
  return WithSeparator(user);
}

std::string CatalogueFile(const std::string& programDir) {
  const std::string beside = WithSeparator(programDir) + "targets.cfi";
  if (FileExists(beside)) return beside;
  std::error_code ec;
  const auto shared = std::filesystem::weakly_canonical(
      PathOf(WithSeparator(programDir)) / ".." / "share" / "morvane" / "targets.cfi", ec);
  if (!ec && FileExists(Utf8Of(shared))) return Utf8Of(shared);
  return beside;
}

void SetFileWriteFunction(FileWriteFunction write) {
  WriteFunction() = write;
}

void ReplaceFileContents(const std::string& fileName, const std::string& bytes) {
  std::error_code ec;
  std::string target = fileName;
  if (std::filesystem::is_symlink(PathOf(fileName), ec)) {
    const auto resolved = std::filesystem::weakly_canonical(PathOf(fileName), ec);
    if (!ec) target = Utf8Of(resolved);
  }
  const std::string temporary = TemporaryNameBeside(target);
  errno = 0;
  std::FILE* file = system::OpenFile(temporary, "wb");
  if (!file && (errno == EACCES || errno == EPERM) && FileExists(target)) {
    // A writable file in a folder that is not: written in place, as the only way left.
    errno = 0;
    file = system::OpenFile(target, "wb");
    if (!file) ThrowInOutError(fileName, errno ? errno : EIO);
    errno = 0;
    const bool written = WriteBytes(bytes, file) && std::fflush(file) == 0;
    const int error = errno;
    if (std::fclose(file) != 0 || !written) ThrowInOutError(fileName, error ? error : EIO);
    return;
  }
  if (!file) ThrowInOutError(fileName, errno ? errno : EIO);
  const auto fail = [&](int error) {
    if (file) std::fclose(file);
    std::filesystem::remove(PathOf(temporary), ec);
    ThrowInOutError(fileName, error ? error : EIO);
  };
  errno = 0;
  if (!WriteBytes(bytes, file) || std::fflush(file) != 0 || !system::SyncFile(file)) fail(errno);
  errno = 0;
  const int closed = std::fclose(file);
  file = nullptr;
  if (closed != 0) fail(errno);
  // The new file keeps the access rights of the one it replaces.
  const auto status = std::filesystem::status(PathOf(target), ec);
  if (!ec && std::filesystem::is_regular_file(status))
    std::filesystem::permissions(PathOf(temporary), status.permissions(), ec);
  errno = 0;
  if (!system::RenameOver(temporary, target)) fail(errno);
}

}  // namespace morvane
