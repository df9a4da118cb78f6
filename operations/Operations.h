#pragma once

#include <cstdint>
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

// End of the used range of FlashImage: one past its last byte that is not 0xFF, rounded up to a
// multiple of four; 0 when the image is all 0xFF.
uint32_t UsedImageEnd();

// The number that the text of the read-out end field gives: upper case; after "BIS" (when the text
// holds it) the first three characters are skipped; every 0-9/A-F from there on, read as one
// hexadecimal number. False (the field turns red) without a digit or above 32 bits.
bool ParseReadOutEnd(const std::string& text, uint32_t& number);
// The last offset that a read-out covers for that number: FLENG - 1 for 0 or for 0x200000 and
// more. Never past the 2 MiB of ReadBackImage: clamped tells when FLENG reached beyond it.
uint32_t ReadOutLastOffset(uint32_t number, bool& clamped);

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
  // The product ID that Get ID answered, for views that keep records; the answer list shows it.
  virtual void ChipIdRead(uint32_t productId) { (void)productId; }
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

  // Whether the last flow did what it was asked: the identification got an acknowledged Get
  // answer, the erase succeeded, the blank check found the whole flash blank, programming or
  // verifying completed, the read-out read every byte it was asked for, or the automatic sequence
  // erased, programmed and verified. False after a cancelled dialog or a red end field.
  bool Succeeded() const { return succeeded_; }

 private:
  TComPort& port_;
  TOperationView& view_;
  bool succeeded_ = false;
};

}  // namespace morvane
