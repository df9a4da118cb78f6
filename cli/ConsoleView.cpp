#include "cli/ConsoleView.h"

#include "operations/DisplayTexts.h"

#include <algorithm>

#include "cli/Console.h"
#include "cli/Progress.h"
#include "cli/TerminalText.h"
#include "platform/Tick.h"
#include "settings/Settings.h"

namespace morvane::cli {
namespace {

constexpr uint32_t kRedrawMs = 100;
constexpr int kBarWidth = 30;

}  // namespace

void ConsoleStatusBar::Progress(const TProgressEvent& event) {
  last_[static_cast<size_t>(event.Phase)] = event;
  const uint32_t now = GetTickMs();
  const bool newPhase = phase_ != event.Phase;
  if (newPhase) {
    phase_ = event.Phase;
    phaseStartMs_ = now;
  }
  // A new phase and its end always show; in between, a few times a second is enough.
  if (!newPhase && event.Done != event.Total && now - lastShownMs_ < kRedrawMs) return;
  lastShownMs_ = now;
  if (eventLines_) {
    std::fprintf(stream_, "%s\n", ProgressEventLine(event).c_str());
    std::fflush(stream_);
  }
  if (!showProgress_) return;
  // The last column stays free: a line that filled it would wrap on some terminals, and the next
  // redraw would then start on the wrong row.
  const int columns = StderrColumns();
  const size_t usable = columns > 1 ? static_cast<size_t>(columns - 1) : 1;
  std::string line =
      Clipped(FittedProgressText(event, now - phaseStartMs_, kBarWidth, true, usable), usable);
  const size_t width = Columns(line);
  drawnWidth_ = std::min(drawnWidth_, usable);  // a terminal made narrower meanwhile
  if (width < drawnWidth_) line.append(drawnWidth_ - width, ' ');
  std::fprintf(stream_, "\r%s", line.c_str());
  std::fflush(stream_);
  drawnWidth_ = std::max(drawnWidth_, width);
}

const TProgressEvent* ConsoleStatusBar::LastProgress(TProgressPhase phase) const {
  const auto& last = last_[static_cast<size_t>(phase)];
  return last ? &*last : nullptr;
}

std::optional<TProgressEvent> ConsoleStatusBar::CurrentProgress() const {
  if (!phase_) return std::nullopt;
  return last_[static_cast<size_t>(*phase_)];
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
