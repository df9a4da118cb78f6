#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bootloader/Bootloader.h"
#include "image/FlashImage.h"
#include "operations/OperationSteps.h"
#include "operations/Operations.h"
#include "operations/ReadProtection.h"
#include "platform/Beep.h"
#include "platform/HexText.h"
#include "platform/Tick.h"
#include "settings/Settings.h"

namespace morvane {
namespace {

// Every byte of the Get answer counts, the acknowledge, count and version included; the last 0x43
// or 0x44 decides.
EraseCommand ChooseEraseCommand(const std::string& getAnswer) {
  EraseCommand chosen = EraseCommand::None;
  for (char c : getAnswer) {
    const auto b = static_cast<uint8_t>(c);
    if (b == 0x43) chosen = EraseCommand::Erase;
    if (b == 0x44) chosen = EraseCommand::ExtendedErase;
  }
  return chosen;
}

// After an unprotect command the chip restarts itself.
bool Resynchronise(TComPort& port, std::string& result) {
  if (ResynchroniseAfterRestart(port)) return true;
  result = "keine Verbindung zum Chip";
  return false;
}

// Modes 0 to 3 where the front end gave the layout: the whole flash, or in modes 2 and 3 with
// Extended Erase every unit by its number in one command; a refused whole-flash erase is
// followed by an erase of every unit, a refused erase of several units by one per command.
bool EraseWithFallbacks(TComPort& port, EraseCommand command, int mode,
                        const std::vector<TEraseUnit>& layout, std::string& result,
                        TStatusBar& statusBar, TEraseFallback* fallback) {
  const uint32_t startMs = GetTickMs();
  const bool extended = command == EraseCommand::ExtendedErase;
  TEraseFallback taken = TEraseFallback::None;
  if (mode == 0 || mode == 1 || !extended) {
    const TEraseReply reply = EraseWholeReply(port, extended, WholeFlashEraseLimitMs(IniRec.FLeng));
    if (reply == TEraseReply::Erased) {
      result = "OK, Chip ist gelöscht, " + LinkMessage;
      return true;
    }
    if (reply == TEraseReply::Failed) {
      result = LinkMessage;
      return false;
    }
    taken = TEraseFallback::Units;
  }
  std::vector<uint32_t> all(layout.size());
  for (uint32_t i = 0; i < all.size(); ++i) all[i] = i;
  bool single = false;
  std::string failure;
  const bool erased = EraseUnitsFallingBack(port, command, layout, all, single, failure, statusBar);
  const bool whole = taken == TEraseFallback::Units;
  if (single) taken = TEraseFallback::Single;
  if (fallback) *fallback = taken;
  const std::string note = EraseRefusalNote(whole, single, erased);
  if (!erased) {
    result = failure + (note.empty() ? "" : "; " + note);
    return false;
  }
  result = "OK, Chip ist gelöscht, " + EraseUnitList(layout, all) + " in " +
           std::to_string(GetTickMs() - startMs) + " ms" + (note.empty() ? "" : "; " + note);
  return true;
}

// Readout Unprotect with its second acknowledge within limitMs, then Write Unprotect, each
// followed by the chip's restart.
bool Unprotect(TComPort& port, uint32_t limitMs, std::string& result, TStatusBar& statusBar) {
  statusBar.SetText("Disable ReadProtect");
  statusBar.Repaint();
  if (!ReadoutUnprotectWithin(port, limitMs)) {
    result = "Fehler beim Readout Unprotect";
    return false;
  }
  if (!Resynchronise(port, result)) return false;
  statusBar.SetText("Disable WriteProtect");
  statusBar.Repaint();
  if (!WriteUnprotect(port)) {
    result = LinkMessage + "Fehler beim Write Unprotect";
    return false;
  }
  return Resynchronise(port, result);
}

}  // namespace

bool RunEraseChip(TComPort& port, int mode, int pageCount, std::string& result,
                  TStatusBar& statusBar, const TEraseOptions& options, const TImageRanges* ranges,
                  TEraseFallback* fallback) {
  if (fallback) *fallback = TEraseFallback::None;
  statusBar.SetText(statusBar.Text() + " verbinde");
  statusBar.Repaint();
  if (!SyncBootloader(port)) {
    result = "keine Verbindung zum Chip";
    return false;
  }
  statusBar.SetText("Lese Commands");
  statusBar.Repaint();
  const EraseCommand command = ChooseEraseCommand(CmdGet(port));
  // Without an erase command there is nothing that could erase the chip; unprotecting it first
  // would only change the chip for nothing.
  if (command == EraseCommand::None) {
    result = "Bootlader bietet kein Löschkommando an (weder 43 noch 44), nichts gelöscht";
    return false;
  }
  if (mode == 1 || mode == 3) {
    // Readout Unprotect erases the whole flash before its second acknowledge.
    const uint32_t limitMs =
        options.sizedLimits ? 3000 + WholeFlashEraseLimitMs(IniRec.FLeng) : 3000;
    // The command line asks the chip after each restart, whatever the replies were.
    const bool unprotected = port.StrictReplies()
                                 ? LiftProtections(port, limitMs, result, statusBar)
                                 : Unprotect(port, limitMs, result, statusBar);
    if (!unprotected) return false;
  }
  statusBar.SetText("Lösche");
  statusBar.Repaint();
  if (mode == EraseModeImageOnly)
    return EraseImageUnits(port, command, options, ranges, result, statusBar, fallback);
  statusBar.Progress({TProgressPhase::Erase, 0, IniRec.FLeng, IniRec.Flash});
  const bool extended = command == EraseCommand::ExtendedErase;
  bool erased;
  if (options.sizedLimits && !options.layout.empty()) {
    erased = EraseWithFallbacks(port, command, mode, options.layout, result, statusBar, fallback);
    if (erased)
      statusBar.Progress(
          {TProgressPhase::Erase, IniRec.FLeng, IniRec.FLeng, IniRec.Flash + IniRec.FLeng});
    return erased;
  }
  if (options.sizedLimits && (!extended || mode == 0 || mode == 1)) {
    const uint32_t limit = WholeFlashEraseLimitMs(IniRec.FLeng);
    erased = extended ? ExtendedEraseWholeWithin(port, limit) : EraseMemoryWithin(port, limit);
  } else {
    erased = extended ? ExtendedErase(port, mode, pageCount, statusBar)
                      : EraseMemory(port, mode, pageCount, statusBar);
  }
  if (erased)
    statusBar.Progress(
        {TProgressPhase::Erase, IniRec.FLeng, IniRec.FLeng, IniRec.Flash + IniRec.FLeng});
  result = erased ? "OK, Chip ist gelöscht, " + LinkMessage : LinkMessage;
  return erased;
}

void EraseChip(TComPort& port, int mode, int pageCount, std::string& result,
               TStatusBar& statusBar) {
  RunEraseChip(port, mode, pageCount, result, statusBar);
}

bool RunBlankCheck(TComPort& port, TStatusBar& statusBar, std::string& result) {
  TBlockTransfer link(port);
  return RunBlankCheck(link, statusBar, result);
}

bool RunBlankCheck(TBlockTransfer& link, TStatusBar& statusBar, std::string& result) {
  TComPort& port = link.Port();
  port.Open();  // its result shows up in the synchronisation
  if (!SyncBootloader(port)) {
    result = "Bootlader reagiert nicht";
    MessageBeep(BeepKind::IconInformation);
    return false;
  }
  if (CmdGet(port).empty()) {
    result = "keine Antwort vom Bootlader";
    MessageBeep(BeepKind::IconInformation);
    return false;
  }
  statusBar.SetText("Bootlader ok.");
  ReadBase = IniRec.Flash;
  // ReadBackImage ends at 2 MiB: a longer flash is checked up to there and not called blank.
  const uint32_t n = std::min(IniRec.FLeng, ImageSize);
  ReadBackImage.fill(0xFF);
  uint32_t offset = 0;
  while (offset < n) {
    statusBar.SetText("teste $" + HexFixed(ReadBase + offset, 8));
    statusBar.Repaint();
    statusBar.Progress({TProgressPhase::BlankCheck, offset, n, ReadBase + offset});
    std::string message;
    if (link.Read(ReadBase + offset, 256, message) != TBlockTransfer::ReadResult::Read) {
      result = HexFixed(offset, 8) + " " + message;
      return false;
    }
    for (uint32_t p = offset; p < offset + 256; ++p) {
      if (ReadBackImage[p] != 0xFF) {
        result = "Chip nicht leer bei $" + HexFixed(p, 8);
        MessageBeep(BeepKind::IconInformation);
        return false;
      }
    }
    offset += 256;
  }
  // The last block may reach past FLENG; the phase still ends at the bytes it covers.
  statusBar.Progress({TProgressPhase::BlankCheck, n, n, ReadBase + n});
  if (IniRec.FLeng > ImageSize) {
    result = "leer bis $" + HexFixed(offset, 8) +
             ", Rest nicht geprüft: Flash größer als der 2-MiB-Lesepuffer";
    return false;
  }
  result = "Chip ist leer bis $" + HexFixed(offset, 8);
  return true;
}

void BlankCheck(TComPort& port, TStatusBar& statusBar, std::string& result) {
  RunBlankCheck(port, statusBar, result);
}

void TOperations::EraseAllButtonClick() {
  const int mode = view_.EraseMode();
  const int pageCount = IniRec.Pages;
  view_.RepaintButton(TOperationButton::EraseAll);
  TStatusBar& bar = view_.StatusBar();
  bar.SetText("");
  std::string result;
  TEraseFallback fallback = TEraseFallback::None;
  succeeded_ = RunEraseChip(port_, mode, pageCount, result, bar, view_.EraseOptions(),
                            ImageOnlyRanges(view_), &fallback);
  view_.EraseFallbackUsed(fallback, succeeded_);
  bar.SetText(result);
}

void TOperations::LeertestButtonClick() {
  view_.RepaintButton(TOperationButton::Leertest);
  TStatusBar& bar = view_.StatusBar();
  std::string result;
  TBlockTransfer link = ViewTransfer(port_, view_);
  succeeded_ = RunBlankCheck(link, bar, result);
  bar.SetText(result);
  StartApplication(port_, IniRec.ApStart == 1);
}

}  // namespace morvane
