#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bootloader/StatusBar.h"
#include "operations/Operations.h"

namespace morvane::cli {

// The status panel on a console. It keeps the text; with progress on, the block texts of
// programming, verifying, the blank check and the read-out ("programmiere $...", "vergleiche $...",
// "teste $...", "lese $...") draw a one-line bar with percent and bytes per second on the stream.
class ConsoleStatusBar final : public TStatusBar {
 public:
  explicit ConsoleStatusBar(std::FILE* stream, bool showProgress)
      : stream_(stream), showProgress_(showProgress) {}
  ~ConsoleStatusBar() override { ClearProgress(); }

  void SetText(const std::string& text) override { text_ = text; }
  std::string Text() const override { return text_; }
  void Repaint() override;

  // Bytes that a read-out covers; its progress texts name addresses, not a total.
  void SetReadOutBytes(uint32_t bytes) { readOutBytes_ = bytes; }
  // Removes the bar from the line.
  void ClearProgress();

 private:
  struct Phase {
    std::string prefix;
    uint32_t total = 0;
    uint32_t startMs = 0;
  };
  bool StartPhase(const std::string& prefix);

  std::FILE* stream_;
  bool showProgress_;
  std::string text_;
  Phase phase_;
  uint32_t readOutBytes_ = 0;
  uint32_t lastDrawMs_ = 0;
  size_t drawnWidth_ = 0;
};

// What the operation flows need of a front end, for the command line: no dialog (the read-out
// file is the one named on the command line), the chip list is the catalogue's lines, the answer
// list and the chip line are kept for printing, and erases run as the command line sets them.
class ConsoleView final : public TOperationView {
 public:
  ConsoleView(ConsoleStatusBar& statusBar, std::vector<std::string> chipList, int eraseMode)
      : statusBar_(statusBar), chipList_(std::move(chipList)), eraseMode_(eraseMode) {}

  TStatusBar& StatusBar() override { return statusBar_; }
  void RepaintButton(TOperationButton) override {}
  void RepaintWindow() override {}
  void ClearAnswers() override { answers_.clear(); }
  void AddAnswer(const std::string& line) override { answers_.push_back(line); }
  void RepaintAnswers() override {}
  void SetChipText(const std::string& text) override { chipText_ = text; }
  void SelectChip(int index) override { selectedChip_ = index; }
  std::string ChipItemText(int index) const override;
  void RepaintChipList() override {}
  void ShowChipInfo() override;
  int EraseMode() const override { return eraseMode_; }
  std::string ReadOutEndText() const override { return readOutEndText_; }
  void SetReadOutEndRed(bool red) override { readOutEndRed_ = red; }
  bool AskReadOutFile(std::string& fileName) override;
  TEraseOptions EraseOptions() const override { return eraseOptions_; }

  void SetEraseOptions(TEraseOptions options) { eraseOptions_ = std::move(options); }
  void SetReadOutEndText(const std::string& text) { readOutEndText_ = text; }
  void SetReadOutFile(const std::string& fileName) { readOutFile_ = fileName; }

  const std::vector<std::string>& Answers() const { return answers_; }
  const std::string& ChipLine() const { return chipLine_; }
  bool ReadOutEndRed() const { return readOutEndRed_; }

 private:
  ConsoleStatusBar& statusBar_;
  std::vector<std::string> chipList_;
  int eraseMode_;
  std::vector<std::string> answers_;
  std::string chipText_;
  int selectedChip_ = -1;
  std::string chipLine_;
  std::string readOutEndText_;
  std::string readOutFile_;
  bool readOutEndRed_ = false;
  TEraseOptions eraseOptions_;
};

}  // namespace morvane::cli
