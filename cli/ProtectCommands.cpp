// Read protection and Go from the command line: the commands protect, unprotect and go, and the
// steps --protect and --go after program and auto. The window offers none of them.
#include "cli/ProtectCommands.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bootloader/Bootloader.h"
#include "cli/AddressOption.h"
#include "cli/Addresses.h"
#include "cli/Commands.h"
#include "operations/Operations.h"
#include "platform/HexText.h"
#include "settings/Settings.h"

namespace morvane::cli {
namespace {

void AppendNote(std::string& note, const std::string& text) {
  if (text.empty()) return;
  note += note.empty() ? text : "; " + text;
}

// After Readout Protect and Readout Unprotect the chip restarts by itself; its bootloader is back
// after a moment. Up to four synchronisations, about 1.7 s in all when none answers.
bool Resynchronise(TComPort& port) {
  for (int attempt = 0; attempt < 4; ++attempt)
    if (SyncBootloader(port)) return true;
  return false;
}

// Readout Protect, the chip's own restart, and the proof: the bootloader refuses Read Memory.
StepResult ProtectChip(TComPort& port, bool quiet) {
  if (!quiet) Print(stderr, "setze den Ausleseschutz..");
  if (!ReadoutProtect(port)) {
    const std::string reason = LinkMessage;
    // A chip that is protected already refuses the command; it is where it should be.
    if (reason.rfind("NAK auf", 0) == 0 &&
        ProbeReadAccess(port, IniRec.Flash) == TReadAccess::Refused)
      return {true, "geschützt: der Ausleseschutz war schon gesetzt, Read Memory wird abgelehnt"};
    return {false, "Ausleseschutz nicht gesetzt: " + reason};
  }
  if (!Resynchronise(port))
    return {false,
            "Ausleseschutz gesetzt, aber der Bootlader meldet sich nach dem Neustart nicht "
            "mehr (" +
                LinkMessage + "); nicht bestätigt"};
  switch (ProbeReadAccess(port, IniRec.Flash)) {
    case TReadAccess::Refused:
      return {true, "geschützt: Ausleseschutz gesetzt, Read Memory wird abgelehnt"};
    case TReadAccess::Allowed:
      return {false,
              "Ausleseschutz nicht bestätigt: der Chip nimmt Read Memory nach dem Neustart noch an "
              "(bei manchen Chips wirkt er erst nach Aus- und Einschalten)"};
    case TReadAccess::NoAnswer:
      break;
  }
  return {false, "Ausleseschutz nicht bestätigt: keine Antwort auf Read Memory"};
}

// Readout Unprotect: the chip erases its whole flash before it acknowledges, within the limit
// sized to FLENG; then its restart and the proof that Read Memory is taken again.
StepResult UnprotectChip(TComPort& port, bool quiet) {
  const uint32_t limitMs = 3000 + WholeFlashEraseLimitMs(IniRec.FLeng);
  if (!quiet)
    Print(stderr, "hebe den Ausleseschutz auf, der Chip löscht dabei den ganzen Flash (bis zu " +
                      std::to_string((limitMs + 999) / 1000) + " s)..");
  if (!ReadoutUnprotectWithin(port, limitMs))
    return {false,
            "Ausleseschutz nicht aufgehoben: Readout Unprotect abgelehnt oder nicht bestätigt"};
  if (!Resynchronise(port))
    return {false,
            "Ausleseschutz aufgehoben, aber der Bootlader meldet sich nach dem Neustart "
            "nicht mehr (" +
                LinkMessage + "); nicht bestätigt"};
  switch (ProbeReadAccess(port, IniRec.Flash)) {
    case TReadAccess::Allowed:
      return {true, "ungeschützt: Ausleseschutz aufgehoben, der ganze Flash ist gelöscht"};
    case TReadAccess::Refused:
      return {false, "Ausleseschutz noch aktiv: Read Memory wird nach dem Neustart abgelehnt"};
    case TReadAccess::NoAnswer:
      break;
  }
  return {false, "Ausleseschutz nicht bestätigt aufgehoben: keine Antwort auf Read Memory"};
}

StepResult GoTo(TComPort& port, uint32_t address) {
  if (!Go(port, address)) return {false, "Applikation nicht gestartet: " + LinkMessage};
  return {true, "Applikation mit Go ab $" + HexFixed(address, 8) + " gestartet"};
}

}  // namespace

// STM32 SRAM starts here on every line (the memory maps of the reference manuals); the settings
// and the catalogue do not say where it ends, so the chip refuses what lies beyond.
constexpr uint32_t kRamStart = 0x20000000;

std::string GoTarget::Check(const std::string& option) {
  address_ = IniRec.Flash;
  if (given_.empty() || given_.front().empty()) return {};
  const FlashAddress at =
      GoTargetAddress(option, given_.front(), {IniRec.Flash, IniRec.FLeng}, kRamStart);
  if (at.address) address_ = *at.address;
  return at.fault;
}

// ---- the steps after program and auto ----

void FinishingSteps::AddOptions(CLI::App& app, CLI::App& sub, bool withProtect) {
  CLI::Option* go =
      sub.add_option("--go", go_.Given(),
                     "nach Erfolg die Applikation mit dem Go-Befehl des Bootladers starten, ohne "
                     "Reset über DTR/RTS (für Boards ohne Reset-Leitung); ADRESSE ist der Anfang "
                     "ihrer Vektortabelle im Flash oder RAM, ohne Angabe FLASH. Das nächste Wort "
                     "gilt nur als ADRESSE, wenn es eine Adresse ist")
          ->expected(0, 1)
          ->allow_extra_args(false)
          ->type_name("[ADRESSE]")
          ->check(AddressCheck({}, true))
          ->group("Optionen");
  if (CLI::Option* start = app.get_option_no_throw("--start")) go->excludes(start);
  goOption_ = go;
  if (!withProtect) return;
  sub.add_flag("--protect", protect_,
               "nach verifiziertem Lauf den Ausleseschutz setzen (wie protect); nie nach einem "
               "Fehler. Danach liest niemand den Flash mehr aus, auch verify und read nicht; "
               "aufheben nur mit unprotect, das den ganzen Flash löscht")
      ->excludes(go)
      ->group("Optionen");
}

bool FinishingSteps::GoAsked() const {
  return goOption_ != nullptr && goOption_->count() > 0;
}

bool FinishingSteps::Armed() const {
  return protect_ || GoAsked();
}

std::string FinishingSteps::CheckAddress() {
  return GoAsked() ? go_.Check("--go") : std::string();
}

void FinishingSteps::HoldStart() {
  if (!Armed()) return;
  startAfter_ = IniRec.ApStart == 1 && !GoAsked();
  IniRec.ApStart = 0;
}

bool FinishingSteps::Run(TComPort& port, bool runSucceeded, std::string& finalText,
                         std::string& note, bool quiet) {
  if (!Armed()) return runSucceeded;
  if (!runSucceeded) {
    AppendNote(note, protect_ ? "Ausleseschutz nicht gesetzt, weil der Lauf fehlschlug"
                              : "Applikation nicht gestartet, weil der Lauf fehlschlug");
    return false;
  }
  if (protect_) {
    const StepResult r = ProtectChip(port, quiet);
    if (!r.ok) {
      AppendNote(note, r.text);
      failedStep_ = "protect";
      return false;
    }
    protection_ = "geschützt";
    finalText += "; " + r.text;
  }
  if (GoAsked()) {
    const StepResult r = GoTo(port, go_.Address());
    if (!r.ok) {
      AppendNote(note, r.text);
      failedStep_ = "go";
      return false;
    }
    finalText += "; " + r.text;
    return true;
  }
  StartApplication(port, startAfter_);
  return true;
}

void AddReadProtectionNote(TComPort& port, const std::string& failureText, std::string& note) {
  // Under read protection the bootloader refuses Read Memory, Write Memory and the erase commands
  // themselves; a verify tells only where its read failed.
  const bool refused = failureText.find("NAK auf ") != std::string::npos ||
                       failureText.find("Fehler bei $") != std::string::npos;
  if (!refused || !port.Opened() || !SyncBootloader(port)) return;
  const bool readProtected = ProbeReadAccess(port, IniRec.Flash) == TReadAccess::Refused;
  StartApplication(port, IniRec.ApStart == 1);
  if (readProtected)
    AppendNote(note,
               "Ausleseschutz aktiv? Der Chip lehnt Read Memory ab; aufheben mit  morvane-cli "
               "unprotect --yes  (löscht den ganzen Flash)");
}

// ---- the commands ----

void SetupProtectCommand(CLI::App& app, CommandContext& context) {
  CLI::App* sub = AddCommand(
      app, "protect",
      "Ausleseschutz setzen (Readout Protect): der Chip startet dabei neu, danach wird bestätigt, "
      "dass er Read Memory ablehnt. Danach liest niemand den Flash über den Bootlader aus, auch "
      "verify, read und blank nicht; aufheben nur mit unprotect, das den ganzen Flash löscht");
  sub->callback([&context] {
    context.run = [&context] {
      return RunChipStep(context.common, {"protect", ProtectChip, true, "geschützt", {}});
    };
  });
}

void SetupUnprotectCommand(CLI::App& app, CommandContext& context) {
  auto yes = std::make_shared<bool>(false);
  CLI::App* sub = AddCommand(app, "unprotect",
                             "Ausleseschutz aufheben (Readout Unprotect): der Chip löscht dabei "
                             "den GANZEN Flash; nur mit --yes");
  sub->add_flag("-y,--yes", *yes, "ja, den ganzen Flash löschen")->group("Optionen");
  sub->callback([&context, yes] {
    // Refused before the port is opened: without the confirmation not a byte goes out.
    if (!*yes)
      throw CLI::ValidationError("unprotect",
                                 "löscht den ganzen Flash; mit --yes (oder -y) bestätigen");
    context.run = [&context] {
      return RunChipStep(context.common, {"unprotect", UnprotectChip, true, "ungeschützt", {}});
    };
  });
}

void SetupGoCommand(CLI::App& app, CommandContext& context) {
  auto target = std::make_shared<GoTarget>();
  CLI::App* sub = AddCommand(app, "go",
                             "die Applikation aus dem Bootlader starten (Go), ohne Reset über "
                             "DTR/RTS; danach antwortet der Bootlader nicht mehr. Schließt "
                             "--start aus");
  sub->add_option("ADRESSE", target->Given(),
                  "Anfang der Vektortabelle der Applikation im Flash oder RAM; ohne Angabe FLASH")
      ->expected(0, 1)
      ->type_name("")
      ->check(AddressCheck());
  if (CLI::Option* start = app.get_option_no_throw("--start")) sub->excludes(start);
  sub->callback([&context, target] {
    context.run = [&context, target] {
      const auto go = [target](TComPort& port, bool) {
        StepResult result = GoTo(port, target->Address());
        if (!result.ok) {
          std::string note;
          AddReadProtectionNote(port, result.text, note);
          if (!note.empty()) result.text += "; " + note;
        }
        return result;
      };
      // FLASH is known only once the settings are read, or the chip is detected.
      const auto check = [target] { return target->Check("go"); };
      return RunChipStep(context.common, {"go", go, false, {}, check});
    };
  });
}

}  // namespace morvane::cli
