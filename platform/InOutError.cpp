#include "platform/InOutError.h"

#include <cstring>

namespace morvane {

EInOutError::EInOutError(const std::string& fileName, const std::string& reason, int errorNumber)
    : std::runtime_error("E/A-Fehler bei \"" + fileName + "\": " + reason),
      fileName_(fileName),
      reason_(reason),
      errorNumber_(errorNumber) {}

void ThrowInOutError(const std::string& fileName, int errorNumber) {
  throw EInOutError(
      fileName,
      errorNumber == NotRegularFileError ? NotRegularFileText : std::strerror(errorNumber),
      errorNumber);
}

}  // namespace morvane
