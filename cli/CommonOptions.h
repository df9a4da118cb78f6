#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "serial/ComPort.h"
#include "serial/SerialDriver.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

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
  // devices, which then run the command at the same time. devices holds the devices without the
  // NAME= of --device NAME=PATH, deviceNames the names ("" where none was given).
  std::vector<std::string> devices;
  std::vector<std::string> deviceNames;
  std::vector<std::string> ports;
  // The slot's name for the record: the NAME of --device NAME=PATH, or the name that the parent of
  // a run on several devices gives its child (--slot); empty for none.
  std::string slot;
  std::string report;   // --report: the file the run's record is appended to
  bool events = false;  // progress and the record as lines on stderr, for the parent process
};

void SetupCommonOptions(CLI::App& app, CommonOptions& options);

// Whole numbers on the command line are decimal, leading zeros or not ("010" is ten): the one
// parser of every numeric option, with its range. Empty with value set when text is a number from
// min to max, else the German reason: "\"x\" ist keine ganze Zahl", "0 liegt nicht zwischen 1 und
// 255".
std::string ParseDecimal(const std::string& text, int min, int max, int& value);

// An option whose every value is read by ParseDecimal into target (the last one given stays); a
// wrong value ends the parse with the reason. The option is returned for its further settings.
CLI::Option* AddDecimalOption(CLI::App& app, const std::string& name, std::optional<int>& target,
                              int min, int max, const std::string& description);

// What the settings leave open.
struct PreparedSettings {
  // The flash layout must come from the chip itself: neither --chip NAME nor --config gave it,
  // or --chip auto asked for that.
  bool detectChip = false;
  // Product ID of the catalogue entry that gave the layout (--chip, or the CHIPNAM of the
  // configuration); 0 when none did.
  uint32_t productId = 0;
};

// Fills the settings as the window does at start (built-in defaults, then default.cfp of the
// settings folder and the file its INI names, or the --config file), loads the catalogue
// targets.cfi into chipList, and applies the options. Throws UsageError.
PreparedSettings PrepareSettings(const CommonOptions& options, std::vector<std::string>& chipList);

// The driver for the port the options name: --device binds it to that device ("sim", a path,
// COMn), else the port number goes through the port mapping.
std::unique_ptr<SerialDriver> PortDriver(const CommonOptions& options);

// Opens the port on the COM setting at that baud rate and parity, as every command starts. Empty
// on success; else the port is closed again and the text says what went wrong with the device.
std::string OpenPortOrDescribe(TComPort& port, int32_t baud, int32_t parity);

}  // namespace morvane::cli
