#include "settings/Targets.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/Files.h"
#include "platform/HexText.h"
#include "platform/InOutError.h"
#include "platform/TextFile.h"
#include "settings/Settings.h"

namespace morvane {

std::array<TTargetRec, MaxTargets> TargetTable;
int TargetCount = 0;

namespace {

void SkipBlanks(std::string_view line, size_t& pos) {
  while (pos < line.size() && line[pos] == ' ') ++pos;
}

void SkipSeparator(std::string_view line, size_t& pos) {
  if (pos < line.size() && line[pos] == ';') ++pos;
}

// Blanks and '-' may group the digits ("0800 0000", "0800-0000"); no prefix is known, so
// "0x0800" ends at the 'x'.
uint32_t ReadHexField(std::string_view line, size_t& pos) {
  SkipBlanks(line, pos);
  uint64_t value = 0;
  bool any = false;
  bool tooBig = false;
  for (; pos < line.size(); ++pos) {
    const char c = line[pos];
    if (c == ' ' || c == '-') continue;
    const int digit = HexDigitValue(c);
    if (digit < 0) break;
    any = true;
    if (!tooBig) value = value * 16 + static_cast<uint64_t>(digit);
    if (value > UINT32_MAX) tooBig = true;
  }
  SkipSeparator(line, pos);
  return any && !tooBig ? static_cast<uint32_t>(value) : 0;
}

uint32_t ReadDecimalField(std::string_view line, size_t& pos) {
  SkipBlanks(line, pos);
  uint64_t value = 0;
  bool any = false;
  bool tooBig = false;
  for (; pos < line.size() && line[pos] >= '0' && line[pos] <= '9'; ++pos) {
    any = true;
    if (!tooBig) value = value * 10 + static_cast<uint64_t>(line[pos] - '0');
    if (value > UINT32_MAX) tooBig = true;
  }
  SkipSeparator(line, pos);
  return any && !tooBig ? static_cast<uint32_t>(value) : 0;
}

char ReadPageType(std::string_view line, size_t& pos) {
  SkipBlanks(line, pos);
  if (pos >= line.size()) return '?';
  const char c = line[pos];
  if (c != 'S' && c != 'P') return '?';
  ++pos;
  return c;
}

TTargetRec ParseEntry(std::string_view line, size_t firstSeparator) {
  TTargetRec t;
  t.Name = std::string(line.substr(0, firstSeparator));
  size_t pos = firstSeparator + 1;
  t.ChipId = ReadHexField(line, pos);
  t.FlashStart = ReadHexField(line, pos);
  t.Aux1 = ReadHexField(line, pos);
  t.FlashEnd = ReadHexField(line, pos);
  t.Aux2 = ReadHexField(line, pos);
  t.PageCount = static_cast<int32_t>(ReadDecimalField(line, pos));
  t.PageType = ReadPageType(line, pos);
  return t;
}

}  // namespace

void LoadTargets(const std::string& fileName, std::vector<std::string>& chipList) {
  TargetTable.fill(TTargetRec{});
  TargetCount = 0;
  TextFileReader reader;
  errno = 0;
  if (!reader.OpenText(fileName)) {
    const int error = errno ? errno : EIO;
    // A missing catalogue is normal (the table stays empty); one that exists and cannot be
    // opened (a folder on Windows, a file without read access) is a failure of the system.
    std::error_code ec;
    if (std::filesystem::exists(PathOf(fileName), ec)) ThrowInOutError(fileName, error);
    return;
  }
  // Entry lines beyond the table's size are left unread.
  std::string line;
  while (TargetCount < MaxTargets && reader.ReadLine(line)) {
    if (line.empty() || line[0] == ';') continue;
    const size_t separator = line.find(';');
    if (separator == std::string::npos || separator + 1 == line.size()) continue;
    TTargetRec& entry = TargetTable[static_cast<size_t>(TargetCount)];
    entry = ParseEntry(line, separator);
    chipList.push_back(TargetDisplayLine(entry));
    ++TargetCount;
  }
  reader.Close();
}

std::string TargetDisplayLine(const TTargetRec& t) {
  const uint32_t kib = (t.FlashEnd - t.FlashStart + 1u) / 1024u;
  std::string line = t.Name;
  line += " (";
  line += std::to_string(kib);
  line += " K Flash ab $";
  line += HexFixed(t.FlashStart, 8);
  line += ") ";
  line += std::to_string(t.PageCount);
  line += ' ';
  line += t.PageType;
  return line;
}

void ApplyTarget(int index) {
  if (index < 0 || index >= TargetCount) return;
  const TTargetRec& t = TargetTable[static_cast<size_t>(index)];
  IniRec.ChipNam = t.Name;
  IniRec.Flash = t.FlashStart;
  IniRec.FLeng = t.FlashEnd - t.FlashStart + 1u;
  IniRec.Pages = t.PageCount;
  IniRec.PageTyp = t.PageType;
}

int FindTargetById(uint32_t chipId) {
  for (int i = 0; i < TargetCount; ++i) {
    if (TargetTable[static_cast<size_t>(i)].ChipId == chipId) return i;
  }
  return -1;
}

std::vector<int> TargetsWithId(uint32_t chipId) {
  std::vector<int> found;
  for (int i = 0; i < TargetCount; ++i)
    if (TargetTable[static_cast<size_t>(i)].ChipId == chipId) found.push_back(i);
  return found;
}

int FindTargetBySize(uint32_t chipId, std::optional<uint32_t> flashKiB) {
  const std::vector<int> found = TargetsWithId(chipId);
  if (found.empty()) return -1;
  if (flashKiB) {
    for (int i : found) {
      const TTargetRec& t = TargetTable[static_cast<size_t>(i)];
      if (t.FlashEnd >= t.FlashStart &&
          uint64_t{t.FlashEnd} - t.FlashStart + 1 == uint64_t{*flashKiB} * 1024)
        return i;
    }
  }
  return found.front();
}

}  // namespace morvane
