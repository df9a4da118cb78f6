// morvane-cli: the operations of the window's programming panel from the command line.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ParallelRun.h"
#include "platform/Beep.h"
#include "platform/Files.h"
#include "platform/InOutError.h"
#include "sim/SimulatedChip.h"

int main(int argc, char** argv) {
  using namespace morvane;
  using namespace morvane::cli;
  SetProgramPathHint(argc > 0 ? argv[0] : "");
  PrepareConsole();
  sim::RegisterSimulatedChip();

  CLI::App app{"Programmiert STM32-Chips über ihren UART-Bootlader (DTR/RTS an Reset und BOOT0).",
               "morvane-cli"};
  app.set_help_flag("-h,--help", "diese Hilfe zeigen (auch nach einem Befehl: BEFEHL --help)")
      ->group("Ausgabe");
  app.fallthrough();
  app.require_subcommand(1);
  app.get_formatter()->label("Usage", "Aufruf");
  app.get_formatter()->label("OPTIONS", "OPTIONEN");
  app.get_formatter()->label("SUBCOMMAND", "BEFEHL");
  app.get_formatter()->label("Positionals", "Argumente");
  app.get_formatter()->label("REQUIRED", "(Pflicht)");
  app.get_formatter()->label("Excludes", "schließt aus");
  app.footer(
      "Exit-Code: 0 Erfolg, 1 Operation fehlgeschlagen, 2 falscher Aufruf.\n"
      "Beispiele:\n"
      "  morvane-cli --device /dev/ttyUSB0 identify\n"
      "  morvane-cli --port 7 --baud 115200 --mode 1 --start auto firmware.hex\n"
      "  morvane-cli --device sim read backup.bin --until 3FFFF");

  CommandContext context;
  SetupCommonOptions(app, context.common);
  SetupIdentifyCommand(app, context);
  SetupEraseCommand(app, context);
  SetupBlankCommand(app, context);
  SetupProgramCommand(app, context);
  SetupVerifyCommand(app, context);
  SetupReadCommand(app, context);
  SetupAutoCommand(app, context);
  SetupChipsCommand(app, context);
  SetupTerminalCommand(app, context);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return ExitUsage;
  }
  // The bell only where someone hears it: not into logs, not with --quiet.
  const bool bell = !context.common.quiet && StderrIsTerminal();
  SetBeepHandler([bell](BeepKind) {
    if (bell) std::fputc('\a', stderr);
  });
  try {
    const std::string command = app.get_subcommands().front()->get_name();
    if (RunsOnSeveralDevices(context.common, command))
      return RunOnEveryDevice(context.common, command,
                              std::vector<std::string>(argv + 1, argv + argc));
    return context.run ? context.run() : static_cast<int>(ExitUsage);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return ExitUsage;
  } catch (const EInOutError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return ExitFailed;
  }
}
