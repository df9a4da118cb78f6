#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ConsoleView.h"
#include "cli/Report.h"
#include "serial/CountingDriver.h"
#include "platform/HexText.h"
#include "operations/Operations.h"
#include "platform/InOutError.h"
#include "serial/ComPort.h"
#include "settings/Settings.h"
#include "settings/Targets.h"

namespace morvane::cli {
namespace {

using Flow = void (TOperations::*)();

// Everything a flow needs before it starts; the command fills in its own parts.
struct FlowSetup {
  std::string imageFile;    // program, verify, auto: the HEX setting
  std::string readOutFile;  // read: the file the dialog would have named
  std::string readOutEnd;   // read: text of the end field, "bis " + offset
};

// The command's name on the command line, as the records name it.
std::string CommandName(Flow flow) {
  if (flow == &TOperations::TestChipButtonClick) return "identify";
  if (flow == &TOperations::EraseAllButtonClick) return "erase";
  if (flow == &TOperations::LeertestButtonClick) return "blank";
  if (flow == &TOperations::ProgStartButtonClick) return "program";
  if (flow == &TOperations::VerifyButtonClick) return "verify";
  if (flow == &TOperations::AusleseButtonClick) return "read";
  return "auto";
}

int64_t MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

std::string PortLine(const TComPort& port) {
  return "COM " + std::to_string(port.Port()) + " (" + std::to_string(port.Baud()) + " Bd)";
}

int RunFlow(const CommonOptions& common, Flow flow, FlowSetup setup) {
  std::vector<std::string> chipList;
  PrepareSettings(common, chipList);
  if (!setup.imageFile.empty()) IniRec.Hex = setup.imageFile;
  const bool usesImage = flow == &TOperations::ProgStartButtonClick ||
                         flow == &TOperations::VerifyButtonClick ||
                         flow == &TOperations::AutoButtonClick;
  if (usesImage) {
    if (IniRec.Hex.empty())
      throw UsageError("keine Image-Datei: Datei angeben oder HEX in der Konfiguration setzen");
  }
  if (flow == &TOperations::AusleseButtonClick && setup.readOutFile.empty())
    throw UsageError("keine Zieldatei für das Auslesen angegeben");

  ConsoleStatusBar bar(stderr, !common.quiet && !common.events && StderrIsTerminal(),
                       common.events);
  ConsoleView view(bar, chipList, IniRec.Unlock);
  if (flow == &TOperations::AusleseButtonClick) {
    view.SetReadOutFile(setup.readOutFile);
    // The text as the user would type it into the window's field: a "bis" put in front of it
    // here would make the field skip the wrong three characters of a text that holds its own.
    view.SetReadOutEndText(!setup.readOutEnd.empty() ? setup.readOutEnd
                                                     : "bis " + HexFixed(IniRec.FLeng - 1, 8));
  }

  auto counting = std::make_unique<CountingDriver>(DefaultSerialDriver());
  CountingDriver& wire = *counting;
  TComPort port(std::move(counting));
  // As the window has it when an operation starts: COM, BAUD, even parity, open.
  port.SetPort(IniRec.Com);
  port.SetBaud(IniRec.Baud);
  port.SetParity(2);
  port.Open();
  if (!port.Opened() && !common.quiet)
    std::fprintf(stderr, "%s kein Zugriff\n", PortLine(port).c_str());
  // Unlike the window, the command line leaves the processor free while it waits for the chip.
  port.SetWaitStrategy(TWaitStrategy::Block);

  const std::string recordFile = flow == &TOperations::AusleseButtonClick ? setup.readOutFile
                                 : usesImage                              ? IniRec.Hex
                                                                          : std::string();
  TOperations operations(port, view);
  const auto started = std::chrono::steady_clock::now();
  int code = ExitFailed;
  try {
    (operations.*flow)();
    code = operations.Succeeded() ? ExitOk : ExitFailed;
  } catch (const EInOutError& error) {
    bar.ClearProgress();
    std::fprintf(stderr, "%s\n", error.what());
    DeliverRecord(common, MakeRecord(common, CommandName(flow), view, bar, error.what(), ExitFailed,
                                     MillisecondsSince(started), recordFile));
    return ExitFailed;
  }
  const int64_t ms = MillisecondsSince(started);
  bar.ClearProgress();

  if (view.ReadOutEndRed()) {
    std::fprintf(stderr, "ungültiges Ende der Auslese: \"%s\" (hexadezimal, höchstens 32 Bit)\n",
                 view.ReadOutEndText().c_str());
    return ExitUsage;
  }
  if (!common.quiet) {
    for (const std::string& line : view.Answers()) std::printf("%s\n", line.c_str());
    if (!view.ChipLine().empty()) std::printf("%s\n", view.ChipLine().c_str());
  }
  std::printf("%s\n", bar.Text().c_str());
  std::fflush(stdout);
  if (common.stats) {
    std::fprintf(stderr, "gesendet: %llu Bytes, empfangen: %llu Bytes, Dauer: %lld ms\n",
                 static_cast<unsigned long long>(wire.Sent()),
                 static_cast<unsigned long long>(wire.Received()), static_cast<long long>(ms));
  }
  const RunRecord record =
      MakeRecord(common, CommandName(flow), view, bar, bar.Text(), code, ms, recordFile);
  return DeliverRecord(common, record) ? code : static_cast<int>(ExitFailed);
}

CLI::App* AddCommand(CLI::App& app, const std::string& name, const std::string& description) {
  CLI::App* sub = app.add_subcommand(name, description);
  sub->group("Befehle");
  sub->set_help_flag("-h,--help", "diese Hilfe zeigen")->group("Optionen");
  return sub;
}

void AddImageFile(CLI::App* sub, std::shared_ptr<FlowSetup> setup) {
  sub->add_option("DATEI", setup->imageFile,
                  "Image-Datei (.hex, .s19, .bin); ohne Angabe die HEX-Datei der Konfiguration")
      ->type_name("");
}

}  // namespace

void SetupIdentifyCommand(CLI::App& app, CommandContext& context) {
  CLI::App* sub = AddCommand(app, "identify",
                             "Verbindung testen und Chip erkennen (Get, Get Version, Get ID); "
                             "erfolgreich, wenn der Bootlader Get bestätigt");
  sub->callback([&context] {
    context.run = [&context] {
      return RunFlow(context.common, &TOperations::TestChipButtonClick, {});
    };
  });
}

void SetupEraseCommand(CLI::App& app, CommandContext& context) {
  CLI::App* sub = AddCommand(app, "erase", "Chip löschen im Lösch-Modus (--mode)");
  sub->callback([&context] {
    context.run = [&context] {
      return RunFlow(context.common, &TOperations::EraseAllButtonClick, {});
    };
  });
}

void SetupBlankCommand(CLI::App& app, CommandContext& context) {
  CLI::App* sub = AddCommand(app, "blank",
                             "Leertest: den ganzen Flash (FLENG) lesen und prüfen, ob alles 0xFF "
                             "ist; erfolgreich nur bei \"Chip ist leer\"");
  sub->callback([&context] {
    context.run = [&context] {
      return RunFlow(context.common, &TOperations::LeertestButtonClick, {});
    };
  });
}

void SetupProgramCommand(CLI::App& app, CommandContext& context) {
  auto setup = std::make_shared<FlowSetup>();
  CLI::App* sub = AddCommand(app, "program", "Image programmieren (ohne Löschen)");
  AddImageFile(sub, setup);
  sub->callback([&context, setup] {
    context.run = [&context, setup] {
      return RunFlow(context.common, &TOperations::ProgStartButtonClick, *setup);
    };
  });
}

void SetupVerifyCommand(CLI::App& app, CommandContext& context) {
  auto setup = std::make_shared<FlowSetup>();
  CLI::App* sub = AddCommand(app, "verify", "Flash mit dem Image vergleichen");
  AddImageFile(sub, setup);
  sub->callback([&context, setup] {
    context.run = [&context, setup] {
      return RunFlow(context.common, &TOperations::VerifyButtonClick, *setup);
    };
  });
}

void SetupReadCommand(CLI::App& app, CommandContext& context) {
  auto setup = std::make_shared<FlowSetup>();
  CLI::App* sub = AddCommand(app, "read",
                             "Flash ab FLASH in eine Binärdatei auslesen (eine vorhandene Datei "
                             "wird ersetzt)");
  sub->add_option("DATEI", setup->readOutFile, "Binärdatei, in die gelesen wird")
      ->type_name("")
      ->required();
  sub->add_option("--until", setup->readOutEnd,
                  "letzter zu lesender Offset ab FLASH, hexadezimal, gelesen wie das Feld "
                  "\"bis ...\" des Fensters (3FFFF oder \"bis 3FFFF\"); 0 oder ab 200000: der "
                  "ganze Flash; ohne Angabe FLENG - 1")
      ->type_name("OFFSET")
      ->group("Optionen");
  sub->callback([&context, setup] {
    context.run = [&context, setup] {
      return RunFlow(context.common, &TOperations::AusleseButtonClick, *setup);
    };
  });
}

void SetupAutoCommand(CLI::App& app, CommandContext& context) {
  auto setup = std::make_shared<FlowSetup>();
  CLI::App* sub = AddCommand(app, "auto",
                             "Automatik: Image lesen, löschen, programmieren, verifizieren; "
                             "erfolgreich nur, wenn alle drei Schritte gelingen");
  AddImageFile(sub, setup);
  sub->callback([&context, setup] {
    context.run = [&context, setup] {
      return RunFlow(context.common, &TOperations::AutoButtonClick, *setup);
    };
  });
}

void SetupChipsCommand(CLI::App& app, CommandContext& context) {
  CLI::App* sub = AddCommand(app, "chips", "die Chips des Katalogs targets.cfi auflisten");
  sub->callback([&context] {
    context.run = [&context] {
      std::vector<std::string> chipList;
      PrepareSettings(context.common, chipList);
      if (chipList.empty()) {
        std::fprintf(stderr, "kein Katalog targets.cfi neben dem Programm oder keine Einträge\n");
        return static_cast<int>(ExitFailed);
      }
      for (size_t i = 0; i < chipList.size(); ++i)
        std::printf("%s  ID %s\n", chipList[i].c_str(), HexFixed(TargetTable[i].ChipId, 4).c_str());
      return static_cast<int>(ExitOk);
    };
  });
}

}  // namespace morvane::cli
