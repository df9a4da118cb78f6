#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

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

namespace {

// The ranges cut at 256-byte boundaries; widened to whole words when asked, pieces that then meet
// in a block joined.
std::vector<TImageBlock> CutIntoBlocks(const TImageRanges& ranges, bool wholeWords) {
  std::vector<TImageBlock> blocks;
  for (const TImageRange& r : ranges) {
    uint64_t start = r.Start;
    while (start < r.End) {
      const uint64_t blockEnd = (start | 0xFF) + 1;
      const uint64_t end = std::min<uint64_t>(r.End, blockEnd);
      uint64_t from = start;
      uint64_t to = end;
      if (wholeWords) {
        from &= ~uint64_t{3};
        to = (to + 3) & ~uint64_t{3};
      }
      if (!blocks.empty() && blocks.back().Offset >> 8 == from >> 8 &&
          uint64_t{blocks.back().Offset} + blocks.back().Count >= from) {
        blocks.back().Count = static_cast<uint32_t>(to - blocks.back().Offset);
      } else {
        blocks.push_back({static_cast<uint32_t>(from), static_cast<uint32_t>(to - from)});
      }
      start = end;
    }
  }
  return blocks;
}

uint32_t BlockBytes(const std::vector<TImageBlock>& blocks) {
  uint32_t total = 0;
  for (const TImageBlock& b : blocks) total += b.Count;
  return total;
}

}  // namespace

std::vector<TImageBlock> ProgramBlocks(const TImageRanges& ranges) {
  return CutIntoBlocks(ranges, true);
}

std::vector<TImageBlock> VerifyBlocks(const TImageRanges& ranges) {
  return CutIntoBlocks(ranges, false);
}

bool RunProgramBlocks(TComPort& port, TStatusBar& statusBar, const std::vector<TImageBlock>& blocks,
                      std::string& result, const TProgramOptions& options, TProgramBlocks* done) {
  TProgramBlocks unused;
  TProgramBlocks& counts = done != nullptr ? *done : unused;
  counts = {};
  result = "nichts zu programmieren";
  if (blocks.empty()) return false;
  const uint32_t total = BlockBytes(blocks);
  uint32_t bytesDone = 0;
  for (const TImageBlock& b : blocks) {
    // A skipped block counts as done in the progress of the next one.
    if (SkipsBlock(options, b.Offset, b.Count)) {
      ++counts.skipped;
      bytesDone += b.Count;
      continue;
    }
    statusBar.SetText("programmiere $" + HexFixed(b.Offset, 8));
    statusBar.Repaint();
    statusBar.Progress({TProgressPhase::Program, bytesDone, total, IniRec.Flash + b.Offset});
    std::string message;
    if (!WriteMemory(port, static_cast<int32_t>(b.Offset), static_cast<int32_t>(b.Count),
                     message)) {
      statusBar.SetText("Fehler: " + message);
      result = "Fehler: " + message;
      MessageBeep(BeepKind::IconWarning);
      return false;
    }
    ++counts.written;
    bytesDone += b.Count;
  }
  const uint32_t end = blocks.back().Offset + blocks.back().Count;
  statusBar.Progress({TProgressPhase::Program, total, total, IniRec.Flash + end});
  MessageBeep(BeepKind::Ok);
  result = "..ende, programmiert bis " + HexFixed(end - 1, 8);
  return true;
}

bool RunVerifyBlocks(TComPort& port, TStatusBar& statusBar, const std::vector<TImageBlock>& blocks,
                     std::string& result) {
  result = "nichts zu verifizieren";
  if (blocks.empty()) return false;
  ReadBase = IniRec.Flash;
  const uint32_t total = BlockBytes(blocks);
  uint32_t done = 0;
  for (const TImageBlock& b : blocks) {
    statusBar.SetText("vergleiche $" + HexFixed(b.Offset, 8));
    statusBar.Repaint();
    statusBar.Progress({TProgressPhase::Verify, done, total, ReadBase + b.Offset});
    std::string message;
    if (!ReadMemory(port, ReadBase + b.Offset, static_cast<int32_t>(b.Count), message)) {
      result = "Fehler bei $" + HexFixed(b.Offset, 8);
      statusBar.SetText(result);
      return false;
    }
    for (uint32_t p = b.Offset; p < b.Offset + b.Count; ++p) {
      if (ReadBackImage[p] != FlashImage[p]) {
        result = "Fehler bei " + HexFixed(p, 8) + " ist: " + HexFixed(ReadBackImage[p], 2) +
                 " soll: " + HexFixed(FlashImage[p], 2);
        MessageBeep(BeepKind::IconWarning);
        return false;
      }
    }
    done += b.Count;
  }
  const uint32_t end = blocks.back().Offset + blocks.back().Count;
  statusBar.Progress({TProgressPhase::Verify, total, total, ReadBase + end});
  MessageBeep(BeepKind::Ok);
  result = "..ende, verifiziert bis $" + HexFixed(end - 1, 8);
  return true;
}

bool LoadImageStep(TOperationView& view) {
  TStatusBar& statusBar = view.StatusBar();
  statusBar.SetText("lese Hexdatei..");
  statusBar.Repaint();
  std::string message;
  if (view.LoadImage(IniRec.Hex, message)) return true;
  statusBar.SetText(message);
  return false;
}

const TImageRanges* ImageOnlyRanges(const TOperationView& view) {
  return view.EraseMode() == EraseModeImageOnly ? view.ImageRanges() : nullptr;
}

bool RunProgramStep(TComPort& port, TOperationView& view, std::string& result) {
  const TProgramOptions options = view.ProgramOptions();
  TProgramBlocks blocks;
  const TImageRanges* ranges = ImageOnlyRanges(view);
  const bool programmed = ranges != nullptr
                              ? RunProgramBlocks(port, view.StatusBar(), ProgramBlocks(*ranges),
                                                 result, options, &blocks)
                              : RunProgramImage(port, view.StatusBar(), result, options, &blocks);
  view.BlocksProgrammed(blocks);
  return programmed;
}

bool RunVerifyStep(TComPort& port, TOperationView& view, std::string& result) {
  if (const TImageRanges* ranges = ImageOnlyRanges(view))
    return RunVerifyBlocks(port, view.StatusBar(), VerifyBlocks(*ranges), result);
  return RunVerifyImage(port, view.StatusBar(), result);
}

void TOperations::ProgStartButtonClick() {
  succeeded_ = false;
  view_.RepaintButton(TOperationButton::ProgStart);
  TStatusBar& bar = view_.StatusBar();
  if (!LoadImageStep(view_)) return;
  bar.SetText("verbinde..");
  bar.Repaint();
  if (!SyncBootloader(port_)) {
    bar.SetText("keine Verbindung.");
    return;
  }
  bar.SetText("programmiere..");
  bar.Repaint();
  std::string result;
  succeeded_ = RunProgramStep(port_, view_, result);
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
  if (!LoadImageStep(view_)) return;
  bar.SetText("verbinde..");
  if (!SyncBootloader(port_)) {
    bar.SetText("keine Verbindung.");
    return;
  }
  std::string result;
  succeeded_ = RunVerifyStep(port_, view_, result);
  bar.SetText(result);
  StartApplication(port_, IniRec.ApStart == 1);
}

}  // namespace morvane
