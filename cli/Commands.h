#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// Identifies the chip on the open port and takes its catalogue entry, as the window's connection
// test does (the line "Chip ..." on stderr unless quiet). Empty on success, else the reason.
std::string DetectAndApply(TComPort& port, const std::vector<std::string>& chipList, bool quiet,
                           uint32_t& productId);

}  // namespace morvane::cli
