#include "platform/Files.h"

#include <cerrno>
#include <filesystem>
#include <memory>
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

TemporaryNameFunction& NameFunction() {
  static TemporaryNameFunction name = nullptr;
  return name;
}

std::string WithSeparator(std::string dir) {
  const char sep = static_cast<char>(std::filesystem::path::preferred_separator);
  if (dir.empty() || (dir.back() != sep && dir.back() != '/')) dir += sep;
  return dir;
}

// A name in the folder of fileName that no other writer picks at the same moment. A long file
// name is shortened first (at a character's start), so that the suffix never takes the name past
// the system's limit of 255 bytes when the name itself is within it.
std::string RandomNameBeside(const std::string& fileName) {
  static std::mt19937_64 random{std::random_device{}()};
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  constexpr size_t MaxBase = 200;
  const size_t separator = fileName.find_last_of("/\\");
  const size_t baseStart = separator == std::string::npos ? 0 : separator + 1;
  std::string name = fileName;
  if (name.size() - baseStart > MaxBase) {
    size_t cut = baseStart + MaxBase;
    while (cut > baseStart && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  name += ".tmp-";
  for (int i = 0; i < 8; ++i) name += digits[random() % 36];
  return name;
}

std::string TemporaryNameBeside(const std::string& fileName) {
  const TemporaryNameFunction name = NameFunction();
  return name ? name(fileName) : RandomNameBeside(fileName);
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

bool ExistsButNotRegular(const std::string& fileName) {
  if (fileName.empty()) return false;
  std::error_code ec;
  const auto status = std::filesystem::status(PathOf(fileName), ec);
  return std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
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
  std::FILE* file = system::CreateNewFile(probe);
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

void SetTemporaryNameFunction(TemporaryNameFunction name) {
  NameFunction() = name;
}

std::string ResolveLinks(const std::string& fileName) {
  namespace fs = std::filesystem;
  fs::path path = PathOf(fileName);
  std::error_code ec;
  if (!fs::is_symlink(path, ec)) return fileName;
  // The system's own bound on a chain of links; a loop ends there and fails when opened.
  for (int hops = 0; hops < 40; ++hops) {
    // The folder as the system sees it: a ".." in a link's target leaves the real folder, not
    // the one whose name the link was reached by.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    fs::path real = fs::weakly_canonical(folder, ec);
    if (ec) real = fs::absolute(folder, ec).lexically_normal();
    path = real / path.filename();
    if (!fs::is_symlink(path, ec)) break;
    const fs::path next = fs::read_symlink(path, ec);
    if (ec) break;
    path = next.is_absolute() ? next : real / next;
  }
  return Utf8Of(path.lexically_normal());
}

TReplacementFile::TReplacementFile(const std::string& target)
    : given_(target), target_(ResolveLinks(target)) {
  int error = EIO;
  // A fresh random name is taken at the first try all but always; a few more cover a collision.
  for (int attempt = 0; attempt < 16 && !file_; ++attempt) {
    name_ = TemporaryNameBeside(target_);
    errno = 0;
    file_ = system::CreateNewFile(name_);
    error = errno ? errno : EIO;
    if (!file_ && error != EEXIST) break;
  }
  if (!file_) {
    done_ = true;
    ThrowInOutError(given_, error);
  }
}

TReplacementFile::~TReplacementFile() {
  Discard();
}

bool TReplacementFile::Write(const void* data, size_t count) {
  if (!file_) {
    errno = EBADF;
    return false;
  }
  if (count == 0) return true;
  const FileWriteFunction write = WriteFunction();
  errno = 0;
  const size_t n = write ? write(data, count, file_) : std::fwrite(data, 1, count, file_);
  if (n != count && errno == 0) errno = EIO;
  return n == count;
}

void TReplacementFile::Discard() {
  if (done_) return;
  done_ = true;
  if (file_) std::fclose(file_);
  file_ = nullptr;
  std::error_code ec;
  std::filesystem::remove(PathOf(name_), ec);
}

void TReplacementFile::Commit() {
  if (done_) ThrowInOutError(given_, EBADF);
  const auto fail = [&](int error) {
    Discard();
    ThrowInOutError(given_, error ? error : EIO);
  };
  errno = 0;
  if (std::fflush(file_) != 0 || !system::SyncFile(file_)) fail(errno);
  errno = 0;
  const int closed = std::fclose(file_);
  file_ = nullptr;
  if (closed != 0) fail(errno);
  // The new file keeps the access rights of the one it replaces.
  std::error_code ec;
  const auto status = std::filesystem::status(PathOf(target_), ec);
  if (!ec && std::filesystem::is_regular_file(status))
    std::filesystem::permissions(PathOf(name_), status.permissions(), ec);
  errno = 0;
  if (!system::RenameOver(name_, target_)) fail(errno);
  done_ = true;
}

void ReplaceFileContents(const std::string& fileName, const std::string& bytes) {
  const std::string target = ResolveLinks(fileName);
  std::error_code ec;
  const auto status = std::filesystem::status(PathOf(target), ec);
  const bool exists = std::filesystem::exists(status);
  // A loop of links, a folder on the way that may not be searched: no plain write would succeed.
  if (!exists && status.type() != std::filesystem::file_type::not_found && ec)
    ThrowInOutError(fileName, ec.value());
  const auto writeInPlace = [&](std::FILE* file) {
    if (!file) ThrowInOutError(fileName, errno ? errno : EIO);
    errno = 0;
    const bool written = WriteBytes(bytes, file) && std::fflush(file) == 0;
    const int error = errno;
    if (std::fclose(file) != 0 || !written) ThrowInOutError(fileName, error ? error : EIO);
  };
  if (exists && !std::filesystem::is_regular_file(status)) {
    // A device or FIFO stays what it is: renaming a file over it would replace the node.
    if (std::filesystem::is_directory(status)) ThrowInOutError(fileName, EISDIR);
    errno = 0;
    writeInPlace(system::OpenInPlace(target));
    return;
  }
  errno = 0;
  if (exists && !system::MayWrite(target)) ThrowInOutError(fileName, errno ? errno : EACCES);
  std::unique_ptr<TReplacementFile> replacement;
  try {
    replacement = std::make_unique<TReplacementFile>(fileName);
  } catch (const EInOutError& error) {
    // A writable file in a folder that is not: written in place, as the only way left.
    if (!exists || (error.ErrorNumber() != EACCES && error.ErrorNumber() != EPERM)) throw;
    errno = 0;
    writeInPlace(system::OpenFile(target, "wb"));
    return;
  }
  if (!replacement->Write(bytes.data(), bytes.size())) {
    const int error = errno;
    replacement->Discard();
    ThrowInOutError(fileName, error ? error : EIO);
  }
  replacement->Commit();
}

}  // namespace morvane
