#include <cerrno>
#include <cstdint>
#include <cstdio>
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
  std::string fileName;
  if (!view_.AskReadOutFile(fileName)) return;
  view_.RepaintWindow();
  uint32_t number = 0;
  if (!ParseReadOutEnd(view_.ReadOutEndText(), number)) {
    view_.SetReadOutEndRed(true);
    return;
  }
  // A FLENG beyond the buffer is read up to the buffer's end, and the text says so.
  bool clamped = false;
  const uint32_t last = ReadOutLastOffset(number, clamped);

  OutputFile file(fileName);
  TStatusBar& bar = view_.StatusBar();
  bar.SetText("verbinde..");
  if (!SyncBootloader(port_)) {
    bar.SetText("keine Verbindung.");
    file.Discard();
    return;
  }
  ReadBase = IniRec.Flash;
  ReadBackImage.fill(0xFF);
  const uint32_t startMs = GetTickMs();
  const uint32_t total = last + 1;
  TBlockTransfer link = ViewTransfer(port_, view_);
  for (uint32_t offset = 0; offset <= last; offset += 256) {
    bar.SetText("lese $" + HexFixed(ReadBase + offset, 8));
    bar.Repaint();
    bar.Progress({TProgressPhase::ReadOut, offset, total, ReadBase + offset});
    std::string message;
    if (link.Read(ReadBase + offset, 256, message) != TBlockTransfer::ReadResult::Read) {
      bar.SetText(HexFixed(offset, 8) + " " + message);
      readOutBytes_ = offset;
      file.Discard();
      return;
    }
  }
  const uint32_t endMs = GetTickMs();
  readOutBytes_ = last + 1;
  bar.Progress({TProgressPhase::ReadOut, total, total, ReadBase + total});
  file.Write(ReadBackImage.data(), size_t{last} + 1);
  std::string text = "gelesen bis $" + HexFixed(last, 8) + ", fertig nach " +
                     std::to_string(endMs - startMs) + " ms.";
  if (clamped) text += " Rest nicht gelesen: Flash größer als der 2-MiB-Lesepuffer";
  bar.SetText(text);
  bar.Repaint();
  file.Commit();
  succeeded_ = !clamped;
  StartApplication(port_, IniRec.ApStart == 1);
}

}  // namespace morvane
