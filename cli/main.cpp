// morvane-cli: the operations of the window's programming panel from the command line.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/ArgumentOrder.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/HelpFormatter.h"
#include "cli/ImageOptions.h"
#include "cli/ParallelRun.h"
#include "cli/ParseErrors.h"
#include "cli/Report.h"
#include "platform/Beep.h"
#include "platform/Files.h"
#include "platform/InOutError.h"
#include "platform/Version.h"
#include "sim/SimulatedChip.h"

int main(int argc, char** argv) {
  using namespace morvane;
  using namespace morvane::cli;
  std::vector<std::string> arguments = Utf8Arguments(argc, argv);
  SetProgramPathHint(arguments.empty() ? "" : arguments.front());
  PrepareConsole();
  CatchStopSignals();
  sim::RegisterSimulatedChip();

  CLI::App app{"Programmiert STM32-Chips über ihren UART-Bootlader (DTR/RTS an Reset und BOOT0).",
               "morvane-cli"};
  app.formatter(std::make_shared<HelpFormatter>());
  app.set_help_flag("-h,--help", "diese Hilfe zeigen (auch nach einem Befehl: BEFEHL --help)")
      ->group("Ausgabe");
  app.set_version_flag("--version", std::string("morvane-cli ") + ProgramVersion,
                       "Version zeigen und beenden")
      ->group("Ausgabe");
  app.fallthrough();
  // "/" starts a path, not an option, on every platform (an absolute path under Wine, say).
  app.allow_windows_style_options(false);
  app.require_subcommand(1);
  app.failure_message(GermanFailureMessage);
  app.get_formatter()->label("Usage", "Aufruf");
  app.get_formatter()->label("OPTIONS", "OPTIONEN");
  app.get_formatter()->label("SUBCOMMAND", "BEFEHL");
  app.get_formatter()->label("Positionals", "Argumente");
  app.get_formatter()->label("REQUIRED", "(Pflicht)");
  app.get_formatter()->label("Excludes", "schließt aus");
  app.footer(
      "Ergebnisse auf stdout, Fehler und Fortschritt auf stderr. Exit-Code: 0 Erfolg, 1 Operation "
      "fehlgeschlagen, 2 falscher Aufruf, 129/130/143 abgebrochen durch SIGHUP/SIGINT/SIGTERM.\n"
      "Optionen stehen vor oder hinter dem Befehl.\n"
      "Adressen (--address, --from, --until, go, --go) sind hexadezimal, mit oder ohne 0x oder $, "
      "höchstens 8 Stellen; ein Wert unter FLASH ist ein Offset ab FLASH (2800 und 08002800 sind "
      "dieselbe Adresse). Zahlen (--port, --baud, --reset, --boot, --mode) sind dezimal.\n"
      "Image-Dateien: " +
      morvane::cli::ImageFormatsHelp(true) +
      ". HEX und S-Record mit Adressen im Flash (etwa ab 08000000) kommen an diese "
      "Adressen, sonst gelten ihre Adressen als Offsets ab FLASH.\n"
      "Beispiele:\n"
      "  morvane-cli --device /dev/ttyUSB0 identify\n"
      "  morvane-cli --port 7 --baud 115200 --mode 1 --start auto firmware.hex\n"
      "  morvane-cli --device sim read backup.bin --until 3FFFF\n"
      "  morvane-cli --device /dev/ttyUSB0 read - --from 1FFFF7E8 --until 1FFFF7F3 | xxd\n"
      "  morvane-cli --device /dev/ttyUSB0 auto firmware.hex --protect\n"
      "  morvane-cli --device /dev/ttyUSB0 --reset 0 program firmware.hex --go\n"
      "Aus einem GCC-Build (arm-none-eabi-gcc, objcopy), Applikation ab 08004000 hinter einem "
      "eigenen Bootlader, der bleibt:\n"
      "  morvane-cli --device /dev/ttyUSB0 --mode 4 auto app.elf\n"
      "  arm-none-eabi-objcopy -O ihex app.elf app.hex\n"
      "  morvane-cli --device /dev/ttyUSB0 --mode 4 auto app.hex\n"
      "  arm-none-eabi-objcopy -O binary app.elf app.bin\n"
      "  morvane-cli --device /dev/ttyUSB0 --mode 4 auto app.bin --address 0x08004000");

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
  SetupProtectCommand(app, context);
  SetupUnprotectCommand(app, context);
  SetupGoCommand(app, context);

  try {
    // CLI11 takes the arguments without the program name and in reverse order.
    const std::vector<std::string> words =
        arguments.empty() ? arguments
                          : ArrangeArguments(app, {arguments.begin() + 1, arguments.end()});
    app.parse(std::vector<std::string>(words.rbegin(), words.rend()));
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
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
    // The books of the line are opened before the first byte goes to any board: a run whose
    // record could not be kept does not start.
    if (!context.common.report.empty() && !context.common.events && command != "chips" &&
        command != "terminal") {
      try {
        OpenReport(context.common.report);
      } catch (const EInOutError& e) {
        std::fprintf(stderr, "Bericht nicht zu öffnen, nichts gesendet: %s\n", e.what());
        return ExitUsage;
      }
    }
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
