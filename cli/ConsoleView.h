#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bootloader/StatusBar.h"
#include "cli/ImageOptions.h"
#include "operations/Operations.h"

namespace morvane::cli {

// The status panel on a console. It keeps the text for printing at the end; the progress events
// draw a one-line bar with percent and bytes per second on the stream (a terminal), or go out
// as lines for a parent process that runs several devices.
class ConsoleStatusBar final : public TStatusBar {
 public:
  ConsoleStatusBar(std::FILE* stream, bool showProgress, bool eventLines = false)
      : stream_(stream), showProgress_(showProgress), eventLines_(eventLines) {}
  ~ConsoleStatusBar() override { ClearProgress(); }

  void SetText(const std::string& text) override { text_ = text; }
  std::string Text() const override { return text_; }
  void Repaint() override {}
  void Progress(const TProgressEvent& event) override;

  // The last event of that phase in this run; nullptr when the phase did not run.
  const TProgressEvent* LastProgress(TProgressPhase phase) const;
  // The last event of the phase that ran last; nullopt before the first.
  std::optional<TProgressEvent> CurrentProgress() const;
  // Removes the bar from the line.
  void ClearProgress();

 private:
  std::FILE* stream_;
  bool showProgress_;
  bool eventLines_;
  std::string text_;
  std::array<std::optional<TProgressEvent>, 5> last_;
  std::optional<TProgressPhase> phase_;
  uint32_t phaseStartMs_ = 0;
  uint32_t lastShownMs_ = 0;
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
  TReadOutOptions ReadOutOptions() const override { return readOutOptions_; }
  TProgramOptions ProgramOptions() const override { return programOptions_; }
  void BlocksProgrammed(const TProgramBlocks& blocks) override { programBlocks_ = blocks; }
  TRetryOptions RetryOptions() const override { return retryOptions_; }
  void BlockRepeated() override { ++repeats_; }
  void ChipIdRead(uint32_t productId) override { chipId_ = productId; }
  void EraseFallbackUsed(TEraseFallback fallback, bool erased) override {
    eraseFallback_ = fallback;
    erasedAfterFallback_ = erased && fallback != TEraseFallback::None;
  }
  bool LoadImage(const std::string& fileName, std::string& message) override {
    return imageLoader_ ? imageLoader_->Load(fileName, message)
                        : TOperationView::LoadImage(fileName, message);
  }
  const TImageRanges* ImageRanges() const override {
    return imageLoader_ ? imageLoader_->Ranges() : nullptr;
  }

  // Files as toolchains write them; without a loader the window's readers.
  void SetImageLoader(ImageLoader* loader) { imageLoader_ = loader; }
  void SetEraseOptions(TEraseOptions options) { eraseOptions_ = std::move(options); }
  void SetProgramOptions(const TProgramOptions& options) { programOptions_ = options; }
  void SetRetryOptions(const TRetryOptions& options) { retryOptions_ = options; }
  void SetReadOutEndText(const std::string& text) { readOutEndText_ = text; }
  void SetReadOutFile(const std::string& fileName) { readOutFile_ = fileName; }
  void SetReadOutOptions(const TReadOutOptions& options) { readOutOptions_ = options; }

  const std::vector<std::string>& Answers() const { return answers_; }
  const std::string& ChipLine() const { return chipLine_; }
  bool ReadOutEndRed() const { return readOutEndRed_; }
  std::optional<uint32_t> ChipId() const { return chipId_; }
  // Blocks written and skipped by programming; nullopt when the command did not program.
  std::optional<TProgramBlocks> ProgramBlocks() const { return programBlocks_; }
  // Blocks that went over the link again, in every phase of the command.
  uint32_t Repeats() const { return repeats_; }
  // The fallback of the last erase; None also when the command did not erase.
  TEraseFallback EraseFallback() const { return eraseFallback_; }
  // The last erase fell back and erased all the same.
  bool ErasedAfterFallback() const { return erasedAfterFallback_; }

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
  TReadOutOptions readOutOptions_;
  TProgramOptions programOptions_;
  std::optional<TProgramBlocks> programBlocks_;
  TRetryOptions retryOptions_;
  uint32_t repeats_ = 0;
  std::optional<uint32_t> chipId_;
  TEraseFallback eraseFallback_ = TEraseFallback::None;
  bool erasedAfterFallback_ = false;
  ImageLoader* imageLoader_ = nullptr;
};

}  // namespace morvane::cli
