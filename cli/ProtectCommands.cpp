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
#include "operations/ReadProtection.h"
#include "platform/HexText.h"
#include "platform/StopRequest.h"
#include "settings/Settings.h"

namespace morvane::cli {
namespace {

void AppendNote(std::string& note, const std::string& text) {
  if (text.empty()) return;
  note += note.empty() ? text : "; " + text;
}

// What was irregular in the replies of Readout Protect or Unprotect (command names as the
// protocol routines spell them); empty when the command and its work were acknowledged. A reply
// that a stop did not let come is no fault of the chip's.
std::string ReplyFault(const TProtectionChange& c, const std::string& command) {
  const TRestartExchange& r = c.replies;
  if (c.stopped && r.done == TRestartReply::None &&
      (r.command == TRestartReply::None || r.command == TRestartReply::Ack))
    return {};
  switch (r.command) {
    case TRestartReply::Nack:
      return "NAK auf " + command + "-Kommando";
    case TRestartReply::Other:
      return "unerwartete Antwort " + HexFixed(r.commandByte, 2) + " auf " + command + "-Kommando";
    case TRestartReply::None:
      if (r.done == TRestartReply::None) return "keine Antwort auf " + command + "-Kommando";
      break;
    case TRestartReply::Ack:
    case TRestartReply::Listening:
      break;
  }
  switch (r.done) {
    case TRestartReply::Nack:
      return "NAK nach " + command;
    case TRestartReply::Other:
      return "unerwartete Antwort " + HexFixed(r.doneByte, 2) + " nach " + command;
    case TRestartReply::None:
      return "keine Antwort nach " + command;
    case TRestartReply::Ack:
    case TRestartReply::Listening:
      break;
  }
  return {};
}

// The record's word for what the chip answered.
std::string ProtectionWord(TProtection state) {
  switch (state) {
    case TProtection::Protected:
      return "geschützt";
    case TProtection::Unprotected:
      return "ungeschützt";
    case TProtection::Unknown:
      break;
  }
  return {};
}

// Why the chip could not be asked after the command: no bootloader, or no answer to Read Memory.
std::string Unasked(const TProtectionChange& c, const std::string& command) {
  if (!c.listening) {
    std::string link = LinkMessage;
    link.erase(0, link.find_first_not_of(' '));
    return "der Bootlader meldet sich nach " + command + " nicht mehr (" + link + ")";
  }
  return "keine Antwort auf Read Memory";
}

// Readout Protect, the chip's own restart, and its answer to Read Memory afterwards, which alone
// decides: refused means protected, whatever the replies were.
StepResult ProtectChip(TComPort& port, bool quiet) {
  if (!quiet) Print(stderr, "setze den Ausleseschutz..");
  const TProtectionChange c = SetReadProtection(port);
  const std::string word = ProtectionWord(c.state);
  if (!c.sent) return {false, "Ausleseschutz nicht gesetzt: Readout Protect nicht gesendet", word};
  const std::string fault = ReplyFault(c, "ReadoutProtect");
  const std::string remark = fault.empty() ? "" : " (" + fault + ")";
  switch (c.state) {
    case TProtection::Protected:
      // A chip that is protected already refuses the command; it is where it should be.
      if (c.replies.command == TRestartReply::Nack)
        return {true, "geschützt: der Ausleseschutz war schon gesetzt, Read Memory wird abgelehnt",
                word};
      return {true, "geschützt: Ausleseschutz gesetzt, Read Memory wird abgelehnt" + remark, word};
    case TProtection::Unprotected:
      if (fault.empty())
        return {false,
                "Ausleseschutz nicht bestätigt: der Chip nimmt Read Memory nach dem Neustart noch "
                "an (bei manchen Chips wirkt er erst nach Aus- und Einschalten)",
                word};
      return {false, "Ausleseschutz nicht gesetzt: " + fault + "; der Chip nimmt Read Memory an",
              word};
    case TProtection::Unknown:
      break;
  }
  return {false, "Ausleseschutz nicht bestätigt: " + Unasked(c, "Readout Protect") + remark, word};
}

// Readout Unprotect: the chip erases its whole flash before it acknowledges, within the limit
// sized to FLENG; then its restart and its answer to Read Memory, which alone decides.
StepResult UnprotectChip(TComPort& port, bool quiet) {
  const uint32_t limitMs = 3000 + WholeFlashEraseLimitMs(IniRec.FLeng);
  if (!quiet)
    Print(stderr, "hebe den Ausleseschutz auf, der Chip löscht dabei den ganzen Flash (bis zu " +
                      std::to_string((limitMs + 999) / 1000) + " s)..");
  const TProtectionChange c = LiftReadProtection(port, limitMs);
  const std::string word = ProtectionWord(c.state);
  if (!c.sent)
    return {false, "Ausleseschutz nicht aufgehoben: Readout Unprotect nicht gesendet", word};
  const std::string fault = ReplyFault(c, "ReadoutUnprotect");
  const std::string remark = fault.empty() ? "" : " (" + fault + ")";
  // A refusal erases nothing (AN3155: an erase that fails is answered with NACK).
  const bool refused =
      c.replies.command == TRestartReply::Nack || c.replies.done == TRestartReply::Nack;
  switch (c.state) {
    case TProtection::Unprotected:
      if (refused) return {true, "ungeschützt: der Chip nimmt Read Memory an" + remark, word};
      return {true, "ungeschützt: Ausleseschutz aufgehoben, der ganze Flash ist gelöscht" + remark,
              word};
    case TProtection::Protected:
      if (fault.empty())
        return {false, "Ausleseschutz noch aktiv: Read Memory wird nach dem Neustart abgelehnt",
                word};
      return {false, "Ausleseschutz nicht aufgehoben: " + fault + "; Read Memory wird abgelehnt",
              word};
    case TProtection::Unknown:
      break;
  }
  return {false,
          "Ausleseschutz nicht bestätigt aufgehoben: " + Unasked(c, "Readout Unprotect") + remark,
          word};
}

StepResult GoTo(TComPort& port, uint32_t address) {
  std::string reason;
  if (!StartWithGo(port, address, reason))
    return {false, "Applikation nicht gestartet: " + reason, {}};
  return {true, "Applikation mit Go ab $" + HexFixed(address, 8) + " gestartet", {}};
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
    protection_ = r.protection;
    if (!r.ok) {
      AppendNote(note, r.text);
      return false;
    }
    finalText += "; " + r.text;
  }
  if (GoAsked()) {
    const StepResult r = GoTo(port, go_.Address());
    if (!r.ok) {
      AppendNote(note, r.text);
      return false;
    }
    finalText += "; " + r.text;
    return true;
  }
  // A stop during the protection leaves the chip where it is.
  StartApplication(port, startAfter_ && !StopRequested());
  return true;
}

void AddReadProtectionNote(TComPort& port, const std::string& failureText, std::string& note) {
  // Under read protection the bootloader refuses Read Memory, Write Memory and the erase commands
  // themselves; a verify tells only where its read failed.
  const bool refused = failureText.find("NAK auf ") != std::string::npos ||
                       failureText.find("Fehler bei $") != std::string::npos;
  if (refused && RefusesForReadProtection(port))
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
      return RunChipStep(context.common, {"protect", ProtectChip, true, {}});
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
      return RunChipStep(context.common, {"unprotect", UnprotectChip, true, {}});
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
      return RunChipStep(context.common, {"go", go, false, check});
    };
  });
}

}  // namespace morvane::cli
