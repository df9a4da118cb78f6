#include <algorithm>
#include <cstdint>
#include <string>

#include "bootloader/Bootloader.h"
#include "image/FlashImage.h"
#include "operations/OperationSteps.h"
#include "operations/Operations.h"
#include "platform/Beep.h"
#include "platform/HexText.h"
#include "settings/Settings.h"

namespace morvane {

uint32_t UsedImageEnd() {
  uint32_t end = ImageSize;
  while (end > 0 && FlashImage[end - 1] == 0xFF) --end;
  return (end + 3u) & ~3u;
}

bool RunProgramImage(TComPort& port, TStatusBar& statusBar, std::string& result,
                     const TProgramOptions& options, TProgramBlocks* blocks) {
  TProgramBlocks unused;
  TProgramBlocks& done = blocks != nullptr ? *blocks : unused;
  done = {};
  result = "nichts zu programmieren";
  const uint32_t end = UsedImageEnd();
  if (end == 0) return false;
  uint32_t offset = 0;
  while (offset < end) {
    const uint32_t count = std::min<uint32_t>(256, end - offset);
    // A skipped block counts as done in the progress of the next one.
    if (SkipsBlock(options, offset, count)) {
      ++done.skipped;
      offset += count;
      continue;
    }
    statusBar.SetText("programmiere $" + HexFixed(offset, 8));
    statusBar.Repaint();
    statusBar.Progress({TProgressPhase::Program, offset, end, IniRec.Flash + offset});
    std::string message;
    if (!WriteMemory(port, static_cast<int32_t>(offset), static_cast<int32_t>(count), message)) {
      statusBar.SetText("Fehler: " + message);
      result = "Fehler: " + message;
      MessageBeep(BeepKind::IconWarning);
      return false;
    }
    ++done.written;
    offset += count;
  }
  statusBar.Progress({TProgressPhase::Program, end, end, IniRec.Flash + end});
  MessageBeep(BeepKind::Ok);
  result = "..ende, programmiert bis " + HexFixed(offset - 1, 8);
  return true;
}

void ProgramImage(TComPort& port, TStatusBar& statusBar, std::string& result) {
  RunProgramImage(port, statusBar, result);
}

bool RunVerifyImage(TComPort& port, TStatusBar& statusBar, std::string& result) {
  result = "nichts zu verifizieren";
  const uint32_t end = UsedImageEnd();
  if (end == 0) return false;
  ReadBase = IniRec.Flash;
  uint32_t offset = 0;
  while (offset < end) {
    const uint32_t count = std::min<uint32_t>(256, end - offset);
    statusBar.SetText("vergleiche $" + HexFixed(offset, 8));
    statusBar.Repaint();
    statusBar.Progress({TProgressPhase::Verify, offset, end, ReadBase + offset});
    std::string message;
    if (!ReadMemory(port, ReadBase + offset, static_cast<int32_t>(count), message)) {
      result = "Fehler bei $" + HexFixed(offset, 8);
      statusBar.SetText(result);
      return false;
    }
    for (uint32_t p = offset; p < offset + count; ++p) {
      if (ReadBackImage[p] != FlashImage[p]) {
        result = "Fehler bei " + HexFixed(p, 8) + " ist: " + HexFixed(ReadBackImage[p], 2) +
                 " soll: " + HexFixed(FlashImage[p], 2);
        MessageBeep(BeepKind::IconWarning);
        return false;
      }
    }
    offset += count;
  }
  statusBar.Progress({TProgressPhase::Verify, end, end, ReadBase + end});
  MessageBeep(BeepKind::Ok);
  result = "..ende, verifiziert bis $" + HexFixed(offset - 1, 8);
  return true;
}

void VerifyImage(TComPort& port, TStatusBar& statusBar, std::string& result) {
  RunVerifyImage(port, statusBar, result);
}

bool LoadImageStep(TStatusBar& statusBar) {
  statusBar.SetText("lese Hexdatei..");
  statusBar.Repaint();
  std::string message;
  if (LoadImageFile(IniRec.Hex, message)) return true;
  statusBar.SetText(message);
  return false;
}

void TOperations::ProgStartButtonClick() {
  succeeded_ = false;
  view_.RepaintButton(TOperationButton::ProgStart);
  TStatusBar& bar = view_.StatusBar();
  if (!LoadImageStep(bar)) return;
  bar.SetText("verbinde..");
  bar.Repaint();
  if (!SyncBootloader(port_)) {
    bar.SetText("keine Verbindung.");
    return;
  }
  bar.SetText("programmiere..");
  bar.Repaint();
  std::string result;
  TProgramBlocks blocks;
  succeeded_ = RunProgramImage(port_, bar, result, view_.ProgramOptions(), &blocks);
  view_.BlocksProgrammed(blocks);
  bar.SetText(result);
  bar.Repaint();
  StartApplication(port_, IniRec.ApStart == 1);
}

// As programming, but without the "programmiere.." step and without the repaints after
// "verbinde.." and after the result.
void TOperations::VerifyButtonClick() {
  succeeded_ = false;
  view_.RepaintButton(TOperationButton::Verify);
  TStatusBar& bar = view_.StatusBar();
  if (!LoadImageStep(bar)) return;
  bar.SetText("verbinde..");
  if (!SyncBootloader(port_)) {
    bar.SetText("keine Verbindung.");
    return;
  }
  std::string result;
  succeeded_ = RunVerifyImage(port_, bar, result);
  bar.SetText(result);
  StartApplication(port_, IniRec.ApStart == 1);
}

}  // namespace morvane
