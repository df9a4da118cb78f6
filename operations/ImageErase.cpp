// Mode 4: erase only what the image uses. A production line programs small images into large
// chips; a mass erase of 1 MiB in 128 KiB sectors takes seconds the image does not need.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bootloader/Bootloader.h"
#include "image/FlashImage.h"
#include "operations/OperationSteps.h"
#include "operations/Operations.h"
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

// The erase routine's failure text, then which units it was about.
std::string FailureAt(const std::string& range) {
  const bool spaced = !LinkMessage.empty() && LinkMessage.back() == ' ';
  return LinkMessage + (spaced || LinkMessage.empty() ? "" : " ") + range;
}

}  // namespace

uint32_t WholeFlashEraseLimitMs(uint32_t flashBytes) {
  return std::max<uint32_t>(700, Clamp((uint64_t{flashBytes} * 2 * 16000 + MiB - 1) / MiB));
}

uint32_t UnitsEraseLimitMs(uint64_t bytes, size_t units) {
  const uint64_t largest = (bytes * 32000 + MiB - 1) / MiB + 500 * uint64_t{units};
  return std::max<uint32_t>(5000, Clamp(2 * largest));
}

bool EraseImageUnits(TComPort& port, EraseCommand command, const TEraseOptions& options,
                     std::string& result, TStatusBar& statusBar) {
  if (options.layout.empty()) {
    result = "Aufteilung des Flash in Pages oder Sektoren unbekannt, nichts gelöscht";
    return false;
  }
  const uint32_t end = UsedImageEnd();
  if (end == 0) {
    result = "nichts zu löschen: das Image ist leer";
    return false;
  }
  const std::vector<uint32_t> units = UnitsCovering(options.layout, end);
  uint64_t bytes = 0;
  for (uint32_t u : units) bytes += options.layout[u].Size;
  const uint32_t first = units.front();
  const uint32_t last = units.back();
  const uint32_t startMs = GetTickMs();

  if (command == EraseCommand::ExtendedErase) {
    if (last > 0xFFEF) {
      result = UnitRange(last, last) + " liegt jenseits der Nummern von ExtErase, nichts gelöscht";
      return false;
    }
    statusBar.SetText("Lösche " + UnitRange(first, last));
    statusBar.Repaint();
    const std::vector<uint16_t> numbers(units.begin(), units.end());
    if (!ExtendedErasePages(port, numbers, UnitsEraseLimitMs(bytes, units.size()))) {
      result = FailureAt(UnitRange(first, last));
      return false;
    }
  } else {
    // Erase (0x43) numbers pages in one byte; a page beyond is out of its reach.
    if (last > 0xFF) {
      result = UnitRange(last, last) +
               " ist mit dem Erase-Kommando (43) nicht erreichbar, nichts " + "gelöscht";
      return false;
    }
    for (uint32_t u : units) {
      statusBar.SetText("Lösche " + UnitRange(u, u));
      statusBar.Repaint();
      if (!EraseMemoryPage(port, static_cast<uint8_t>(u),
                           UnitsEraseLimitMs(options.layout[u].Size, 1))) {
        result = FailureAt(UnitRange(u, u));
        return false;
      }
    }
  }
  result = "OK, gelöscht, was das Image belegt: " + UnitRange(first, last) + " (" +
           std::to_string(bytes / 1024) + " KiB) in " + std::to_string(GetTickMs() - startMs) +
           " ms";
  return true;
}

}  // namespace morvane
