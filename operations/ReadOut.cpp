#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "bootloader/Bootloader.h"
#include "image/FlashImage.h"
#include "operations/OperationSteps.h"
#include "operations/Operations.h"
#include "platform/AsciiText.h"
#include "platform/Files.h"
#include "platform/HexText.h"
#include "platform/InOutError.h"
#include "platform/TextFile.h"
#include "platform/Tick.h"
#include "settings/Settings.h"

namespace morvane {
namespace {

// The read-out goes into a new file beside the one chosen, which takes its place only when the
// read completed: a failure leaves the user's file as it was (a backup is never emptied).
class OutputFile {
 public:
  explicit OutputFile(const std::string& fileName) : file_(fileName) {}

  void Write(const uint8_t* data, size_t count) {
    if (!file_.Write(data, count)) ThrowInOutError(file_.Target(), errno ? errno : EIO);
  }
  void Commit() { file_.Commit(); }
  void Discard() { file_.Discard(); }

 private:
  TReplacementFile file_;
};

}  // namespace

bool ParseReadOutEnd(const std::string& text, uint32_t& number) {
  const std::string upper = AsciiUpper(text);
  const size_t start = upper.find("BIS") != std::string::npos ? 3 : 0;
  uint64_t value = 0;
  bool anyDigit = false;
  for (size_t i = start; i < upper.size(); ++i) {
    const int digit = HexDigitValue(upper[i]);
    if (digit < 0) continue;
    anyDigit = true;
    value = value * 16 + static_cast<uint64_t>(digit);
    if (value > 0xFFFFFFFFu) return false;
  }
  if (!anyDigit) return false;
  number = static_cast<uint32_t>(value);
  return true;
}

uint32_t ReadOutLastOffset(uint32_t number, bool& clamped) {
  const uint32_t last = (number == 0 || number >= ImageSize) ? IniRec.FLeng - 1 : number;
  // FLENG may lie beyond the buffer, or wrap to the top for a FLENG of 0.
  clamped = last >= ImageSize;
  return clamped ? ImageSize - 1 : last;
}

void TOperations::AusleseButtonClick() {
  succeeded_ = false;
  readOutBytes_ = 0;
  view_.RepaintButton(TOperationButton::Auslese);
  const TReadOutOptions options = view_.ReadOutOptions();
  std::string fileName;
  if (options.toFile && !view_.AskReadOutFile(fileName)) return;
  view_.RepaintWindow();
  TStatusBar& bar = view_.StatusBar();
  uint32_t first = IniRec.Flash;
  uint32_t total = 0;
  // A FLENG beyond the buffer is read up to the buffer's end, and the text says so.
  bool clamped = false;
  if (options.range) {
    if (options.last < options.first || options.last - options.first >= ImageSize) {
      bar.SetText("ungültiger Lesebereich $" + HexFixed(options.first, 8) + " bis $" +
                  HexFixed(options.last, 8));
      return;
    }
    first = options.first;
    total = options.last - options.first + 1;
  } else {
    uint32_t number = 0;
    if (!ParseReadOutEnd(view_.ReadOutEndText(), number)) {
      view_.SetReadOutEndRed(true);
      return;
    }
    total = ReadOutLastOffset(number, clamped) + 1;
  }

  std::optional<OutputFile> file;
  if (options.toFile) file.emplace(fileName);
  bar.SetText("verbinde..");
  if (!SyncBootloader(port_)) {
    bar.SetText("keine Verbindung.");
    if (file) file->Discard();
    return;
  }
  ReadBase = first;
  ReadBackImage.fill(0xFF);
  // The texts name offsets from FLASH, as the window's do, unless the read starts elsewhere.
  const uint32_t shownBase = first == IniRec.Flash ? 0 : first;
  const uint32_t startMs = GetTickMs();
  TBlockTransfer link = ViewTransfer(port_, view_);
  for (uint32_t offset = 0; offset < total; offset += 256) {
    bar.SetText("lese $" + HexFixed(ReadBase + offset, 8));
    bar.Repaint();
    bar.Progress({TProgressPhase::ReadOut, offset, total, ReadBase + offset});
    const uint32_t length = options.range ? std::min(256u, total - offset) : 256u;
    std::string message;
    if (link.Read(ReadBase + offset, length, message) != TBlockTransfer::ReadResult::Read) {
      bar.SetText(HexFixed(shownBase + offset, 8) + " " + message);
      readOutBytes_ = offset;
      if (file) file->Discard();
      return;
    }
  }
  const uint32_t endMs = GetTickMs();
  readOutBytes_ = total;
  bar.Progress({TProgressPhase::ReadOut, total, total, ReadBase + total});
  if (file) file->Write(ReadBackImage.data(), total);
  // Appended piece by piece: GCC 12 takes "literal" + std::string&& for an overlapping copy (a
  // false -Wrestrict in Release builds).
  std::string text = "gelesen ";
  if (shownBase != 0) {
    text += '$';
    text += HexFixed(first, 8);
    text += ' ';
  }
  text += "bis $";
  text += HexFixed(shownBase == 0 ? total - 1 : first + (total - 1), 8);
  text += ", fertig nach " + std::to_string(endMs - startMs) + " ms.";
  if (clamped) text += " Rest nicht gelesen: Flash größer als der 2-MiB-Lesepuffer";
  bar.SetText(text);
  bar.Repaint();
  if (file) file->Commit();
  succeeded_ = !clamped;
  StartApplication(port_, IniRec.ApStart == 1);
}

}  // namespace morvane
