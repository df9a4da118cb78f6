#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bootloader/StatusBar.h"
#include "image/FlashImage.h"
#include "image/ImageLoad.h"
#include "operations/BlockSkip.h"
#include "operations/BlockTransfer.h"
#include "serial/ComPort.h"
#include "settings/FlashLayout.h"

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

// Erase mode beyond the window's four (0-3), without unprotecting first: only the pages or sectors
// that hold bytes of the file (a unit touched in part is erased whole); programming writes only
// the blocks with bytes of the file and verifying compares exactly those bytes. Where the loader
// reports no ranges (the window's readers), the used range from offset 0 stands for them.
constexpr int EraseModeImageOnly = 4;

// A piece of FlashImage that one Write Memory or Read Memory command carries: at most 256 bytes,
// within one 256-byte block.
struct TImageBlock {
  uint32_t Offset = 0;
  uint32_t Count = 0;
  bool operator==(const TImageBlock&) const = default;
};

// The ranges widened to whole granules of granule bytes from offset 0 (a power of two that
// divides 256; 1 leaves them as they are), cut at 256-byte boundaries, pieces that then overlap or
// touch within a 256-byte block joined: ranges that share a granule go out in one block, and no
// granule lies in two. No granule without a byte of the file is covered, so nothing lands in a
// page or sector that was not erased.
std::vector<TImageBlock> GranuleBlocks(const TImageRanges& ranges, uint32_t granule);
// What mode 4 programs by default: the ranges in whole words (Write Memory takes multiples of
// four), GranuleBlocks(ranges, 4).
std::vector<TImageBlock> ProgramBlocks(const TImageRanges& ranges);
// What is verified over ranges: exactly the ranges, cut at 256-byte boundaries.
std::vector<TImageBlock> VerifyBlocks(const TImageRanges& ranges);
// ProgramImage and VerifyImage over those blocks only, with the same texts, beeps and progress
// (counted in the blocks' bytes).
bool RunProgramBlocks(TComPort& port, TStatusBar& statusBar, const std::vector<TImageBlock>& blocks,
                      std::string& result, const TProgramOptions& options = {},
                      TProgramBlocks* done = nullptr);
bool RunVerifyBlocks(TComPort& port, TStatusBar& statusBar, const std::vector<TImageBlock>& blocks,
                     std::string& result);

// How an erase runs where a front end may choose. The defaults are the window's: the fixed
// limits of the erase commands, and no layout (so no mode 4).
struct TEraseOptions {
  // Limits that grow with what is erased: the whole flash (also by Readout Unprotect), or the
  // pages and sectors of mode 4.
  bool sizedLimits = false;
  // The pages or sectors of the flash (FlashLayout), for mode 4.
  std::vector<TEraseUnit> layout;
};

// What an erase of the command line fell back to after the chip refused one: nothing; every unit
// of the flash in place of a whole-flash erase; one unit per command in place of one command for
// several.
enum class TEraseFallback { None, Units, Single };

// Twice the largest erase times of the vendors' data sheets. A mass erase takes up to about 16 s
// per MiB; never below the fixed 700 ms.
uint32_t WholeFlashEraseLimitMs(uint32_t flashBytes);
// A page or sector takes up to about 32 s per MiB plus 0.5 s of its own (F4: 0.8 s for 16 KiB,
// 2.4 s for 64 KiB, 4 s for 128 KiB); never below the fixed 5000 ms of one page.
uint32_t UnitsEraseLimitMs(uint64_t bytes, size_t units);

// How a read-out runs where a front end may choose. The defaults are the window's: from FLASH to
// the end that the end field gives, in whole 256-byte blocks, into the file the dialog names.
struct TReadOutOptions {
  // When set, exactly the bytes from First to Last (inclusive, absolute addresses, at most
  // ImageSize of them) are read, the last block only as long as it needs to be, and the end field
  // is not asked. Memory beside the flash (system memory, option bytes, RAM) refuses a read that
  // runs past its end, so no block goes further than asked.
  bool range = false;
  uint32_t first = 0;
  uint32_t last = 0;
  // False: no dialog and no file; the bytes stay in ReadBackImage from ReadBase on, for the front
  // end to hand on.
  bool toFile = true;
};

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
  // How erases run (the window keeps the defaults).
  virtual TEraseOptions EraseOptions() const { return {}; }
  // How the read-out runs (the window keeps the defaults).
  virtual TReadOutOptions ReadOutOptions() const { return {}; }
  // Loads the image file for program, verify and the automatic sequence: the window's loader
  // unless a front end takes files otherwise.
  virtual bool LoadImage(const std::string& fileName, std::string& message) {
    return LoadImageFile(fileName, message);
  }
  // The ranges of offsets that the last successful LoadImage gave bytes for; nullptr when the
  // loader does not report them.
  virtual const TImageRanges* ImageRanges() const { return nullptr; }
  // How programming runs (the window keeps the default: every block written).
  virtual TProgramOptions ProgramOptions() const { return {}; }
  // What programming did with the blocks, once it has ended (also after a failure).
  virtual void BlocksProgrammed(const TProgramBlocks& blocks) { (void)blocks; }
  // Whether blocks that fail on the link go over it again (the window keeps the default: never).
  virtual TRetryOptions RetryOptions() const { return {}; }
  // A block went over the link again.
  virtual void BlockRepeated() {}
  // The product ID that Get ID answered, for views that keep records; the answer list shows it.
  virtual void ChipIdRead(uint32_t productId) { (void)productId; }
  // Which fallback the last erase took and whether it erased, for views that keep records.
  virtual void EraseFallbackUsed(TEraseFallback fallback, bool erased) {
    (void)fallback;
    (void)erased;
  }
};

// The raw answers of an identification, acknowledge bytes included.
struct TIdentAnswers {
  std::string get;
  std::string version;
  std::string id;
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
  // The answers of the last identification, as far as it came.
  const TIdentAnswers& Answers() const { return answers_; }
  // Bytes of the last read-out that came from the chip: all of them after a complete one, the
  // blocks before the failing one otherwise.
  uint32_t ReadOutBytes() const { return readOutBytes_; }

 private:
  TComPort& port_;
  TOperationView& view_;
  bool succeeded_ = false;
  TIdentAnswers answers_;
  uint32_t readOutBytes_ = 0;
};

}  // namespace morvane
