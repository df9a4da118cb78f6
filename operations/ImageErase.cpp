// Mode 4: erase only what the file gives bytes for. A production line programs small images into
// large chips; a mass erase of 1 MiB in 128 KiB sectors takes seconds the image does not need, and
// an application behind a boot loader of the user's must leave the boot loader's units alone.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bootloader/Bootloader.h"
#include "image/FlashImage.h"
#include "operations/OperationSteps.h"
#include "operations/Operations.h"
#include "platform/HexText.h"
#include "platform/Tick.h"
#include "settings/Settings.h"

namespace morvane {
namespace {

constexpr uint64_t MiB = 1024 * 1024;

uint32_t Clamp(uint64_t ms) {
  return static_cast<uint32_t>(std::min<uint64_t>(ms, UINT32_MAX));
}

// "Sektoren 0 bis 3", "Sektor 0", "Pages 0 bis 31".
std::string UnitRange(uint32_t first, uint32_t last) {
  const bool sectors = IniRec.PageTyp == 'S';
  if (first == last) return (sectors ? "Sektor " : "Page ") + std::to_string(first);
  return (sectors ? "Sektoren " : "Pages ") + std::to_string(first) + " bis " +
         std::to_string(last);
}

// Units in increasing order as runs: "Pages 8 bis 12", "Pages 0 bis 1, 6".
std::string UnitList(const std::vector<uint32_t>& units) {
  std::string runs;
  for (size_t i = 0; i < units.size();) {
    size_t j = i;
    while (j + 1 < units.size() && units[j + 1] == units[j] + 1) ++j;
    if (!runs.empty()) runs += ", ";
    runs += std::to_string(units[i]) + (j > i ? " bis " + std::to_string(units[j]) : "");
    i = j + 1;
  }
  if (units.size() == 1) return UnitRange(units.front(), units.front());
  return (IniRec.PageTyp == 'S' ? "Sektoren " : "Pages ") + runs;
}

// The units the ranges touch, each once, in increasing order.
std::vector<uint32_t> UnitsOf(const std::vector<TEraseUnit>& layout, const TImageRanges& ranges) {
  std::vector<uint32_t> units;
  for (const TImageRange& r : ranges) {
    const std::vector<uint32_t> touched = UnitsTouching(layout, r.Start, r.End);
    units.insert(units.end(), touched.begin(), touched.end());
  }
  std::sort(units.begin(), units.end());
  units.erase(std::unique(units.begin(), units.end()), units.end());
  return units;
}

// The erase routine's failure text, then which units it was about.
std::string FailureAt(const std::string& range) {
  const bool spaced = !LinkMessage.empty() && LinkMessage.back() == ' ';
  return LinkMessage + (spaced || LinkMessage.empty() ? "" : " ") + range;
}

std::vector<uint32_t> NumbersOf(const std::vector<TEraseUnit>& layout,
                                const std::vector<uint32_t>& units) {
  std::vector<uint32_t> numbers;
  numbers.reserve(units.size());
  for (uint32_t u : units) numbers.push_back(layout[u].Number);
  return numbers;
}

// One command per unit, each with a limit sized to it; progress counted in the units' bytes.
bool EraseOneByOne(TComPort& port, EraseCommand command, const std::vector<TEraseUnit>& layout,
                   const std::vector<uint32_t>& units, std::string& failure,
                   TStatusBar& statusBar) {
  uint64_t total = 0;
  for (uint32_t u : units) total += layout[u].Size;
  uint64_t done = 0;
  for (uint32_t u : units) {
    const uint32_t number = layout[u].Number;
    statusBar.SetText("Lösche " + UnitRange(number, number));
    statusBar.Repaint();
    statusBar.Progress({TProgressPhase::Erase, static_cast<uint32_t>(done),
                        static_cast<uint32_t>(total), IniRec.Flash + layout[u].Offset});
    const uint32_t limit = UnitsEraseLimitMs(layout[u].Size, 1);
    const bool erased = command == EraseCommand::ExtendedErase
                            ? ExtendedErasePagesReply(port, {static_cast<uint16_t>(number)},
                                                      limit) == TEraseReply::Erased
                            : EraseMemoryPageReply(port, static_cast<uint8_t>(number), limit) ==
                                  TEraseReply::Erased;
    if (!erased) {
      failure = FailureAt(UnitRange(number, number));
      return false;
    }
    done += layout[u].Size;
  }
  statusBar.Progress({TProgressPhase::Erase, static_cast<uint32_t>(total),
                      static_cast<uint32_t>(total),
                      IniRec.Flash + layout[units.back()].Offset + layout[units.back()].Size});
  return true;
}

}  // namespace

std::string EraseUnitList(const std::vector<TEraseUnit>& layout,
                          const std::vector<uint32_t>& units) {
  return UnitList(NumbersOf(layout, units));
}

std::string EraseRefusalNote(bool whole, bool several, bool erased) {
  if (!whole && !several) return {};
  const std::string units = IniRec.PageTyp == 'S' ? "Sektoren" : "Pages";
  const std::string refused =
      whole && several ? "Löschen des ganzen Flash und mehrerer " + units + " in einem Kommando"
      : whole          ? "Löschen des ganzen Flash"
                       : "Löschen mehrerer " + units + " in einem Kommando";
  if (!erased) return "nach abgelehntem " + refused;
  return refused + " abgelehnt, " + (several ? "je eine gelöscht" : "alle " + units + " gelöscht");
}

uint32_t WholeFlashEraseLimitMs(uint32_t flashBytes) {
  return std::max<uint32_t>(700, Clamp((uint64_t{flashBytes} * 2 * 16000 + MiB - 1) / MiB));
}

uint32_t UnitsEraseLimitMs(uint64_t bytes, size_t units) {
  const uint64_t largest = (bytes * 32000 + MiB - 1) / MiB + 500 * uint64_t{units};
  return std::max<uint32_t>(5000, Clamp(2 * largest));
}

bool EraseUnitsFallingBack(TComPort& port, EraseCommand command,
                           const std::vector<TEraseUnit>& layout,
                           const std::vector<uint32_t>& units, bool& single, std::string& failure,
                           TStatusBar& statusBar) {
  single = false;
  if (units.empty()) return true;
  const std::vector<uint32_t> numbers = NumbersOf(layout, units);
  const bool extended = command == EraseCommand::ExtendedErase;
  // Extended Erase keeps 0xFFF0 to 0xFFFF for its special erases; Erase numbers in one byte.
  if (const uint32_t last = *std::max_element(numbers.begin(), numbers.end());
      last > (extended ? 0xFFEFu : 0xFFu)) {
    failure =
        UnitRange(last, last) + (extended ? " liegt jenseits der Nummern von ExtErase"
                                          : " ist mit dem Erase-Kommando (43) nicht erreichbar");
    return false;
  }
  // Erase (0x43) goes page by page, as mode 4 always did with it.
  if (!extended || units.size() == 1)
    return EraseOneByOne(port, command, layout, units, failure, statusBar);
  uint64_t bytes = 0;
  for (uint32_t u : units) bytes += layout[u].Size;
  statusBar.SetText("Lösche " + UnitList(numbers));
  statusBar.Repaint();
  const std::vector<uint16_t> words(numbers.begin(), numbers.end());
  const TEraseReply reply =
      ExtendedErasePagesReply(port, words, UnitsEraseLimitMs(bytes, units.size()));
  if (reply == TEraseReply::Erased) return true;
  if (reply == TEraseReply::Failed) {
    failure = FailureAt(UnitList(numbers));
    return false;
  }
  // Some bootloaders erase one unit per command only (AN2606: G07x/G08x V11.3).
  single = true;
  return EraseOneByOne(port, command, layout, units, failure, statusBar);
}

bool EraseImageUnits(TComPort& port, EraseCommand command, const TEraseOptions& options,
                     const TImageRanges* fileRanges, std::string& result, TStatusBar& statusBar,
                     TEraseFallback* fallback) {
  if (options.layout.empty()) {
    result = "Aufteilung des Flash in Pages oder Sektoren unbekannt, nichts gelöscht";
    return false;
  }
  TImageRanges ranges;
  if (fileRanges)
    ranges = *fileRanges;
  else if (const uint32_t end = UsedImageEnd(); end != 0)
    ranges = {{0, end}};
  if (ranges.empty()) {
    result = "nichts zu löschen: das Image ist leer";
    return false;
  }
  const TEraseUnit& lastUnit = options.layout.back();
  const uint64_t flashEnd = uint64_t{lastUnit.Offset} + lastUnit.Size;
  for (const TImageRange& r : ranges) {
    if (r.End <= flashEnd) continue;
    const uint64_t beyond = std::max<uint64_t>(r.Start, flashEnd);
    result = "Offset " + HexFixed(static_cast<uint32_t>(beyond), 8) +
             " liegt hinter dem Ende des Flash, nichts gelöscht";
    return false;
  }
  const std::vector<uint32_t> units = UnitsOf(options.layout, ranges);
  uint64_t bytes = 0;
  for (uint32_t u : units) bytes += options.layout[u].Size;
  const std::vector<uint32_t> numbers = NumbersOf(options.layout, units);
  const uint32_t last = *std::max_element(numbers.begin(), numbers.end());
  const uint32_t startMs = GetTickMs();

  if (command == EraseCommand::ExtendedErase && last > 0xFFEF) {
    result = UnitRange(last, last) + " liegt jenseits der Nummern von ExtErase, nichts gelöscht";
    return false;
  }
  // Erase (0x43) numbers pages in one byte; a page beyond is out of its reach.
  if (command != EraseCommand::ExtendedErase && last > 0xFF) {
    result = UnitRange(last, last) + " ist mit dem Erase-Kommando (43) nicht erreichbar, nichts " +
             "gelöscht";
    return false;
  }
  bool single = false;
  std::string failure;
  const bool erased =
      EraseUnitsFallingBack(port, command, options.layout, units, single, failure, statusBar);
  if (fallback && single) *fallback = TEraseFallback::Single;
  const std::string note = EraseRefusalNote(false, single, erased);
  if (!erased) {
    result = failure + (note.empty() ? "" : "; " + note);
    return false;
  }
  result = "OK, gelöscht, was das Image belegt: " + UnitList(numbers) + " (" +
           std::to_string(bytes / 1024) + " KiB) in " + std::to_string(GetTickMs() - startMs) +
           " ms" + (note.empty() ? "" : "; " + note);
  return true;
}

}  // namespace morvane
