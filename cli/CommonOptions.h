#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace morvane::cli {

enum ExitCode : int { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

// A wrong use of the command line that the parser could not see (an unknown chip, a missing
// configuration file); ends the program with ExitUsage.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The settings options of every command; each one overrides a single setting.
struct CommonOptions {
  std::string config;
  std::optional<int> port;
  std::string device;
  std::optional<int> baud;
  std::optional<int> reset;
  std::optional<int> boot;
  std::optional<int> mode;
  bool start = false;
  bool stay = false;
  std::string chip;
  bool quiet = false;
  bool stats = false;
  // Every --device and --port in the order given: more than one of either names several
  // devices, which then run the command at the same time.
  std::vector<std::string> devices;
  std::vector<std::string> ports;
  std::string report;   // --report: the file the run's record is appended to
  bool events = false;  // progress and the record as lines on stderr, for the parent process
};

void SetupCommonOptions(CLI::App& app, CommonOptions& options);

// Fills the settings as the window does at start (built-in defaults, then default.cfp beside the
// program and the file its INI names, or the --config file), loads the catalogue targets.cfi
// beside the program into chipList, and applies the options. Throws UsageError.
void PrepareSettings(const CommonOptions& options, std::vector<std::string>& chipList);

}  // namespace morvane::cli
