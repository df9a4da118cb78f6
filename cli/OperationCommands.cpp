#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/AddressOption.h"
#include "cli/CommandRun.h"
#include "cli/Commands.h"
#include "cli/ImageOptions.h"
#include "operations/Operations.h"
#include "platform/HexText.h"
#include "settings/Targets.h"

namespace morvane::cli {
namespace {

void AddImageFile(CLI::App* sub, std::shared_ptr<FlowSetup> setup) {
  sub->add_option("DATEI", setup->imageFile,
                  "Image-Datei: " + ImageFormatsHelp(false) +
                      "; ohne Angabe die HEX-Datei der Konfiguration")
      ->type_name("");
  AddImageOptions(sub, setup->image);
}

}  // namespace

void Print(std::FILE* stream, const std::string& line) {
  std::fprintf(stream, "%s\n", line.c_str());
}

CLI::App* AddCommand(CLI::App& app, const std::string& name, const std::string& description) {
  CLI::App* sub = app.add_subcommand(name, description);
  sub->group("Befehle");
  sub->set_help_flag("-h,--help", "diese Hilfe zeigen")->group("Optionen");
  return sub;
}

void SetupIdentifyCommand(CLI::App& app, CommandContext& context) {
  CLI::App* sub = AddCommand(app, "identify",
                             "Verbindung testen und Chip erkennen (Get, Get Version, Get ID); "
                             "erfolgreich nur, wenn alle drei Antworten vollständig und mit ACK "
                             "abgeschlossen kommen");
  sub->callback([&context] {
    context.run = [&context] {
      return RunFlow(context.common, &TOperations::TestChipButtonClick, {});
    };
  });
}

void SetupEraseCommand(CLI::App& app, CommandContext& context) {
  auto setup = std::make_shared<FlowSetup>();
  CLI::App* sub = AddCommand(app, "erase", "Chip löschen im Lösch-Modus (--mode)");
  sub->add_option("DATEI", setup->imageFile,
                  "nur mit --mode 4 (sonst ein falscher Aufruf): Image-Datei, deren Pages oder "
                  "Sektoren gelöscht werden; ohne Angabe die HEX-Datei der Konfiguration")
      ->type_name("");
  AddImageOptions(sub, setup->image);
  sub->callback([&context, setup] {
    context.run = [&context, setup] {
      return RunFlow(context.common, &TOperations::EraseAllButtonClick, *setup);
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
  setup->finishing.AddOptions(app, *sub, false);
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
  CLI::App* sub =
      AddCommand(app, "read",
                 "Flash ab FLASH (oder mit --from jeden Speicher, den der Bootlader liest) in "
                 "eine Binärdatei auslesen; eine vorhandene Datei wird erst ersetzt, wenn alles "
                 "gelesen ist, sonst bleibt sie und das Gelesene steht in DATEI.teil "
                 "(DATEI.teil.1 ..., wenn es die schon gibt)");
  sub->add_option("DATEI", setup->readOutFile,
                  "Binärdatei, in die gelesen wird; - für die Standardausgabe (nur die Bytes, "
                  "und nur nach vollständigem Lesen)")
      ->type_name("")
      ->required();
  sub->add_option("--until", setup->readOutEnd,
                  "letzte zu lesende Adresse (im Flash, mit --from jede); ohne Angabe das Ende "
                  "des Flash (FLENG - 1)")
      ->type_name("ADRESSE")
      ->check(AddressCheck())
      ->group("Optionen");
  sub->add_option("--from", setup->readFrom,
                  "erste zu lesende Adresse, auch außerhalb des Flash (Systemspeicher, "
                  "Option-Bytes, Unique ID, RAM); ohne --until bis zum Ende des Flash, wenn sie "
                  "darin liegt; höchstens 2 MiB auf einmal")
      ->type_name("ADRESSE")
      ->check(AddressCheck())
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
  setup->finishing.AddOptions(app, *sub, true);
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
        std::fprintf(stderr,
                     "kein Katalog targets.cfi (neben dem Programm oder in ../share/morvane) "
                     "oder keine Einträge\n");
        return static_cast<int>(ExitFailed);
      }
      for (size_t i = 0; i < chipList.size(); ++i)
        std::printf("%s  ID %s\n", chipList[i].c_str(), HexFixed(TargetTable[i].ChipId, 4).c_str());
      return static_cast<int>(ExitOk);
    };
  });
}

}  // namespace morvane::cli
