#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "serial/ComPort.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace morvane::cli {

// The start address of Go, as --go and the go command take it: the text given, or none for FLASH,
// where the vector table of an application lies.
class GoTarget {
 public:
  // What the parser fills: no text, or one (empty for a --go that names no address).
  std::vector<std::string>& Given() { return given_; }
  // Resolves the text against the flash of the settings (FLASH, FLENG), once it is known. Empty
  // when the address lies in the flash or the RAM and is a multiple of four; else why not, naming
  // option.
  std::string Check(const std::string& option);
  uint32_t Address() const { return address_; }

 private:
  std::vector<std::string> given_;
  uint32_t address_ = 0;
};

// What program and auto do after a run that succeeded, on the same port: set the read
// protection (--protect) or start the application with the bootloader's Go (--go).
class FinishingSteps {
 public:
  // --go [ADRESSE] on sub, and --protect when withProtect; --go excludes --start of app, and
  // --protect excludes --go (a protected bootloader refuses Go).
  void AddOptions(CLI::App& app, CLI::App& sub, bool withProtect);

  bool Armed() const;
  // The --go address against the flash of the settings (GoTarget::Check); empty without --go.
  std::string CheckAddress();
  // Before the run: the chip has to stay in its bootloader for the steps, so the start that the
  // settings ask for (APSTART 1) is held back until they are done.
  void HoldStart();
  // After the run: the steps, only when the run succeeded. What they did is appended to
  // finalText; a step that fails, or steps left out after a failed run, are told in note. The
  // result is whether the run and the steps succeeded.
  bool Run(TComPort& port, bool runSucceeded, std::string& finalText, std::string& note,
           bool quiet);
  // For the record: after --protect what the chip answered ("geschützt", "ungeschützt"), empty
  // when it was not asked or did not answer.
  const std::string& Protection() const { return protection_; }

 private:
  bool GoAsked() const;

  bool protect_ = false;
  const CLI::Option* goOption_ = nullptr;
  GoTarget go_;
  bool startAfter_ = false;
  std::string protection_;
};

// For a run that failed on a refused command: asks the chip whether it refuses Read Memory, as a
// read-protected one does, and if so adds to note what names the read protection and how to lift
// it. The chip is left as the settings say (APSTART).
void AddReadProtectionNote(TComPort& port, const std::string& failureText, std::string& note);

}  // namespace morvane::cli
