#include "cli/Progress.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "cli/TerminalText.h"
#include "platform/HexText.h"

namespace morvane::cli {
namespace {

constexpr const char* kProgressTag = "@@progress ";
constexpr const char* kRecordTag = "@@report ";

struct PhaseName {
  TProgressPhase phase;
  const char* token;  // in the event lines
  const char* word;   // shown to the user
};
constexpr PhaseName kPhases[] = {
    {TProgressPhase::Erase, "erase", "lösche"},
    {TProgressPhase::Program, "program", "programmiere"},
    {TProgressPhase::Verify, "verify", "vergleiche"},
    {TProgressPhase::BlankCheck, "blank", "teste"},
    {TProgressPhase::ReadOut, "read", "lese"},
};

const PhaseName& NameOf(TProgressPhase phase) {
  for (const PhaseName& p : kPhases)
    if (p.phase == phase) return p;
  return kPhases[0];
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

std::string Rate(double bytesPerSecond) {
  char text[32];
  if (bytesPerSecond >= 1024.0)
    std::snprintf(text, sizeof text, "%.1f KiB/s", bytesPerSecond / 1024.0);
  else
    std::snprintf(text, sizeof text, "%.0f B/s", bytesPerSecond);
  return text;
}

bool ParseNumber(const char*& at, int base, uint32_t& value) {
  char* end = nullptr;
  const unsigned long long v = std::strtoull(at, &end, base);
  if (end == at || v > 0xFFFFFFFFull) return false;
  value = static_cast<uint32_t>(v);
  at = end;
  return true;
}

}  // namespace

std::string PhaseWord(TProgressPhase phase) {
  return NameOf(phase).word;
}

std::string ProgressText(const TProgressEvent& event, uint32_t elapsedMs, int barWidth,
                         bool withBytes) {
  const double fraction =
      event.Total == 0 ? 1.0 : static_cast<double>(event.Done) / static_cast<double>(event.Total);
  std::string line = PhaseWord(event.Phase);
  if (barWidth > 0) {
    const int filled = static_cast<int>(fraction * barWidth);
    line += " [";
    line.append(static_cast<size_t>(filled), '#');
    line.append(static_cast<size_t>(barWidth - filled), '.');
    line += ']';
  }
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, " %3d %%", static_cast<int>(fraction * 100));
  line += numbers;
  if (withBytes) {
    std::snprintf(numbers, sizeof numbers, "  %u/%u Bytes", static_cast<unsigned>(event.Done),
                  static_cast<unsigned>(event.Total));
    line += numbers;
  }
  if (elapsedMs > 50) line += "  " + Rate(event.Done * 1000.0 / elapsedMs);
  return line;
}

std::string FittedProgressText(const TProgressEvent& event, uint32_t elapsedMs, int maxBar,
                               bool withBytes, size_t width) {
  constexpr size_t kMinBar = 5;
  const struct {
    uint32_t ms;
    bool bytes;
  } forms[] = {{elapsedMs, withBytes}, {0, withBytes}, {0, false}};
  for (const auto& form : forms) {
    // The bar adds its brackets and a blank to the text without it.
    const size_t bare = Columns(ProgressText(event, form.ms, 0, form.bytes));
    if (bare + 3 + kMinBar > width) continue;
    const size_t bar = std::min(static_cast<size_t>(std::max(maxBar, 0)), width - bare - 3);
    return ProgressText(event, form.ms, static_cast<int>(bar), form.bytes);
  }
  return ProgressText(event, 0, 0, false);
}

std::string ProgressEventLine(const TProgressEvent& event) {
  return std::string(kProgressTag) + NameOf(event.Phase).token + " " + std::to_string(event.Done) +
         " " + std::to_string(event.Total) + " " + HexFixed(event.Address, 8);
}

bool ParseProgressEventLine(const std::string& line, TProgressEvent& event) {
  if (!StartsWith(line, kProgressTag)) return false;
  const std::string rest = line.substr(std::string(kProgressTag).size());
  const size_t blank = rest.find(' ');
  if (blank == std::string::npos) return false;
  const std::string token = rest.substr(0, blank);
  const PhaseName* phase = nullptr;
  for (const PhaseName& p : kPhases)
    if (token == p.token) phase = &p;
  if (phase == nullptr) return false;
  const char* at = rest.c_str() + blank;
  TProgressEvent parsed;
  parsed.Phase = phase->phase;
  if (!ParseNumber(at, 10, parsed.Done) || !ParseNumber(at, 10, parsed.Total) ||
      !ParseNumber(at, 16, parsed.Address) || *at != '\0')
    return false;
  event = parsed;
  return true;
}

std::string RecordLine(const std::string& json) {
  return kRecordTag + json;
}

bool ParseRecordLine(const std::string& line, std::string& json) {
  if (!StartsWith(line, kRecordTag)) return false;
  json = line.substr(std::string(kRecordTag).size());
  return true;
}

}  // namespace morvane::cli
