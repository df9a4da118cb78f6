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

TImageRanges UsedImageRange() {
  const uint32_t end = UsedImageEnd();
  return end == 0 ? TImageRanges{} : TImageRanges{{0, end}};
}

TBlockTransfer ViewTransfer(TComPort& port, TOperationView& view) {
  return TBlockTransfer(port, view.RetryOptions(), [&view] { view.BlockRepeated(); });
}

std::vector<TImageBlock> GranuleBlocks(const TImageRanges& ranges, uint32_t granule) {
  const uint64_t mask = granule > 1 ? uint64_t{granule} - 1 : 0;
  std::vector<TImageBlock> blocks;
  for (const TImageRange& r : ranges) {
    uint64_t start = r.Start;
    while (start < r.End) {
      const uint64_t blockEnd = (start | 0xFF) + 1;
      const uint64_t end = std::min<uint64_t>(r.End, blockEnd);
      // A granule divides the 256-byte block, so the widened piece stays inside it.
      const uint64_t from = start & ~mask;
      const uint64_t to = (end + mask) & ~mask;
      if (!blocks.empty() && blocks.back().Offset >> 8 == from >> 8 &&
          uint64_t{blocks.back().Offset} + blocks.back().Count >= from) {
        const uint64_t joined = std::max<uint64_t>(blocks.back().Offset + blocks.back().Count, to);
        blocks.back().Count = static_cast<uint32_t>(joined - blocks.back().Offset);
      } else {
        blocks.push_back({static_cast<uint32_t>(from), static_cast<uint32_t>(to - from)});
      }
      start = end;
    }
  }
  return blocks;
}

std::vector<TImageBlock> ProgramBlocks(const TImageRanges& ranges) {
  return GranuleBlocks(ranges, 4);
}

std::vector<TImageBlock> VerifyBlocks(const TImageRanges& ranges) {
  return GranuleBlocks(ranges, 1);
}

namespace {

// The bytes of ranges inside each block; both in increasing order.
std::vector<uint32_t> CountedBytes(const std::vector<TImageBlock>& blocks,
                                   const TImageRanges& ranges) {
  std::vector<uint32_t> counted;
  counted.reserve(blocks.size());
  size_t r = 0;
  for (const TImageBlock& b : blocks) {
    const uint64_t end = uint64_t{b.Offset} + b.Count;
    while (r < ranges.size() && ranges[r].End <= b.Offset) ++r;
    uint64_t n = 0;
    for (size_t k = r; k < ranges.size() && ranges[k].Start < end; ++k)
      n += std::min<uint64_t>(ranges[k].End, end) - std::max<uint64_t>(ranges[k].Start, b.Offset);
    counted.push_back(static_cast<uint32_t>(n));
  }
  return counted;
}

TImageRanges AsRanges(const std::vector<TImageBlock>& blocks) {
  TImageRanges ranges;
  ranges.reserve(blocks.size());
  for (const TImageBlock& b : blocks) ranges.push_back({b.Offset, b.Offset + b.Count});
  return ranges;
}

// The first byte of the block that ReadBackImage holds otherwise than FlashImage; none: the end.
uint32_t FirstDifference(const TImageBlock& b) {
  uint32_t p = b.Offset;
  while (p < b.Offset + b.Count && ReadBackImage[p] == FlashImage[p]) ++p;
  return p;
}

}  // namespace

bool ProgramBlockList(TBlockTransfer& link, TStatusBar& statusBar,
                      const std::vector<TImageBlock>& blocks, const TImageRanges& counted,
                      std::string& result, const TProgramOptions& options, TProgramBlocks& done) {
  done = {};
  result = "nichts zu programmieren";
  if (blocks.empty()) return false;
  const std::vector<uint32_t> bytes = CountedBytes(blocks, counted);
  uint32_t total = 0;
  for (uint32_t n : bytes) total += n;
  uint32_t bytesDone = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const TImageBlock& b = blocks[i];
    // A skipped block counts as done in the progress of the next one.
    if (SkipsBlock(options, b.Offset, b.Count)) {
      ++done.skipped;
      bytesDone += bytes[i];
      continue;
    }
    statusBar.SetText("programmiere $" + HexFixed(b.Offset, 8));
    statusBar.Repaint();
    statusBar.Progress({TProgressPhase::Program, bytesDone, total, IniRec.Flash + b.Offset});
    std::string message;
    if (!link.Write(b.Offset, b.Count, message)) {
      statusBar.SetText("Fehler: " + message);
      result = "Fehler: " + message;
      MessageBeep(BeepKind::IconWarning);
      return false;
    }
    ++done.written;
    bytesDone += bytes[i];
  }
  const uint32_t end = blocks.back().Offset + blocks.back().Count;
  statusBar.Progress({TProgressPhase::Program, total, total, IniRec.Flash + end});
  MessageBeep(BeepKind::Ok);
  result = "..ende, programmiert bis " + HexFixed(end - 1, 8);
  return true;
}

bool VerifyBlockList(TBlockTransfer& link, TStatusBar& statusBar,
                     const std::vector<TImageBlock>& blocks, std::string& result) {
  result = "nichts zu verifizieren";
  if (blocks.empty()) return false;
  ReadBase = IniRec.Flash;
  uint32_t total = 0;
  for (const TImageBlock& b : blocks) total += b.Count;
  uint32_t done = 0;
  for (const TImageBlock& b : blocks) {
    statusBar.SetText("vergleiche $" + HexFixed(b.Offset, 8));
    statusBar.Repaint();
    statusBar.Progress({TProgressPhase::Verify, done, total, ReadBase + b.Offset});
    std::string message;
    const auto read = link.Read(ReadBase + b.Offset, b.Count, message,
                                [&b] { return FirstDifference(b) == b.Offset + b.Count; });
    if (read == TBlockTransfer::ReadResult::Failed) {
      result = "Fehler bei $" + HexFixed(b.Offset, 8);
      statusBar.SetText(result);
      return false;
    }
    if (read == TBlockTransfer::ReadResult::Refused) {
      const uint32_t p = FirstDifference(b);
      result = "Fehler bei " + HexFixed(p, 8) + " ist: " + HexFixed(ReadBackImage[p], 2) +
               " soll: " + HexFixed(FlashImage[p], 2);
      MessageBeep(BeepKind::IconWarning);
      return false;
    }
    done += b.Count;
  }
  const uint32_t end = blocks.back().Offset + blocks.back().Count;
  statusBar.Progress({TProgressPhase::Verify, total, total, ReadBase + end});
  MessageBeep(BeepKind::Ok);
  result = "..ende, verifiziert bis $" + HexFixed(end - 1, 8);
  return true;
}

bool RunProgramBlocks(TComPort& port, TStatusBar& statusBar, const std::vector<TImageBlock>& blocks,
                      std::string& result, const TProgramOptions& options, TProgramBlocks* done) {
  TBlockTransfer link(port);
  TProgramBlocks unused;
  return ProgramBlockList(link, statusBar, blocks, AsRanges(blocks), result, options,
                          done != nullptr ? *done : unused);
}

bool RunVerifyBlocks(TComPort& port, TStatusBar& statusBar, const std::vector<TImageBlock>& blocks,
                     std::string& result) {
  TBlockTransfer link(port);
  return VerifyBlockList(link, statusBar, blocks, result);
}

bool RunProgramImage(TComPort& port, TStatusBar& statusBar, std::string& result,
                     const TProgramOptions& options, TProgramBlocks* blocks) {
  return RunProgramBlocks(port, statusBar, ProgramBlocks(UsedImageRange()), result, options,
                          blocks);
}

void ProgramImage(TComPort& port, TStatusBar& statusBar, std::string& result) {
  RunProgramImage(port, statusBar, result);
}

bool RunVerifyImage(TComPort& port, TStatusBar& statusBar, std::string& result) {
  return RunVerifyBlocks(port, statusBar, VerifyBlocks(UsedImageRange()), result);
}

void VerifyImage(TComPort& port, TStatusBar& statusBar, std::string& result) {
  RunVerifyImage(port, statusBar, result);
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

namespace {

// What programming and verifying cover for the view: the file's ranges where its options or its
// mode ask for them and the loader reports them, else the used range from offset 0.
TImageRanges StepRanges(const TOperationView& view, const TProgramOptions& options) {
  const TImageRanges* ranges = options.fileRanges ? view.ImageRanges() : ImageOnlyRanges(view);
  return ranges != nullptr ? *ranges : UsedImageRange();
}

}  // namespace

bool RunProgramStep(TComPort& port, TOperationView& view, std::string& result) {
  const TProgramOptions options = view.ProgramOptions();
  const TImageRanges ranges = StepRanges(view, options);
  const std::vector<TImageBlock> blocks =
      options.granule != 0 ? GranuleBlocks(ranges, options.granule) : ProgramBlocks(ranges);
  TBlockTransfer link = ViewTransfer(port, view);
  TProgramBlocks done;
  const bool programmed =
      ProgramBlockList(link, view.StatusBar(), blocks, ranges, result, options, done);
  view.BlocksProgrammed(done);
  return programmed;
}

bool RunVerifyStep(TComPort& port, TOperationView& view, std::string& result) {
  TBlockTransfer link = ViewTransfer(port, view);
  return VerifyBlockList(link, view.StatusBar(),
                         VerifyBlocks(StepRanges(view, view.ProgramOptions())), result);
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
