#pragma once

#include <stdexcept>
#include <string>

namespace morvane {

// A failure of the operating system while a file is opened, read, written or closed. It is not
// turned into a status text: it leaves the handler and the window reports it.
class EInOutError : public std::runtime_error {
 public:
  EInOutError(const std::string& fileName, const std::string& reason);
  const std::string& FileName() const { return fileName_; }
  const std::string& Reason() const { return reason_; }

 private:
  std::string fileName_;
  std::string reason_;
};

// Throws EInOutError for fileName with the reason of the error number (errno).
[[noreturn]] void ThrowInOutError(const std::string& fileName, int errorNumber);

}  // namespace morvane
