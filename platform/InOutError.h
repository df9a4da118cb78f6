#pragma once

#include <stdexcept>
#include <string>

namespace morvane {

// A failure of the operating system while a file is opened, read, written or closed. It is not
// turned into a status text: it leaves the handler and the window reports it.
class EInOutError : public std::runtime_error {
 public:
  EInOutError(const std::string& fileName, const std::string& reason, int errorNumber = 0);
  const std::string& FileName() const { return fileName_; }
  const std::string& Reason() const { return reason_; }
  // The system's error number (errno) behind it; 0 when none is known.
  int ErrorNumber() const { return errorNumber_; }

 private:
  std::string fileName_;
  std::string reason_;
  int errorNumber_;
};

// The error number of a name that exists but is no regular file (a FIFO, a device, a socket)
// where a file's contents are read: no system's errno has one, so it lies outside their range.
constexpr int NotRegularFileError = 0x10000;
// The reason EInOutError gives for it.
constexpr const char* NotRegularFileText = "ist keine gewöhnliche Datei";

// Throws EInOutError for fileName with the reason of the error number (errno).
[[noreturn]] void ThrowInOutError(const std::string& fileName, int errorNumber);

}  // namespace morvane
