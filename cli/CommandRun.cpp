#include "cli/CommandRun.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "bootloader/Bootloader.h"
#include "cli/Addresses.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ConsoleView.h"
#include "cli/FailureTexts.h"
#include "cli/Report.h"
#include "cli/SerialNumber.h"
#include "image/FlashImage.h"
#include "operations/ChipDetection.h"
#include "operations/OperationSteps.h"
#include "platform/Crc32.h"
#include "platform/Files.h"
#include "platform/HexText.h"
#include "platform/InOutError.h"
#include "platform/StopRequest.h"
#include "platform/SystemFiles.h"
#include "serial/ComPort.h"
#include "serial/CountingDriver.h"
#include "settings/BootloaderStartup.h"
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
  // user's is replaced); PartFile names that file then.
  std::string KeepPart(uint32_t bytes) {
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
    partFile_ = part;
    return unchanged + "die " + std::to_string(bytes) + " gelesenen Bytes in " + part;
  }
  // The file that holds the bytes of a failed read; empty when none does.
  const std::string& PartFile() const { return partFile_; }

 private:
  std::string fileName_;
  std::string partFile_;
};

using EraseUnits = std::vector<TEraseUnit>;

// Read Memory has no checksum on its data, and a noisy line or a slow adapter loses a reply now
// and then: a block is read up to three times before it fails the board.
constexpr uint32_t kReadRepeats = 2;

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

// The layout where the settings describe one, else none.
EraseUnits WholeLayout(uint32_t productId) {
  if (IniRec.Pages <= 0 || IniRec.Pages > kMaxEraseUnits) return {};
  return FlashLayout(IniRec.FLeng, IniRec.Pages, IniRec.PageTyp, productId);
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
    startTime_ = std::chrono::system_clock::now();
    stage_ = "prepare";
    if (Proceed() && CheckFiles() && LoadImage() && OpenPort() && Proceed() && Detect() &&
        FitDetectedChip() && TakeSerial() && Proceed())
      Operate();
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
  bool TakesImage() const { return UsesImage() || EraseByImage(); }
  // read -: the bytes go to standard output, and nothing else does.
  bool ReadToStdout() const { return ReadOut() && setup_.readOutFile == "-"; }
  // The settings give the chip (--chip, --config): its flash is known before the port is opened.
  bool FlashKnown() const { return !prepared_.detectChip; }
  FlashSpan Flash() const { return {IniRec.Flash, IniRec.FLeng}; }

  // Writes as the strictest real chip takes them, over the file's own ranges whatever the erase
  // mode. Blocks of 0xFF are left out only where this run has erased them (auto: the whole flash,
  // or in mode 4 the units of the file); verify still reads them.
  TProgramOptions ProgramOptions() const {
    TProgramOptions options;
    options.skipBlankBlocks = flow_ == &TOperations::AutoButtonClick;
    options.fileRanges = true;
    options.granule = StrictestFlashGranule;
    return options;
  }

  // A step's failure: the text that ends the run.
  bool Fail(const std::string& text) {
    failure_ = text;
    return false;
  }
  // A failure that a wrong use of the command line caused, found once the chip was detected.
  bool FailUsage(const std::string& text) {
    usage_ = true;
    return Fail(text);
  }
  // A stop that came between two steps ends the run before the next one.
  bool Proceed() { return !StopRequested() || Fail({}); }

  // The settings and what the command was given; a wrong use ends here with UsageError, before
  // the port is opened.
  void PrepareSettings() {
    prepared_ = morvane::cli::PrepareSettings(common_, chipList_);
    // Outside mode 4 erase takes the whole flash, whatever a file covers: a file given there is
    // a mistake that would cost the user's own boot loader.
    if (flow_ == &TOperations::EraseAllButtonClick && !setup_.imageFile.empty() &&
        IniRec.Unlock != EraseModeImageOnly)
      throw UsageError("erase " + setup_.imageFile +
                       ": eine Datei gilt nur mit --mode 4 (nur die Pages oder Sektoren der "
                       "Datei löschen); im Lösch-Modus " +
                       std::to_string(IniRec.Unlock) +
                       " löscht erase den ganzen Flash, ohne Datei aufrufen");
    if (!setup_.imageFile.empty()) IniRec.Hex = setup_.imageFile;
    setup_.finishing.HoldStart();
    if (UsesImage() && IniRec.Hex.empty())
      throw UsageError("keine Image-Datei: Datei angeben oder HEX in der Konfiguration setzen");
    if (EraseByImage() && IniRec.Hex.empty())
      throw UsageError("--mode 4 löscht, was das Image belegt: erase DATEI angeben");
    CheckImageOptions(setup_.image, IniRec.Hex, TakesImage());
    if (ReadOut() && setup_.readOutFile.empty())
      throw UsageError("keine Zieldatei für das Auslesen angegeben");
    // Bytes only: no text may come between them, and Windows would turn each 0x0A into two.
    if (ReadToStdout()) SetStdoutBinary();
    // A layout that the settings give is checked before a byte is sent; one of a detected chip
    // once its catalogue entry is taken.
    if (ErasesByUnits() && !prepared_.detectChip) EraseLayout(prepared_.productId);
    bar_ = std::make_unique<ConsoleStatusBar>(
        stderr, !common_.quiet && !common_.events && StderrIsTerminal(), common_.events);
    view_ = std::make_unique<ConsoleView>(*bar_, chipList_, IniRec.Unlock);
    imageLoader_ = std::make_unique<ImageLoader>(!common_.quiet && !common_.events);
    view_->SetImageLoader(imageLoader_.get());
    recordFile_ = ReadToStdout() ? std::string()
                  : ReadOut()    ? setup_.readOutFile
                  : TakesImage() ? IniRec.Hex
                                 : std::string();
    if (FlashKnown())
      if (std::string fault = CheckAddresses(); !fault.empty()) throw UsageError(fault);
  }

  // Every address the command was given, against the flash of the settings: empty when each
  // lies where it may, else why one does not. Also plans the read-out's range.
  std::string CheckAddresses() {
    if (TakesImage())
      if (std::string fault = PlaceImage(setup_.image, Flash()).fault; !fault.empty()) return fault;
    if (ReadOut())
      if (std::string fault = PlanReadOut(); !fault.empty()) return fault;
    if (std::string fault = setup_.finishing.CheckAddress(); !fault.empty()) return fault;
    return step_ && step_->checkAddresses ? step_->checkAddresses() : std::string();
  }

  // The range of the read-out: without --from the flash up to --until, with it any memory.
  // Without either, the whole flash as the window reads it.
  std::string PlanReadOut() {
    readOut_ = {};
    readOut_.toFile = !ReadToStdout();
    const std::string& fromText = setup_.readFrom;
    const std::string& untilText = setup_.readOutEnd;
    if (fromText.empty() && untilText.empty()) return {};
    const FlashSpan flash = Flash();
    uint32_t first = flash.start;
    uint32_t last = 0;
    if (fromText.empty()) {
      const FlashAddress until = AddressInFlash("--until", untilText, flash);
      if (!until.address) return until.fault;
      last = *until.address;
    } else {
      const FlashAddress from = ChipAddress("--from", fromText, flash);
      if (!from.address) return from.fault;
      first = *from.address;
      if (untilText.empty()) {
        if (!flash.Holds(first))
          return "--from " + fromText +
                 " liegt nicht im Flash: das Ende des Bereichs mit --until angeben";
        last = static_cast<uint32_t>(uint64_t{flash.start} + flash.length - 1);
      } else {
        const FlashAddress until = ChipAddress("--until", untilText, flash);
        if (!until.address) return until.fault;
        last = *until.address;
        if (last < first)
          return "--until " + untilText + " ($" + HexFixed(last, 8) + ") liegt vor --from " +
                 fromText + " ($" + HexFixed(first, 8) + ")";
      }
    }
    if (last - first >= ImageSize)
      return "$" + HexFixed(first, 8) + " bis $" + HexFixed(last, 8) + " sind " +
             std::to_string(uint64_t{last} - first + 1) +
             " Bytes; höchstens 2 MiB (200000) auf einmal, der Rest mit einem weiteren read "
             "--from";
    readOut_.range = true;
    readOut_.first = first;
    readOut_.last = last;
    return {};
  }

  // The image is read before the port is opened, so that a file that cannot be programmed costs
  // no erase. With the chip still to be detected it is placed for FLASH of the settings and the
  // most the image holds, and placed again for the chip's own flash after detection.
  bool LoadImage() {
    if (!TakesImage()) return true;
    if (FlashKnown()) {
      imageLoader_->Place(PlaceImage(setup_.image, Flash()).load);
    } else {
      const ImagePlacement provisional = PlaceImage(setup_.image, {IniRec.Flash, ImageSize});
      TImageLoadOptions load = provisional.load;
      // Where --address lies is judged against the chip's flash, after detection.
      if (!provisional.fault.empty()) load.BinaryOffset = 0;
      imageLoader_->Place(load);
    }
    std::string message;
    if (imageLoader_->Load(IniRec.Hex, message)) {
      // Where the serial number goes is checked against the file before the port is opened.
      if (FlashKnown() && !setup_.serial.empty())
        if (const SerialPlace place = SerialPlaceInFlash(); !place.offset)
          return FailUsage(place.fault);
      return true;
    }
    // A file without a byte stays so wherever it goes. Any other refusal of a provisional place
    // would name a flash the chip may not have: the chip's own flash decides, after detection.
    if (FlashKnown() || imageLoader_->FoundNoData()) return Fail(message);
    return true;
  }

  // Once the chip is detected, its flash is known: the addresses and the file are checked
  // against it before anything is erased, written or read.
  bool FitDetectedChip() {
    if (FlashKnown() || Identify()) return true;
    if (std::string fault = CheckAddresses(); !fault.empty()) return FailUsage(fault);
    if (!TakesImage()) return true;
    imageLoader_->Place(PlaceImage(setup_.image, Flash()).load);
    std::string message;
    return imageLoader_->Load(IniRec.Hex, message) || Fail(message);
  }

  // A read-out file that cannot be replaced, or an image that is no file, is refused before the
  // chip is asked. Both are only looked at here: opening a FIFO or a device could wait for ever.
  bool CheckFiles() {
    if (TakesImage() && ExistsButNotRegular(IniRec.Hex))
      return Fail(IniRec.Hex + " " + NotRegularFileText + "; nichts gesendet");
    if (!ReadOut() || ReadToStdout()) return true;
    target_ = std::make_unique<ReadOutTarget>(setup_.readOutFile);
    if (std::string refusal = target_->Refusal(); !refusal.empty()) return Fail(refusal);
    return true;
  }

  // As the window has it when an operation starts: COM, BAUD, even parity, open. A device that
  // does not open as a serial port gets no byte.
  bool OpenPort() {
    stage_ = "connect";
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
    port_->SetReplyTiming(true);
    // Its first 0x7F goes out as soon as reset is released, not after the window's pauses.
    port_->SetPromptSync(true);
    return true;
  }

  // Identifies the chip and takes its catalogue entry, as the window's connection test does,
  // unless the settings gave the chip.
  bool Detect() {
    productId_ = prepared_.productId;
    port_->SetBootStartupMs(BootloaderStartupMs(productId_));
    if (prepared_.detectChip && !Identify()) {
      std::string message;
      bool synced = false;
      if (!DetectChip(*port_, productId_, message, &synced)) {
        stage_ = synced ? "detect" : "connect";
        return Fail("Chip nicht erkannt: " + message);
      }
      stage_ = "detect";
      view_->ChipIdRead(productId_);
      // Lines of one ID differ in their flash (F103 xC and xE): its size register tells which. The
      // unique ID is read with it.
      TChipSignature signature = ReadChipSignature(*port_, productId_);
      flashKiB_ = signature.flashKiB;
      uid_ = std::move(signature.uid);
      // The bootloader waits for the job's first command, and the job's synchronisation would
      // only cost a restart.
      port_->SetListening(signature.answered);
      const int k = FindTargetBySize(productId_, flashKiB_);
      if (k < 0)
        return Fail("Chip-ID " + HexFixed(productId_, 4) +
                    " steht nicht im Katalog targets.cfi; den Chip mit --chip NAME oder --config "
                    "DATEI angeben");
      ApplyTarget(k);
      // A child of a run on several devices hands the parent only its events and record.
      if (!common_.quiet && !common_.events) {
        Print(stderr, "Chip " + chipList_[static_cast<size_t>(k)] + " (ID " +
                          HexFixed(productId_, 4) + ")");
        if (std::string doubt = VariantDoubt(k); !doubt.empty()) Print(stderr, doubt);
      }
    }
    if (productId_ != 0) view_->ChipIdRead(productId_);
    port_->SetBootStartupMs(BootloaderStartupMs(productId_));
    if (step_ && !prepared_.detectChip && !SyncBootloader(*port_))
      return Fail("keine Verbindung zum Chip:" + LinkMessage);
    return true;
  }

  // Where other lines share the chip's ID and its flash size did not tell them apart: which was
  // taken, the others, and how to name the right one. Empty where there is no doubt.
  std::string VariantDoubt(int taken) const {
    const std::vector<int> sameId = TargetsWithId(productId_);
    if (sameId.size() < 2) return {};
    const TTargetRec& t = TargetTable[static_cast<size_t>(taken)];
    if (flashKiB_ && uint64_t{t.FlashEnd} - t.FlashStart + 1 == uint64_t{*flashKiB_} * 1024)
      return {};
    std::string others;
    for (int i : sameId) {
      if (i == taken) continue;
      if (!others.empty()) others += ", ";
      others += "\"" + TargetTable[static_cast<size_t>(i)].Name + "\"";
    }
    const std::string why = flashKiB_ ? "die Flash-Größe des Chips, " + std::to_string(*flashKiB_) +
                                            " KiB, hat keine davon"
                                      : "die Flash-Größe des Chips ist nicht lesbar";
    return "Hinweis: mehrere Zeilen des Katalogs haben die Chip-ID " + HexFixed(productId_, 4) +
           ", und " + why + "; genommen: \"" + t.Name + "\", ebenso möglich: " + others +
           "; den richtigen mit --chip NAME angeben";
  }

  // Where --serial puts its number in this chip's flash, beside the file's bytes.
  SerialPlace SerialPlaceInFlash() const {
    SerialOption option;
    ParseSerialOption(setup_.serial, option);
    SerialPlace place =
        PlaceSerial(option, Flash(), imageLoader_->Ranges(), setup_.serialOverwrite);
    if (place.offset && uint64_t{*place.offset} + option.width > ImageSize) {
      place.offset.reset();
      place.fault = "--serial " + option.addressText + " liegt hinter den ersten 2 MiB des Flash";
    }
    return place;
  }

  // --serial: the board's number is taken once the chip is known and written into the image, so
  // that erase, programming and verify treat it as the file's own bytes. A number taken stays the
  // board's, whatever comes of it.
  bool TakeSerial() {
    if (setup_.serial.empty()) return true;
    const SerialPlace place = SerialPlaceInFlash();
    if (!place.offset) return FailUsage(place.fault);
    stage_ = "program";
    SerialOption option;
    ParseSerialOption(setup_.serial, option);
    std::string fault;
    serial_ = TakeSerialNumber(option.file, fault);
    if (!serial_) return Fail("keine Seriennummer: " + fault);
    const auto bytes = SerialBytes(option, *serial_, fault);
    if (!bytes) return Fail(fault + "; nichts geschrieben");
    std::copy(bytes->begin(), bytes->end(), FlashImage.begin() + *place.offset);
    imageLoader_->AddRange(*place.offset, static_cast<uint32_t>(bytes->size()));
    if (!common_.quiet && !common_.events)
      Print(stderr, "Seriennummer " + std::to_string(*serial_) + " an $" +
                        HexFixed(IniRec.Flash + *place.offset, 8));
    return true;
  }

  // The step of a flow that ended without success, by the phases it reached.
  std::string FlowStep() const {
    const auto reached = [this](TProgressPhase phase) {
      return bar_->LastProgress(phase) != nullptr;
    };
    if (Identify()) return "detect";
    if (flow_ == &TOperations::EraseAllButtonClick) return "erase";
    if (flow_ == &TOperations::LeertestButtonClick) return "blank";
    if (ReadOut()) return "read";
    if (reached(TProgressPhase::Verify)) return "verify";
    if (reached(TProgressPhase::Program)) return "program";
    // Auto synchronises in its erase; program and verify before their first block.
    return flow_ == &TOperations::AutoButtonClick ? "erase" : "connect";
  }

  bool OperateStep() {
    stage_ = step_->name;
    const StepResult result = step_->run(*port_, common_.quiet || common_.events);
    operated_ = true;
    succeeded_ = result.ok;
    finalText_ = result.text;
    protection_ = result.protection;
    if (succeeded_ && step_->startAfter && !StopRequested())
      StartApplication(*port_, IniRec.ApStart == 1);
    return succeeded_;
  }

  bool Operate() {
    if (step_) return OperateStep();
    // Modes 0 to 3 use the layout only to fall back from a refused erase, or to name the units of
    // modes 2 and 3 by number: one that the settings do not give leaves them as the window has
    // them.
    view_->SetEraseOptions(
        {true, ErasesByUnits() ? EraseLayout(productId_) : WholeLayout(productId_)});
    view_->SetProgramOptions(ProgramOptions());
    view_->SetRetryOptions({kReadRepeats, true});
    if (ReadOut()) {
      if (target_) view_->SetReadOutFile(target_->FileName());
      view_->SetReadOutOptions(readOut_);
      // Without a range the window's field, as the user would fill it for the whole flash.
      view_->SetReadOutEndText("bis " + HexFixed(IniRec.FLeng - 1, 8));
    }
    operations_ = std::make_unique<TOperations>(*port_, *view_);
    try {
      (operations_.get()->*flow_)();
    } catch (const EInOutError& error) {
      stage_ = FlowStep();
      return Fail(error.what());
    }
    stage_ = FlowStep();
    operated_ = true;
    succeeded_ = operations_->Succeeded();
    if (Identify() && succeeded_) {
      note_ = IdentificationFault(operations_->Answers());
      succeeded_ = note_.empty();
    }
    if (target_ && !succeeded_) note_ = target_->KeepPart(operations_->ReadOutBytes());
    if (ReadToStdout()) WriteReadOutToStdout();
    finalText_ = bar_->Text();
    if (StopRequested()) return false;
    if (!succeeded_ && !Identify()) AddReadProtectionNote(*port_, finalText_, note_);
    const bool flowSucceeded = succeeded_;
    succeeded_ = setup_.finishing.Run(*port_, succeeded_, finalText_, note_,
                                      common_.quiet || common_.events);
    protection_ = setup_.finishing.Protection();
    if (flowSucceeded && !succeeded_) stage_ = setup_.finishing.FailedStep();
    return succeeded_;
  }

  // All or nothing: a script reading the bytes gets them whole or, with the exit code, none.
  void WriteReadOutToStdout() {
    if (!succeeded_) {
      note_ = "nichts auf die Standardausgabe geschrieben";
      return;
    }
    const size_t count = operations_->ReadOutBytes();
    errno = 0;
    const bool written =
        std::fwrite(ReadBackImage.data(), 1, count, stdout) == count && std::fflush(stdout) == 0;
    if (written) return;
    succeeded_ = false;
    note_ = std::string("Standardausgabe: ") + std::strerror(errno ? errno : EIO);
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
    // A stopped run ends with a failure's exit code: its outcome is no result for a script.
    const bool done = operated_ && succeeded_ && !StopRequested();
    std::FILE* out = done && !ReadToStdout() ? stdout : stderr;
    if (operated_ && !common_.quiet) {
      for (const std::string& line : view_->Answers()) Print(out, line);
      // A chip taken from an answer that is not whole may be the wrong one.
      if (done && !view_->ChipLine().empty()) Print(out, view_->ChipLine());
      // The automatic sequence ends with the text of its verify: what its erase fell back to
      // would not show otherwise (a failed erase says it in its own text).
      const TEraseFallback fallback = view_->EraseFallback();
      if (flow_ == &TOperations::AutoButtonClick && view_->ErasedAfterFallback())
        Print(out, "Löschen: " + EraseRefusalNote(fallback == TEraseFallback::Units,
                                                  fallback == TEraseFallback::Single, true));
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
    int code = operated_ && succeeded_ ? ExitOk : usage_ ? ExitUsage : ExitFailed;
    if (stopped) code = StopExitCode() != 0 ? StopExitCode() : static_cast<int>(ExitFailed);
    if (common_.stats && wire_) {
      std::fprintf(stderr, "gesendet: %llu Bytes, empfangen: %llu Bytes, Dauer: %lld ms\n",
                   static_cast<unsigned long long>(wire_->Sent()),
                   static_cast<unsigned long long>(wire_->Received()), static_cast<long long>(ms));
    }
    const auto [file, crc] = RecordedFile();
    RunRecord record = MakeRecord(common_, step_ ? step_->name : CommandName(flow_), *view_, *bar_,
                                  text, code, ms, file, crc);
    record.protection = protection_;
    record.flashKiB = flashKiB_;
    record.uid = uid_;
    record.serial = serial_;
    record.start = UtcTimestampMs(startTime_);
    record.end = UtcTimestampMs(std::chrono::system_clock::now());
    record.step = code == ExitOk ? std::string() : stage_;
    return DeliverRecord(common_, record) || stopped ? code : static_cast<int>(ExitFailed);
  }

  // The record's file and CRC-32: of the image's bytes as the loader read them, or of the bytes
  // a read fetched, with the file that holds them; no CRC where no byte was loaded or read.
  std::pair<std::string, std::optional<uint32_t>> RecordedFile() const {
    if (!ReadOut()) return {recordFile_, imageLoader_ ? imageLoader_->FileCrc32() : std::nullopt};
    const uint32_t bytes = operations_ ? operations_->ReadOutBytes() : 0;
    if (bytes == 0) return {recordFile_, std::nullopt};
    const std::string& part = target_ ? target_->PartFile() : recordFile_;
    return {part.empty() ? recordFile_ : part, Crc32(ReadBackImage.data(), bytes)};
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
  std::chrono::system_clock::time_point startTime_;
  std::string stage_;               // the step under way, for the record of a failure
  std::optional<uint64_t> serial_;  // the number --serial took for this board
  CountingDriver* wire_ = nullptr;
  std::unique_ptr<TComPort> port_;
  uint32_t productId_ = 0;
  std::optional<uint32_t> flashKiB_;  // the chip's flash-size register, read at detection
  std::optional<std::string> uid_;    // the chip's unique ID, read at detection
  std::unique_ptr<ReadOutTarget> target_;
  std::unique_ptr<TOperations> operations_;
  bool operated_ = false;  // the flow ran to its end
  bool succeeded_ = false;
  std::string failure_;  // why a step ended the run before the flow's end
  bool usage_ = false;   // failure_ is a wrong use of the command line
  TReadOutOptions readOut_;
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
