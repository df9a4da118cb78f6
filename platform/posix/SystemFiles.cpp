#include "platform/SystemFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/InOutError.h"

namespace morvane::system {

std::FILE* OpenFile(const std::string& fileName, const char* mode) {
  return std::fopen(fileName.c_str(), mode);
}

namespace {

// The descriptor back in blocking mode, as a C stream; nullptr (and the descriptor closed) when
// either fails.
std::FILE* BlockingStream(int fd, const char* mode) {
  const int flags = fcntl(fd, F_GETFL);
  std::FILE* file =
      flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? fdopen(fd, mode) : nullptr;
  if (!file) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return file;
}

}  // namespace

std::FILE* OpenRegularFile(const std::string& fileName) {
  const int fd = open(fileName.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    errno = S_ISDIR(info.st_mode) ? EISDIR : NotRegularFileError;
    return nullptr;
  }
  return BlockingStream(fd, "rb");
}

std::FILE* OpenForAppending(const std::string& fileName) {
  const int fd = open(fileName.c_str(),
                      O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  return BlockingStream(fd, "ab");
}

std::FILE* CreateNewFile(const std::string& fileName) {
  const int fd = open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "wb");
  if (!file) close(fd);
  return file;
}

std::FILE* OpenInPlace(const std::string& fileName) {
  // O_NONBLOCK only for the open: a FIFO without a reader fails with ENXIO instead of hanging.
  const int fd = open(fileName.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return BlockingStream(fd, "wb");
}

bool MayWrite(const std::string& fileName) {
  if (access(fileName.c_str(), W_OK) != 0) return false;
  // The superuser passes every access test; a file without any write permission was still made
  // read-only on purpose, as the read-only flag on Windows, and is not written over.
  struct stat info {};
  if (stat(fileName.c_str(), &info) != 0) return false;
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0) return true;
  errno = EACCES;
  return false;
}

std::string ExecutablePath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string UserSettingsDir() {
  // The XDG rule: a relative XDG_CONFIG_HOME is invalid and ignored.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return std::string(config) + "/morvane";
  const char* home = std::getenv("HOME");
  if (home && home[0] != '\0') return std::string(home) + "/.config/morvane";
  return {};
}

bool SyncFile(std::FILE* file) {
  return fsync(fileno(file)) == 0;
}

bool RenameOver(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace morvane::system
