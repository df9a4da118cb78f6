#include "cli/ConsoleView.h"

#include "operations/DisplayTexts.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "image/FlashImage.h"
#include "platform/Tick.h"
#include "settings/Settings.h"

namespace morvane::cli {
namespace {

constexpr std::string_view kProgressPrefixes[] = {"programmiere $", "vergleiche $", "teste $",
                                                  "lese $"};
constexpr uint32_t kRedrawMs = 100;
constexpr int kBarWidth = 30;

bool ParseHex(std::string_view digits, uint32_t& value) {
  if (digits.empty() || digits.size() > 8) return false;
  value = 0;
  for (char c : digits) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return false;
    value = value * 16 + static_cast<uint32_t>(d);
  }
  return true;
}

std::string Rate(double bytesPerSecond) {
  char text[32];
  if (bytesPerSecond >= 1024.0)
    std::snprintf(text, sizeof text, "%.1f KiB/s", bytesPerSecond / 1024.0);
  else
    std::snprintf(text, sizeof text, "%.0f B/s", bytesPerSecond);
  return text;
}

}  // namespace

bool ConsoleStatusBar::StartPhase(const std::string& prefix) {
  if (phase_.prefix == prefix) return true;
  phase_.prefix = prefix;
  phase_.startMs = GetTickMs();
  lastDrawMs_ = 0;
  if (prefix == "programmiere $" || prefix == "vergleiche $")
    phase_.total = UsedImageEnd();
  else if (prefix == "teste $")
    phase_.total = std::min(IniRec.FLeng, ImageSize);
  else
    phase_.total = readOutBytes_;
  return phase_.total > 0;
}

void ConsoleStatusBar::Repaint() {
  if (!showProgress_) return;
  std::string prefix;
  for (std::string_view p : kProgressPrefixes)
    if (text_.compare(0, p.size(), p) == 0) prefix = p;
  uint32_t value = 0;
  if (prefix.empty() || !ParseHex(std::string_view(text_).substr(prefix.size()), value)) {
    ClearProgress();
    phase_ = Phase{};
    return;
  }
  if (!StartPhase(prefix)) return;
  const bool addresses = prefix == "teste $" || prefix == "lese $";
  const uint32_t done = std::min(addresses ? value - IniRec.Flash : value, phase_.total);
  const uint32_t now = GetTickMs();
  if (lastDrawMs_ != 0 && now - lastDrawMs_ < kRedrawMs) return;
  lastDrawMs_ = now == 0 ? 1 : now;

  const double fraction = static_cast<double>(done) / phase_.total;
  const int filled = static_cast<int>(fraction * kBarWidth);
  const double seconds = (now - phase_.startMs) / 1000.0;
  std::string line = text_.substr(0, prefix.size() - 2) + " [";
  line.append(static_cast<size_t>(filled), '#');
  line.append(static_cast<size_t>(kBarWidth - filled), '.');
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, "] %3d %%  %u/%u Bytes", static_cast<int>(fraction * 100),
                static_cast<unsigned>(done), static_cast<unsigned>(phase_.total));
  line += numbers;
  if (seconds > 0.05) line += "  " + Rate(done / seconds);
  const size_t width = line.size();
  if (width < drawnWidth_) line.append(drawnWidth_ - width, ' ');
  std::fprintf(stream_, "\r%s", line.c_str());
  std::fflush(stream_);
  drawnWidth_ = std::max(drawnWidth_, width);
}

void ConsoleStatusBar::ClearProgress() {
  if (drawnWidth_ == 0) return;
  std::fprintf(stream_, "\r%s\r", std::string(drawnWidth_, ' ').c_str());
  std::fflush(stream_);
  drawnWidth_ = 0;
}

std::string ConsoleView::ChipItemText(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= chipList_.size()) return std::string();
  return chipList_[static_cast<size_t>(index)];
}

void ConsoleView::ShowChipInfo() {
  chipLine_ = ChipInfoLine();
}

bool ConsoleView::AskReadOutFile(std::string& fileName) {
  fileName = readOutFile_;
  return !fileName.empty();
}

}  // namespace morvane::cli
