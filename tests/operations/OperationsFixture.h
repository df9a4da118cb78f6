#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "image/FlashImage.h"
#include "operations/Operations.h"
#include "platform/Beep.h"
#include "platform/VirtualClock.h"
#include "serial/ComPort.h"
#include "settings/Settings.h"
#include "settings/Targets.h"
#include "sim/SimulatedChip.h"
#include "tests/support/TestFolder.h"

namespace morvane {

// A front end that writes down everything the flows do to it, in order: status texts ("T:..."),
// status repaints ("R"), and every other call under a short name.
class RecordingView final : public TOperationView, public TStatusBar {
 public:
  std::vector<std::string> events;
  std::vector<TProgressEvent> progress;
  std::vector<uint32_t> chipIds;
  std::vector<std::string> answers;
  std::vector<std::string> chipItems;
  std::string text;
  std::string chipText;
  std::string readOutEnd = "bis 0003FFFF";
  std::string readOutFile;
  bool readOutRed = false;
  bool cancelDialog = false;
  int eraseMode = 0;
  TEraseOptions eraseOptions;
  TReadOutOptions readOutOptions;
  // With load options the view loads as the command line does and reports the file's ranges;
  // without, the window's loader, which reports none. Ranges may also be given directly.
  std::optional<TImageLoadOptions> loadOptions;
  std::optional<TImageRanges> imageRanges;
  TProgramOptions programOptions;
  std::vector<TProgramBlocks> programBlocks;
  TRetryOptions retryOptions;
  uint32_t repeats = 0;  // blocks the flows sent again
  std::vector<TEraseFallback> fallbacks;

  void SetText(const std::string& t) override {
    text = t;
    events.push_back("T:" + t);
  }
  std::string Text() const override { return text; }
  void Repaint() override { events.push_back("R"); }
  void Progress(const TProgressEvent& event) override { progress.push_back(event); }
  void ChipIdRead(uint32_t productId) override { chipIds.push_back(productId); }
  void EraseFallbackUsed(TEraseFallback fallback, bool erased) override {
    fallbacks.push_back(fallback);
    (void)erased;
  }

  TStatusBar& StatusBar() override { return *this; }
  void RepaintButton(TOperationButton b) override {
    events.push_back("Button:" + std::to_string(static_cast<int>(b)));
  }
  void RepaintWindow() override { events.push_back("Window"); }
  void ClearAnswers() override {
    answers.clear();
    events.push_back("ClearAnswers");
  }
  void AddAnswer(const std::string& line) override { answers.push_back(line); }
  void RepaintAnswers() override {}
  void SetChipText(const std::string& t) override {
    chipText = t;
    events.push_back("Chip:" + t);
  }
  void SelectChip(int index) override { events.push_back("Select:" + std::to_string(index)); }
  std::string ChipItemText(int index) const override {
    return chipItems.at(static_cast<size_t>(index));
  }
  void RepaintChipList() override { events.push_back("RepaintChip"); }
  void ShowChipInfo() override { events.push_back("ShowChipInfo"); }
  int EraseMode() const override { return eraseMode; }
  std::string ReadOutEndText() const override { return readOutEnd; }
  void SetReadOutEndRed(bool red) override { readOutRed = red; }
  bool AskReadOutFile(std::string& fileName) override {
    events.push_back("Dialog");
    fileName = readOutFile;
    return !cancelDialog;
  }
  TEraseOptions EraseOptions() const override { return eraseOptions; }
  TReadOutOptions ReadOutOptions() const override { return readOutOptions; }
  bool LoadImage(const std::string& fileName, std::string& message) override {
    if (!loadOptions) return TOperationView::LoadImage(fileName, message);
    TImageLoadResult result;
    imageRanges.reset();
    if (!LoadToolchainImage(fileName, *loadOptions, result, message)) return false;
    imageRanges = result.Ranges;
    return true;
  }
  const TImageRanges* ImageRanges() const override { return imageRanges ? &*imageRanges : nullptr; }
  TProgramOptions ProgramOptions() const override { return programOptions; }
  void BlocksProgrammed(const TProgramBlocks& blocks) override { programBlocks.push_back(blocks); }
  TRetryOptions RetryOptions() const override { return retryOptions; }
  void BlockRepeated() override { ++repeats; }

  // The status texts and repaints only, with every "<digits> ms" made "N ms" (times vary).
  std::vector<std::string> StatusEvents() const {
    static const std::regex ms("[0-9]+ ms");
    std::vector<std::string> out;
    for (const std::string& e : events)
      if (e == "R" || e.rfind("T:", 0) == 0) out.push_back(std::regex_replace(e, ms, "N ms"));
    return out;
  }
};

inline std::string WithoutTimes(const std::string& text) {
  return std::regex_replace(text, std::regex("[0-9]+ ms"), "N ms");
}

// Every flow runs against a simulated chip in virtual time, with beeps recorded and the settings,
// catalogue and image reset to a first start (at 115200 baud, so the virtual wire time is short).
class OperationsTest : public ::testing::Test {
 protected:
  VirtualClock clock{20};
  ScopedClock scopedClock{clock};
  std::vector<BeepKind> beeps;
  RecordingView view;
  std::unique_ptr<sim::SimulatedChip> chip;
  std::unique_ptr<TComPort> port;
  std::filesystem::path dir;

  void SetUp() override {
    ClearIniRec();
    ApplyDefaults();
    IniRec.Baud = 115200;
    FlashImage.fill(0xFF);
    ReadBackImage.fill(0);
    ReadBase = 0;
    TargetCount = 0;
    SetBeepHandler([this](BeepKind kind) { beeps.push_back(kind); });
    dir = FreshTestFolder("morvane-ops-");
  }
  void TearDown() override {
    SetBeepHandler({});
    port.reset();
    std::filesystem::remove_all(dir);
  }

  // The window's port: COM, BAUD, even parity, open.
  void Connect(const sim::ChipConfig& config = {}) {
    port.reset();  // a port of an earlier chip goes first: its driver refers to that chip
    chip = std::make_unique<sim::SimulatedChip>(config);
    port = std::make_unique<TComPort>(chip->MakeDriver());
    port->SetPort(IniRec.Com);
    port->SetBaud(IniRec.Baud);
    port->SetParity(2);
    port->Open();
  }

  TOperations Operations() { return TOperations(*port, view); }

  std::string TempFile(const std::string& name) { return (dir / name).string(); }

  // A binary image file written from bytes, named in the HEX setting.
  void WriteImage(const std::vector<uint8_t>& bytes, const std::string& name = "fw.bin") {
    const std::string path = TempFile(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    IniRec.Hex = path;
  }

  static std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  // How often the host sent this sequence of bytes.
  size_t CountSent(const std::vector<uint8_t>& sequence) const {
    const std::vector<uint8_t> sent = chip->HostByteValues();
    size_t n = 0;
    for (size_t i = 0; i + sequence.size() <= sent.size(); ++i)
      if (std::equal(sequence.begin(), sequence.end(), sent.begin() + static_cast<long>(i))) ++n;
    return n;
  }
};

}  // namespace morvane
