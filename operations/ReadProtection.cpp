#include "operations/ReadProtection.h"

#include <string>

#include "bootloader/Bootloader.h"
#include "bootloader/CommandFraming.h"
#include "platform/StopRequest.h"
#include "settings/Settings.h"

namespace morvane {
namespace {

// Synchronises (unless the chip refused the command and so did not restart) and asks; a question
// left unanswered is asked once more after a new synchronisation.
void AskAfterwards(TComPort& port, bool restarts, TProtectionChange& change) {
  change.state = TProtection::Unknown;
  change.listening = !restarts || ResynchroniseAfterRestart(port);
  if (change.listening) change.state = AskReadProtection(port);
  if (change.listening && change.state == TProtection::Unknown && SyncBootloader(port))
    change.state = AskReadProtection(port);
}

// AN3155, Readout Protect and Readout Unprotect: the command is acknowledged, the work done, a
// second acknowledge sent and the chip reset to load the new option bytes. What the replies say
// is not taken for what happened: a lost or garbled one, or a stop, leaves the change unknown,
// so the chip is always asked afterwards.
TProtectionChange ChangeReadProtection(TComPort& port, uint8_t code, uint32_t doneMs) {
  TProtectionChange change;
  if (StopRequested()) return change;
  change.sent = true;
  change.replies = RestartingCommand(port, code, 1000, doneMs);
  const bool restarts = change.replies.command != TRestartReply::Nack;
  if (!StopRequested()) AskAfterwards(port, restarts, change);
  if (!StopRequested()) return change;
  change.stopped = true;
  // A stop only cuts waits short, so an answer that came is still the chip's; without one the
  // chip is asked once more, within a short, bounded grace.
  if (change.state != TProtection::Unknown) return change;
  const StopGrace grace(StopGraceMs);
  AskAfterwards(port, true, change);
  return change;
}

}  // namespace

TProtectionChange SetReadProtection(TComPort& port) {
  return ChangeReadProtection(port, CmdCodeReadoutProtect, 5000);
}

TProtectionChange LiftReadProtection(TComPort& port, uint32_t eraseMs) {
  return ChangeReadProtection(port, CmdCodeReadoutUnprotect, eraseMs);
}

bool LiftProtections(TComPort& port, uint32_t eraseMs, std::string& result, TStatusBar& statusBar) {
  statusBar.SetText("Disable ReadProtect");
  statusBar.Repaint();
  const TProtectionChange read = LiftReadProtection(port, eraseMs);
  if (read.state != TProtection::Unprotected) {
    result = !read.listening                        ? "keine Verbindung zum Chip"
             : read.state == TProtection::Protected ? "Fehler beim Readout Unprotect: der Chip "
                                                      "lehnt Read Memory weiter ab"
                                                    : "Fehler beim Readout Unprotect: keine "
                                                      "Antwort auf Read Memory";
    return false;
  }
  statusBar.SetText("Disable WriteProtect");
  statusBar.Repaint();
  // AN3155, Write Unprotect: acknowledge, the work, a second acknowledge, a reset.
  const TRestartExchange write = RestartingCommand(port, CmdCodeWriteUnprotect, 5000, 1000);
  if (write.command == TRestartReply::Nack) {
    result = "NAK auf Write Unprotect, Fehler beim Write Unprotect";
    return false;
  }
  if (ResynchroniseAfterRestart(port)) return true;
  result = "keine Verbindung zum Chip";
  return false;
}

TProtection AskReadProtection(TComPort& port) {
  switch (ProbeReadAccess(port, IniRec.Flash)) {
    case TReadAccess::Refused:
      return TProtection::Protected;
    case TReadAccess::Allowed:
      return TProtection::Unprotected;
    case TReadAccess::NoAnswer:
      break;
  }
  return TProtection::Unknown;
}

bool RefusesForReadProtection(TComPort& port) {
  if (!port.Opened() || !SyncBootloader(port)) return false;
  const bool refuses = AskReadProtection(port) == TProtection::Protected;
  StartApplication(port, IniRec.ApStart == 1);
  return refuses;
}

bool StartWithGo(TComPort& port, uint32_t address, std::string& reason) {
  if (Go(port, address)) return true;
  reason = LinkMessage;
  return false;
}

}  // namespace morvane
