#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace morvane::cli {

// The words of the command line (without the program's name) in the order the parser takes them,
// from the orders a user writes them in: a command's own options may also stand before the
// command (they are moved behind its name; the settings options may stand anywhere already), and
// an option whose value may be left out (--go) takes the next word only when that is an address,
// so that "auto --go app.hex" takes app.hex as the file. Words after "--" stay as they are.
std::vector<std::string> ArrangeArguments(const CLI::App& app,
                                          const std::vector<std::string>& words);

}  // namespace morvane::cli
