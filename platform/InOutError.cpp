#include "platform/InOutError.h"

#include <cstring>

namespace morvane {

EInOutError::EInOutError(const std::string& fileName, const std::string& reason)
    : std::runtime_error("E/A-Fehler bei \"" + fileName + "\": " + reason),
      fileName_(fileName),
      reason_(reason) {}

void ThrowInOutError(const std::string& fileName, int errorNumber) {
  throw EInOutError(fileName, std::strerror(errorNumber));
}

}  // namespace morvane
