#pragma once

#include <string>

#include "bootloader/StatusBar.h"
#include "serial/ComPort.h"

namespace morvane {

// Routines shared by the buttons and the automatic sequence. Each hands back one result text.
// "..ende," begins the text of a completed programming or verification run.
void ProgramImage(TComPort& port, TStatusBar& statusBar, std::string& result);
void VerifyImage(TComPort& port, TStatusBar& statusBar, std::string& result);
// "OK," begins the text of a successful erase.
void EraseChip(TComPort& port, int mode, int pageCount, std::string& result, TStatusBar& statusBar);
void BlankCheck(TComPort& port, TStatusBar& statusBar, std::string& result);

// The buttons whose flows repaint them first.
enum class TOperationButton { TestChip, EraseAll, Leertest, ProgStart, Verify, Auslese, Auto };

// What the operation flows need of a front end: the window and the command line each supply one.
class TOperationView {
 public:
  virtual ~TOperationView() = default;
  virtual TStatusBar& StatusBar() = 0;
  virtual void RepaintButton(TOperationButton button) = 0;
  virtual void RepaintWindow() = 0;
  // The answer list (LiBox).
  virtual void ClearAnswers() = 0;
  virtual void AddAnswer(const std::string& line) = 0;
  virtual void RepaintAnswers() = 0;
  // The chip list (ChipTypCombo): its edit text, selection and item texts.
  virtual void SetChipText(const std::string& text) = 0;
  virtual void SelectChip(int index) = 0;
  virtual std::string ChipItemText(int index) const = 0;
  virtual void RepaintChipList() = 0;
  // Rebuilds the chip line from the settings.
  virtual void ShowChipInfo() = 0;
  // Item index of the erase-mode group (EraRadio).
  virtual int EraseMode() const = 0;
  // The read-out end field (AusleseBisEdit): its text, and red after a bad entry.
  virtual std::string ReadOutEndText() const = 0;
  virtual void SetReadOutEndRed(bool red) = 0;
  // The save dialog of the read-out; false when the user cancels.
  virtual bool AskReadOutFile(std::string& fileName) = 0;
};

// The flows behind the operation buttons, the same for the window and the command line.
class TOperations {
 public:
  TOperations(TComPort& port, TOperationView& view) : port_(port), view_(view) {}

  void TestChipButtonClick();
  void EraseAllButtonClick();
  void LeertestButtonClick();
  void ProgStartButtonClick();
  void VerifyButtonClick();
  void AusleseButtonClick();
  void AutoButtonClick();

 private:
  TComPort& port_;
  TOperationView& view_;
};

}  // namespace morvane
