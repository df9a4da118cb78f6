#pragma once

#include <functional>

#include "cli/CommonOptions.h"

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

}  // namespace morvane::cli
