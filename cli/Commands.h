#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "cli/CommonOptions.h"
#include "serial/ComPort.h"

namespace CLI {
class App;
}

namespace morvane::cli {

// What the parser leaves behind: the settings options and the chosen command, ready to run.
struct CommandContext {
  CommonOptions common;
  std::function<int()> run;
};

// Failures and progress go to standard error, results to standard output: a script that keeps
// what a command prints never mistakes a failure for a result.
void Print(std::FILE* stream, const std::string& line);
// A subcommand in the group of the commands, with the German help flag.
CLI::App* AddCommand(CLI::App& app, const std::string& name, const std::string& description);

// One subcommand each: its options, and the run that it installs into the context when chosen.
void SetupIdentifyCommand(CLI::App& app, CommandContext& context);
void SetupEraseCommand(CLI::App& app, CommandContext& context);
void SetupBlankCommand(CLI::App& app, CommandContext& context);
void SetupProgramCommand(CLI::App& app, CommandContext& context);
void SetupVerifyCommand(CLI::App& app, CommandContext& context);
void SetupReadCommand(CLI::App& app, CommandContext& context);
void SetupAutoCommand(CLI::App& app, CommandContext& context);
void SetupChipsCommand(CLI::App& app, CommandContext& context);
void SetupTerminalCommand(CLI::App& app, CommandContext& context);
// Read protection and Go: protect, unprotect (only with --yes), go [ADRESSE].
void SetupProtectCommand(CLI::App& app, CommandContext& context);
void SetupUnprotectCommand(CLI::App& app, CommandContext& context);
void SetupGoCommand(CLI::App& app, CommandContext& context);

// What a command that is none of the window's flows does on the synchronised chip (protect,
// unprotect, go): its text for the end of the run, and whether it succeeded.
struct StepResult {
  bool ok = false;
  std::string text;
  // For the record: the read protection as the chip answered after the step ("geschützt",
  // "ungeschützt"); empty when the step did not ask.
  std::string protection;
};
struct ChipStep {
  std::string name;  // the command's name, as the records name it
  std::function<StepResult(TComPort& port, bool quiet)> run;
  bool startAfter = false;  // then the start that the settings ask for, after a success
  // Where the step's addresses lie, asked once the flash is known (before the port is opened when
  // the settings give the chip, else right after detection): empty when they fit, else why not.
  std::function<std::string()> checkAddresses;
};
// Runs a step as every command runs: the settings, the port, the chip detected (or the bootloader
// synchronised when the settings name the chip), the step, the outcome and the record; a stop
// ends it as any other run.
int RunChipStep(const CommonOptions& common, const ChipStep& step);

}  // namespace morvane::cli
