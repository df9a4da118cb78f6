#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "bootloader/Bootloader.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "operations/DisplayTexts.h"
#include "platform/StopRequest.h"
#include "platform/Tick.h"
#include "serial/ComPort.h"
#include "settings/Settings.h"

namespace morvane::cli {
namespace {

// What the chip still sends after the end of the input is shown for this long.
constexpr uint32_t kLingerMs = 500;
// Input is held back this long after the restart: a chip that is still starting loses bytes.
constexpr uint32_t kStartupMs = 100;
constexpr int kPollMs = 5;

// As the window's terminal shows the bytes; tab and backspace are left to the console, which
// treats them the same way.
void ShowReceived(TComPort& port) {
  bool any = false;
  while (port.InCount() != 0) {
    const uint8_t b = port.ReadByte();
    any = true;
    switch (TerminalActionOf(b)) {
      case TTerminalAction::EndLine:
        std::fputc('\n', stdout);
        break;
      case TTerminalAction::Drop:
        break;
      default:
        std::fputc(b, stdout);
        break;
    }
  }
  if (any) std::fflush(stdout);
}

// Enter (LF from the console or a pipe) goes out as CR LF, like the window's Enter key.
void SendTyped(TComPort& port, const char* data, int count) {
  for (int i = 0; i < count; ++i) {
    if (data[i] == '\n') {
      port.WriteByte('\r');
      port.WriteByte('\n');
    } else {
      port.WriteByte(static_cast<uint8_t>(data[i]));
    }
  }
}

int RunTerminal(const CommonOptions& common) {
  std::vector<std::string> chipList;
  PrepareSettings(common, chipList);
  TComPort port(PortDriver(common));
  // As the terminal panel sets the port: LABER baud, no parity; then the chip runs its application.
  if (std::string error = OpenPortOrDescribe(port, IniRec.Laber, 0); !error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return ExitFailed;
  }
  StartApplication(port, true);
  if (!common.quiet)
    std::fprintf(stderr, "Terminal %d baud (Ende: Strg-C oder Ende der Eingabe)\n", port.Baud());

  bool inputOpen = true;
  uint32_t lingerStart = 0;
  char typed[256];
  const uint32_t started = GetTickMs();
  while (!StopRequested()) {
    ShowReceived(port);
    if (GetTickMs() - started < kStartupMs) {
      SleepMs(1);
    } else if (inputOpen) {
      const int got = ReadStandardInput(typed, sizeof typed, kPollMs);
      if (got < 0) {
        inputOpen = false;
        lingerStart = GetTickMs();
      } else {
        SendTyped(port, typed, got);
      }
    } else {
      if (GetTickMs() - lingerStart >= kLingerMs) break;
      SleepMs(kPollMs);
    }
  }
  ShowReceived(port);
  // A stop signal is no end of the input: whoever sent it learns that the session was cut off.
  if (!StopRequested()) return ExitOk;
  return StopExitCode() != 0 ? StopExitCode() : static_cast<int>(ExitFailed);
}

}  // namespace

void SetupTerminalCommand(CLI::App& app, CommandContext& context) {
  CLI::App* sub = AddCommand(
      app, "terminal",
      "Terminal: Port auf LABER-Baud ohne Parität, Chip in die Applikation starten, Ausgabe "
      "zeigen und Eingaben senden (Enter als CR LF); Ende mit Strg-C oder Ende der Eingabe");
  sub->callback([&context] { context.run = [&context] { return RunTerminal(context.common); }; });
}

}  // namespace morvane::cli
