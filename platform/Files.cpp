#include "platform/Files.h"

#include <filesystem>
#include <system_error>

namespace morvane {
namespace {
std::string& PathHint() {
  static std::string hint;
  return hint;
}
std::string ExecutablePath();  // per platform, below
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

void SetProgramPathHint(const std::string& argv0) { PathHint() = argv0; }

std::string ProgramPath() {
  const std::string exe = ExecutablePath();
  return exe.empty() ? PathHint() : exe;
}

std::string ProgramDir() {
  const std::string exe = ProgramPath();
  std::error_code ec;
  auto path = std::filesystem::absolute(PathOf(exe), ec);
  std::string dir = Utf8Of(path.parent_path());
  const char sep = static_cast<char>(std::filesystem::path::preferred_separator);
  if (dir.empty() || (dir.back() != sep && dir.back() != '/')) dir += sep;
  return dir;
}

}  // namespace morvane

#ifdef _WIN32
#include <windows.h>
namespace morvane {
namespace {
std::string ExecutablePath() {
  char buffer[MAX_PATH * 4];
  DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}
}  // namespace
}  // namespace morvane
#else
namespace morvane {
namespace {
std::string ExecutablePath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : Utf8Of(p);
}
}  // namespace
}  // namespace morvane
#endif
