#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ConsoleView.h"
#include "cli/Report.h"
#include "image/FlashImage.h"
#include "operations/ChipDetection.h"
#include "operations/Operations.h"
#include "platform/Files.h"
#include "platform/HexText.h"
#include "platform/InOutError.h"
#include "serial/ComPort.h"
#include "serial/CountingDriver.h"
#include "serial/PortError.h"
#include "settings/FlashLayout.h"
#include "settings/Settings.h"
#include "settings/Targets.h"

namespace morvane::cli {
namespace {

using Flow = void (TOperations::*)();

// Everything a flow needs before it starts; the command fills in its own parts.
struct FlowSetup {
  std::string imageFile;    // program, verify, auto, erase in mode 4: the HEX setting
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

// Failures and progress go to standard error, results to standard output: a script that keeps
// what a command prints never mistakes a failure for a result.
void Print(std::FILE* stream, const std::string& line) {
  std::fprintf(stream, "%s\n", line.c_str());
}

// The read-out goes into a file beside the one named, which takes its place only when every byte
// came: a failure leaves the named file as it was and the bytes that came as FILE.teil.
class ReadOutTarget {
 public:
  explicit ReadOutTarget(std::string fileName)
      : fileName_(std::move(fileName)), tempName_(fileName_ + ".tmp") {}
  ~ReadOutTarget() { Discard(); }
  const std::string& TempName() const { return tempName_; }

  // Empty on success, else the failure of the rename.
  std::string Commit() {
    std::error_code ec;
    std::filesystem::rename(PathOf(tempName_), PathOf(fileName_), ec);
    committed_ = true;  // the bytes stay, under one name or the other
    if (ec) return fileName_ + ": " + ec.message() + " (gelesen nach " + tempName_ + ")";
    return {};
  }
  // What becomes of the file after a failure, for the message.
  std::string KeepPart(uint32_t bytes) {
    Discard();
    if (bytes == 0) return fileName_ + " unverändert, nichts gelesen";
    // The read-out leaves the chosen file alone on a failure; what came is in ReadBackImage.
    const std::string part = fileName_ + ".teil";
    try {
      ReplaceFileContents(part, std::string(ReadBackImage.begin(), ReadBackImage.begin() + bytes));
    } catch (const EInOutError& error) {
      return fileName_ + " unverändert; Teildaten nicht gespeichert (" + error.what() + ")";
    }
    return fileName_ + " unverändert; die " + std::to_string(bytes) + " gelesenen Bytes in " + part;
  }

 private:
  void Discard() {
    if (committed_) return;
    std::error_code ec;
    std::filesystem::remove(PathOf(tempName_), ec);
  }

  std::string fileName_;
  std::string tempName_;
  bool committed_ = false;
};

// What is wrong with the identification for a command line that relies on it: every answer
// complete and closed by its acknowledge. Empty when nothing is.
std::string IdentificationFault(const TIdentAnswers& a) {
  if (std::string f = GetAnswerFault(a.get); !f.empty()) return "Get: " + f;
  if (std::string f = VersionAnswerFault(a.version); !f.empty()) return "Get Version: " + f;
  if (std::string f = IdAnswerFault(a.id); !f.empty()) return "Get ID: " + f;
  return {};
}

// Identifies the chip and takes its catalogue entry, as the window's connection test does.
// Empty on success, else the reason.
std::string DetectAndApply(TComPort& port, const std::vector<std::string>& chipList, bool quiet,
                           uint32_t& productId) {
  std::string message;
  if (!DetectChip(port, productId, message)) return "Chip nicht erkannt: " + message;
  const int k = FindTargetById(productId);
  if (k < 0)
    return "Chip-ID " + HexFixed(productId, 4) + " steht nicht im Katalog targets.cfi; den Chip " +
           "mit --chip NAME oder --config DATEI angeben";
  ApplyTarget(k);
  if (!quiet)
    Print(stderr,
          "Chip " + chipList[static_cast<size_t>(k)] + " (ID " + HexFixed(productId, 4) + ")");
  return {};
}

int RunFlow(const CommonOptions& common, Flow flow, FlowSetup setup) {
  std::vector<std::string> chipList;
  const PreparedSettings prepared = PrepareSettings(common, chipList);
  if (!setup.imageFile.empty()) IniRec.Hex = setup.imageFile;
  const bool identify = flow == &TOperations::TestChipButtonClick;
  const bool readOut = flow == &TOperations::AusleseButtonClick;
  const bool eraseByImage =
      flow == &TOperations::EraseAllButtonClick && IniRec.Unlock == EraseModeImageOnly;
  const bool usesImage = flow == &TOperations::ProgStartButtonClick ||
                         flow == &TOperations::VerifyButtonClick ||
                         flow == &TOperations::AutoButtonClick;
  if (usesImage) {
    if (IniRec.Hex.empty())
      throw UsageError("keine Image-Datei: Datei angeben oder HEX in der Konfiguration setzen");
  }
  if (eraseByImage && IniRec.Hex.empty())
    throw UsageError("--mode 4 löscht, was das Image belegt: erase DATEI angeben");
  if (readOut && setup.readOutFile.empty())
    throw UsageError("keine Zieldatei für das Auslesen angegeben");
  uint32_t endNumber = 0;
  if (readOut && !setup.readOutEnd.empty() && !ParseReadOutEnd(setup.readOutEnd, endNumber))
    throw UsageError("ungültiges Ende der Auslese: \"" + setup.readOutEnd +
                     "\" (hexadezimal, höchstens 32 Bit)");

  ConsoleStatusBar bar(stderr, !common.quiet && !common.events && StderrIsTerminal(),
                       common.events);
  ConsoleView view(bar, chipList, IniRec.Unlock);
  const std::string recordFile = readOut                     ? setup.readOutFile
                                 : usesImage || eraseByImage ? IniRec.Hex
                                                             : std::string();
  const auto started = std::chrono::steady_clock::now();
  // A run that ends before the operation still leaves its record for the line's books.
  const auto failEarly = [&](const std::string& text) {
    Print(stderr, text);
    DeliverRecord(common, MakeRecord(common, CommandName(flow), view, bar, text, ExitFailed,
                                     MillisecondsSince(started), recordFile));
    return static_cast<int>(ExitFailed);
  };

  auto counting = std::make_unique<CountingDriver>(PortDriver(common));
  CountingDriver& wire = *counting;
  TComPort port(std::move(counting));
  // As the window has it when an operation starts: COM, BAUD, even parity, open. A device that
  // does not open as a serial port gets no byte.
  port.SetPort(IniRec.Com);
  port.SetBaud(IniRec.Baud);
  port.SetParity(2);
  if (!port.Open()) {
    const PortError error = port.LastError();
    port.Close();
    return failEarly(DescribePortError(error));
  }
  // Unlike the window, the command line leaves the processor free while it waits for the chip,
  // and hands each frame to the system in one call.
  port.SetWaitStrategy(TWaitStrategy::Block);
  port.SetWholeFrames(true);

  uint32_t productId = prepared.productId;
  if (prepared.detectChip && !identify) {
    // A child of a run on several devices hands the parent only its events and record.
    if (std::string failure =
            DetectAndApply(port, chipList, common.quiet || common.events, productId);
        !failure.empty())
      return failEarly(failure);
  }
  if (productId != 0) view.ChipIdRead(productId);
  if (eraseByImage) {
    std::string message;
    if (!LoadImageFile(IniRec.Hex, message)) return failEarly(message);
  }

  view.SetEraseOptions({true, FlashLayout(IniRec.FLeng, IniRec.Pages, IniRec.PageTyp, productId)});
  // Blocks of 0xFF are left out; verify still reads them.
  view.SetProgramOptions({true});
  std::unique_ptr<ReadOutTarget> target;
  if (readOut) {
    target = std::make_unique<ReadOutTarget>(setup.readOutFile);
    view.SetReadOutFile(target->TempName());
    // The text as the user would type it into the window's field: a "bis" put in front of it
    // here would make the field skip the wrong three characters of a text that holds its own.
    view.SetReadOutEndText(!setup.readOutEnd.empty() ? setup.readOutEnd
                                                     : "bis " + HexFixed(IniRec.FLeng - 1, 8));
  }

  TOperations operations(port, view);
  try {
    (operations.*flow)();
  } catch (const EInOutError& error) {
    bar.ClearProgress();
    Print(stderr, error.what());
    DeliverRecord(common, MakeRecord(common, CommandName(flow), view, bar, error.what(), ExitFailed,
                                     MillisecondsSince(started), recordFile));
    return ExitFailed;
  }
  const int64_t ms = MillisecondsSince(started);
  bar.ClearProgress();
  if (view.ReadOutEndRed()) {
    Print(stderr, "ungültiges Ende der Auslese: \"" + view.ReadOutEndText() +
                      "\" (hexadezimal, höchstens 32 Bit)");
    return ExitUsage;
  }

  bool succeeded = operations.Succeeded();
  std::string finalText = bar.Text();
  std::string note;
  if (identify && succeeded) {
    note = IdentificationFault(operations.Answers());
    succeeded = note.empty();
  }
  if (target) {
    note = succeeded ? target->Commit() : target->KeepPart(operations.ReadOutBytes());
    if (succeeded && !note.empty()) succeeded = false;
  }

  std::FILE* out = succeeded ? stdout : stderr;
  if (!common.quiet) {
    for (const std::string& line : view.Answers()) Print(out, line);
    // A chip taken from an answer that is not whole may be the wrong one.
    if (succeeded && !view.ChipLine().empty()) Print(out, view.ChipLine());
  }
  // With -q a failed identification tells only which answer was wrong.
  if (!common.quiet || !identify || note.empty()) Print(out, finalText);
  if (!note.empty()) Print(stderr, note);
  std::fflush(stdout);
  if (common.stats) {
    std::fprintf(stderr, "gesendet: %llu Bytes, empfangen: %llu Bytes, Dauer: %lld ms\n",
                 static_cast<unsigned long long>(wire.Sent()),
                 static_cast<unsigned long long>(wire.Received()), static_cast<long long>(ms));
  }
  const int code = succeeded ? ExitOk : ExitFailed;
  const RunRecord record =
      MakeRecord(common, CommandName(flow), view, bar,
                 note.empty() ? finalText : finalText + "; " + note, code, ms, recordFile);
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
                  "nur für --mode 4: Image-Datei, deren Pages oder Sektoren gelöscht werden; "
                  "ohne Angabe die HEX-Datei der Konfiguration")
      ->type_name("");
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
                             "Flash ab FLASH in eine Binärdatei auslesen; eine vorhandene Datei "
                             "wird erst ersetzt, wenn alles gelesen ist, sonst bleibt sie und "
                             "das Gelesene steht in DATEI.teil");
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
