#include "cli/CommandRun.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "bootloader/Bootloader.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ConsoleView.h"
#include "cli/FailureTexts.h"
#include "cli/Report.h"
#include "image/FlashImage.h"
#include "operations/ChipDetection.h"
#include "platform/Files.h"
#include "platform/HexText.h"
#include "platform/InOutError.h"
#include "platform/StopRequest.h"
#include "platform/SystemFiles.h"
#include "serial/ComPort.h"
#include "serial/CountingDriver.h"
#include "settings/FlashLayout.h"
#include "settings/Settings.h"
#include "settings/Targets.h"

namespace morvane::cli {
namespace {

// The command's name on the command line, as the records name it.
std::string CommandName(Flow flow) {
  if (flow == &TOperations::TestChipButtonClick) return "identify";
  if (flow == &TOperations::EraseAllButtonClick) return "erase";
  if (flow == &TOperations::LeertestButtonClick) return "blank";
  if (flow == &TOperations::ProgStartButtonClick) return "program";
  if (flow == &TOperations::VerifyButtonClick) return "verify";
  if (flow == &TOperations::AusleseButtonClick) return "read";
  return "auto";
}

int64_t MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// The read-out file named on the command line. The flow writes it itself (beside it, renamed
// over it only when every byte came); what is left here is to refuse a file that cannot be
// replaced before the chip is asked, and to keep what came of a failed read.
class ReadOutTarget {
 public:
  explicit ReadOutTarget(std::string fileName) : fileName_(std::move(fileName)) {}
  const std::string& FileName() const { return fileName_; }

  // Empty when the file may be written (a link: its target), else why not.
  std::string Refusal() const {
    const std::string target = ResolveLinks(fileName_);
    std::error_code ec;
    const auto status = std::filesystem::status(PathOf(target), ec);
    if (ec || !std::filesystem::exists(status)) return {};
    if (!std::filesystem::is_regular_file(status))
      return fileName_ + " ist keine gewöhnliche Datei; nichts gelesen";
    if (!system::MayWrite(target)) return fileName_ + " ist schreibgeschützt; nichts gelesen";
    return {};
  }

  // What becomes of the file after a failure, for the message: it stays as it was, and the bytes
  // that came go to FILE.teil, or FILE.teil.1, .2 ... when that name is taken (nothing of the
  // user's is replaced).
  std::string KeepPart(uint32_t bytes) const {
    if (bytes == 0) return fileName_ + " unverändert, nichts gelesen";
    // Only a read cut at the end of the read-back buffer completes short of the flash's end; it
    // has replaced the file.
    if (bytes == ImageSize)
      return fileName_ + " enthält nur die ersten " + std::to_string(bytes) + " Bytes";
    const std::string unchanged = fileName_ + " unverändert; ";
    std::string part = fileName_ + ".teil";
    std::FILE* file = nullptr;
    int error = 0;
    for (int n = 1; n <= 1000; ++n) {
      errno = 0;
      file = system::CreateNewFile(part);
      error = errno ? errno : EIO;
      if (file || error != EEXIST) break;
      part = fileName_ + ".teil." + std::to_string(n);
    }
    if (!file)
      return unchanged + "Teildaten nicht gespeichert (" + part + ": " + std::strerror(error) + ")";
    errno = 0;
    const bool written = std::fwrite(ReadBackImage.data(), 1, bytes, file) == bytes;
    error = errno ? errno : EIO;
    if (std::fclose(file) != 0 || !written) {
      std::error_code ec;
      std::filesystem::remove(PathOf(part), ec);
      return unchanged + "Teildaten nicht gespeichert (" + part + ": " + std::strerror(error) + ")";
    }
    return unchanged + "die " + std::to_string(bytes) + " gelesenen Bytes in " + part;
  }

 private:
  std::string fileName_;
};

using EraseUnits = std::vector<TEraseUnit>;

// More units than Extended Erase can number: no chip has them, and a list of them would only
// exhaust the memory.
constexpr int32_t kMaxEraseUnits = 65536;

// The pages or sectors of the flash as the settings describe them. Throws UsageError when they
// describe none.
EraseUnits EraseLayout(uint32_t productId) {
  const std::string unitName = IniRec.PageTyp == 'S' ? "Sektoren" : "Pages";
  if (IniRec.Pages <= 0 || IniRec.Pages > kMaxEraseUnits)
    throw UsageError("ungültige Flash-Aufteilung: PAGES " + std::to_string(IniRec.Pages) +
                     ", erlaubt sind 1 bis " + std::to_string(kMaxEraseUnits) + " " + unitName);
  EraseUnits layout = FlashLayout(IniRec.FLeng, IniRec.Pages, IniRec.PageTyp, productId);
  if (layout.empty())
    throw UsageError("ungültige Flash-Aufteilung: FLENG " + std::to_string(IniRec.FLeng) +
                     " Bytes lassen sich nicht in " + std::to_string(IniRec.Pages) + " " +
                     unitName + " (PAGETYP " +
                     std::string(1, IniRec.PageTyp ? IniRec.PageTyp : '?') +
                     ") aufteilen; --mode 4 braucht die Aufteilung");
  return layout;
}

// What is wrong with the identification for a command line that relies on it: every answer
// complete and closed by its acknowledge. Empty when nothing is.
std::string IdentificationFault(const TIdentAnswers& a) {
  if (std::string f = GetAnswerFault(a.get); !f.empty()) return "Get: " + f;
  if (std::string f = VersionAnswerFault(a.version); !f.empty()) return "Get Version: " + f;
  if (std::string f = IdAnswerFault(a.id); !f.empty()) return "Get ID: " + f;
  return {};
}

// One command on this process's one device, as the steps of a run: prepare the settings, open
// the port, detect the chip, operate, finish the record. A step that fails leaves its text and
// returns false; Finish alone prints the outcome and writes the record, so that a stop, a failure
// and a success are recorded alike.
class CommandRun {
 public:
  CommandRun(const CommonOptions& common, Flow flow, FlowSetup setup)
      : common_(common), flow_(flow), setup_(std::move(setup)) {}
  // A command that is none of the flows: the step on the chip in the flow's place.
  CommandRun(const CommonOptions& common, const ChipStep& step)
      : common_(common), flow_(nullptr), step_(&step) {}

  int Execute() {
    PrepareSettings();
    started_ = std::chrono::steady_clock::now();
    if (Proceed() && CheckFiles() && OpenPort() && Proceed() && Detect() && Proceed()) Operate();
    return Finish();
  }

 private:
  bool Identify() const { return flow_ == &TOperations::TestChipButtonClick; }
  bool ReadOut() const { return flow_ == &TOperations::AusleseButtonClick; }
  bool EraseByImage() const {
    return flow_ == &TOperations::EraseAllButtonClick && IniRec.Unlock == EraseModeImageOnly;
  }
  // Mode 4 erases the pages or sectors the image covers: the one use of the flash's layout.
  bool ErasesByUnits() const {
    return (flow_ == &TOperations::EraseAllButtonClick || flow_ == &TOperations::AutoButtonClick) &&
           IniRec.Unlock == EraseModeImageOnly;
  }
  bool UsesImage() const {
    return flow_ == &TOperations::ProgStartButtonClick ||
           flow_ == &TOperations::VerifyButtonClick || flow_ == &TOperations::AutoButtonClick;
  }

  // A step's failure: the text that ends the run.
  bool Fail(const std::string& text) {
    failure_ = text;
    return false;
  }
  // A stop that came between two steps ends the run before the next one.
  bool Proceed() { return !StopRequested() || Fail({}); }

  // The settings and what the command was given; a wrong use ends here with UsageError, before
  // the port is opened.
  void PrepareSettings() {
    prepared_ = morvane::cli::PrepareSettings(common_, chipList_);
    if (!setup_.imageFile.empty()) IniRec.Hex = setup_.imageFile;
    setup_.finishing.HoldStart();
    if (UsesImage() && IniRec.Hex.empty())
      throw UsageError("keine Image-Datei: Datei angeben oder HEX in der Konfiguration setzen");
    if (EraseByImage() && IniRec.Hex.empty())
      throw UsageError("--mode 4 löscht, was das Image belegt: erase DATEI angeben");
    CheckImageOptions(setup_.image, IniRec.Hex, UsesImage() || EraseByImage());
    if (ReadOut() && setup_.readOutFile.empty())
      throw UsageError("keine Zieldatei für das Auslesen angegeben");
    uint32_t endNumber = 0;
    if (ReadOut() && !setup_.readOutEnd.empty() && !ParseReadOutEnd(setup_.readOutEnd, endNumber))
      throw UsageError("ungültiges Ende der Auslese: \"" + setup_.readOutEnd +
                       "\" (hexadezimal, höchstens 32 Bit)");
    // A layout that the settings give is checked before a byte is sent; one of a detected chip
    // once its catalogue entry is taken.
    if (ErasesByUnits() && !prepared_.detectChip) EraseLayout(prepared_.productId);
    bar_ = std::make_unique<ConsoleStatusBar>(
        stderr, !common_.quiet && !common_.events && StderrIsTerminal(), common_.events);
    view_ = std::make_unique<ConsoleView>(*bar_, chipList_, IniRec.Unlock);
    imageLoader_ = std::make_unique<ImageLoader>(setup_.image, !common_.quiet && !common_.events);
    view_->SetImageLoader(imageLoader_.get());
    recordFile_ = ReadOut()                       ? setup_.readOutFile
                  : UsesImage() || EraseByImage() ? IniRec.Hex
                                                  : std::string();
  }

  // A read-out file that cannot be replaced is refused before the chip is asked.
  bool CheckFiles() {
    if (!ReadOut()) return true;
    target_ = std::make_unique<ReadOutTarget>(setup_.readOutFile);
    if (std::string refusal = target_->Refusal(); !refusal.empty()) return Fail(refusal);
    return true;
  }

  // As the window has it when an operation starts: COM, BAUD, even parity, open. A device that
  // does not open as a serial port gets no byte.
  bool OpenPort() {
    auto counting = std::make_unique<CountingDriver>(PortDriver(common_));
    wire_ = counting.get();
    port_ = std::make_unique<TComPort>(std::move(counting));
    if (std::string error = OpenPortOrDescribe(*port_, IniRec.Baud, 2); !error.empty())
      return Fail(error);
    // Unlike the window, the command line leaves the processor free while it waits for the chip,
    // and hands each frame to the system in one call.
    port_->SetWaitStrategy(TWaitStrategy::Block);
    port_->SetWholeFrames(true);
    // Slow links answer late and stray bytes shift a reply: the command line checks for both.
    port_->SetStrictReplies(true);
    return true;
  }

  // Identifies the chip and takes its catalogue entry, as the window's connection test does,
  // unless the settings gave the chip.
  bool Detect() {
    productId_ = prepared_.productId;
    if (prepared_.detectChip && !Identify()) {
      std::string message;
      if (!DetectChip(*port_, productId_, message)) return Fail("Chip nicht erkannt: " + message);
      view_->ChipIdRead(productId_);
      const int k = FindTargetById(productId_);
      if (k < 0)
        return Fail("Chip-ID " + HexFixed(productId_, 4) +
                    " steht nicht im Katalog targets.cfi; den Chip mit --chip NAME oder --config "
                    "DATEI angeben");
      ApplyTarget(k);
      // A child of a run on several devices hands the parent only its events and record.
      if (!common_.quiet && !common_.events)
        Print(stderr, "Chip " + chipList_[static_cast<size_t>(k)] + " (ID " +
                          HexFixed(productId_, 4) + ")");
    }
    if (productId_ != 0) view_->ChipIdRead(productId_);
    if (step_ && !prepared_.detectChip && !SyncBootloader(*port_))
      return Fail("keine Verbindung zum Chip:" + LinkMessage);
    return true;
  }

  bool OperateStep() {
    const StepResult result = step_->run(*port_, common_.quiet || common_.events);
    operated_ = true;
    succeeded_ = result.ok;
    finalText_ = result.text;
    if (succeeded_) {
      protection_ = step_->protectionOnSuccess;
      if (step_->startAfter) StartApplication(*port_, IniRec.ApStart == 1);
    }
    return succeeded_;
  }

  bool Operate() {
    if (step_) return OperateStep();
    if (EraseByImage()) {
      std::string message;
      if (!view_->LoadImage(IniRec.Hex, message)) return Fail(message);
    }
    view_->SetEraseOptions({true, ErasesByUnits() ? EraseLayout(productId_) : EraseUnits{}});
    // Blocks of 0xFF are left out; verify still reads them.
    view_->SetProgramOptions({true});
    if (ReadOut()) {
      view_->SetReadOutFile(target_->FileName());
      // The text as the user would type it into the window's field: a "bis" put in front of it
      // here would make the field skip the wrong three characters of a text that holds its own.
      view_->SetReadOutEndText(!setup_.readOutEnd.empty() ? setup_.readOutEnd
                                                          : "bis " + HexFixed(IniRec.FLeng - 1, 8));
    }
    operations_ = std::make_unique<TOperations>(*port_, *view_);
    try {
      (operations_.get()->*flow_)();
    } catch (const EInOutError& error) {
      return Fail(error.what());
    }
    operated_ = true;
    succeeded_ = operations_->Succeeded();
    if (Identify() && succeeded_) {
      note_ = IdentificationFault(operations_->Answers());
      succeeded_ = note_.empty();
    }
    if (target_ && !succeeded_) note_ = target_->KeepPart(operations_->ReadOutBytes());
    finalText_ = bar_->Text();
    if (StopRequested()) return false;
    if (!succeeded_ && !Identify()) AddReadProtectionNote(*port_, finalText_, note_);
    succeeded_ = setup_.finishing.Run(*port_, succeeded_, finalText_, note_,
                                      common_.quiet || common_.events);
    protection_ = setup_.finishing.Protection();
    return succeeded_;
  }

  // The port's reason when its device went away during the run.
  std::optional<PortError> Vanished() const {
    if (!port_) return std::nullopt;
    PortError error = port_->LastError();
    if (error.kind != PortErrorKind::Gone) return std::nullopt;
    return error;
  }

  // The one text of the run's end as the command line tells it; the window's routines keep their
  // own words, which name a time-out for a stop or a device that went away.
  std::string OutcomeText(bool stopped) const {
    const RunPosition at{bar_->CurrentProgress(), IniRec.Flash};
    const bool done = operated_ && succeeded_;
    if (stopped) return done ? "abgebrochen; " + finalText_ : StopText(at);
    if (done) return finalText_;
    if (const auto gone = Vanished()) return VanishedText(*gone, at);
    return FailureText(operated_ ? finalText_ : failure_, at);
  }

  // What the operation printed: the answers and the chip line, the outcome and a note.
  void PrintOutcome(const std::string& outcome, const std::string& note) {
    const bool done = operated_ && succeeded_;
    std::FILE* out = done ? stdout : stderr;
    if (operated_ && !common_.quiet) {
      for (const std::string& line : view_->Answers()) Print(out, line);
      // A chip taken from an answer that is not whole may be the wrong one.
      if (done && !view_->ChipLine().empty()) Print(out, view_->ChipLine());
    }
    // With -q a failed identification tells only which answer was wrong.
    if (!outcome.empty() && (!common_.quiet || !Identify() || note.empty())) Print(out, outcome);
    if (!note.empty()) Print(stderr, note);
    std::fflush(stdout);
  }

  // The one way out of every run: the outcome on the console and the record. A run that a stop
  // signal cut short is "abgebrochen", whatever its last step left.
  int Finish() {
    const int64_t ms = MillisecondsSince(started_);
    bar_->ClearProgress();
    const bool stopped = StopRequested();
    if (operated_ && !stopped && view_->ReadOutEndRed()) {
      Print(stderr, "ungültiges Ende der Auslese: \"" + view_->ReadOutEndText() +
                        "\" (hexadezimal, höchstens 32 Bit)");
      return ExitUsage;
    }
    const std::string outcome = OutcomeText(stopped);
    // After a stop only what became of the read-out file is worth a note: the answers that an
    // identification missed were cut short by the stop.
    const std::string note = stopped && !ReadOut() ? std::string() : note_;
    PrintOutcome(outcome, note);
    const std::string text = note.empty() ? outcome : outcome + "; " + note;
    int code = operated_ && succeeded_ ? ExitOk : ExitFailed;
    if (stopped) code = StopExitCode() != 0 ? StopExitCode() : static_cast<int>(ExitFailed);
    if (common_.stats && wire_) {
      std::fprintf(stderr, "gesendet: %llu Bytes, empfangen: %llu Bytes, Dauer: %lld ms\n",
                   static_cast<unsigned long long>(wire_->Sent()),
                   static_cast<unsigned long long>(wire_->Received()), static_cast<long long>(ms));
    }
    RunRecord record = MakeRecord(common_, step_ ? step_->name : CommandName(flow_), *view_, *bar_,
                                  text, code, ms, recordFile_);
    record.protection = protection_;
    return DeliverRecord(common_, record) || stopped ? code : static_cast<int>(ExitFailed);
  }

  const CommonOptions& common_;
  const Flow flow_;
  FlowSetup setup_;
  const ChipStep* step_ = nullptr;
  std::vector<std::string> chipList_;
  PreparedSettings prepared_;
  std::unique_ptr<ConsoleStatusBar> bar_;
  std::unique_ptr<ConsoleView> view_;
  std::unique_ptr<ImageLoader> imageLoader_;
  std::string recordFile_;
  std::chrono::steady_clock::time_point started_;
  CountingDriver* wire_ = nullptr;
  std::unique_ptr<TComPort> port_;
  uint32_t productId_ = 0;
  std::unique_ptr<ReadOutTarget> target_;
  std::unique_ptr<TOperations> operations_;
  bool operated_ = false;  // the flow ran to its end
  bool succeeded_ = false;
  std::string failure_;     // why a step ended the run before the flow's end
  std::string note_;        // what the command line adds to the flow's text
  std::string finalText_;   // the flow's final text, with what the steps after it did
  std::string protection_;  // for the record: what the run did to the read protection
};

}  // namespace

int RunFlow(const CommonOptions& common, Flow flow, FlowSetup setup) {
  return CommandRun(common, flow, std::move(setup)).Execute();
}

int RunChipStep(const CommonOptions& common, const ChipStep& step) {
  return CommandRun(common, step).Execute();
}

}  // namespace morvane::cli
