#include "cli/AddressOption.h"

#include <CLI/CLI.hpp>

#include "cli/Addresses.h"

namespace morvane::cli {

CLI::Validator AddressCheck(const std::string& hint, bool allowEmpty) {
  return CLI::Validator(
      [hint, allowEmpty](std::string& text) -> std::string {
        if ((allowEmpty && text.empty()) || ParseAddress(text)) return {};
        return NotAnAddress(text) + hint;
      },
      "");
}

}  // namespace morvane::cli
