#pragma once

#include <string>

namespace CLI {
class Validator;
}

namespace morvane::cli {

// The check of a command-line option or argument that takes an address: its text stays as given
// (where it lies is checked once the flash is known), and what ParseAddress does not take ends the
// parse with NotAnAddress and then hint. An empty text passes only with allowEmpty (a --go that
// names no address).
CLI::Validator AddressCheck(const std::string& hint = {}, bool allowEmpty = false);

}  // namespace morvane::cli
