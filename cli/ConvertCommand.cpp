// convert: an image as the command line takes it (ELF, HEX and S-record at flash addresses or
// offsets, a binary at --address), written as a file that the window's readers take: Intel HEX
// with records 00, 04 and 01 only, S-records S1/S2/S3 with their end record, or a binary from
// offset 0, each with offsets from FLASH. No port is opened.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/ImageOptions.h"
#include "image/FlashImage.h"
#include "image/ImageLoad.h"
#include "platform/AsciiText.h"
#include "platform/Files.h"
#include "platform/HexText.h"
#include "platform/InOutError.h"
#include "settings/Settings.h"

namespace morvane::cli {
namespace {

enum class Output { IntelHex, SRecord, Binary };

// The window's extensions: its readers are chosen by them.
bool OutputOf(const std::string& fileName, Output& output) {
  const std::string ext = AsciiUpper(FileExtension(fileName));
  if (ext == ".HEX")
    output = Output::IntelHex;
  else if (ext == ".S19")
    output = Output::SRecord;
  else if (ext == ".BIN")
    output = Output::Binary;
  else
    return false;
  return true;
}

// Bytes per data record, as objcopy writes them.
constexpr uint32_t kRecordBytes = 16;

// One record line: hex pairs in upper case (the window's S-record reader takes no lower case) and
// the sum of the bytes for the checksum; lines end in CR LF.
class RecordLine {
 public:
  explicit RecordLine(const char* start) : text_(start) {}
  void Byte(uint8_t b) {
    text_ += HexFixed(b, 2);
    sum_ = static_cast<uint8_t>(sum_ + b);
  }
  void Bytes(uint32_t offset, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) Byte(FlashImage[offset + i]);
  }
  // Intel HEX: the two's complement of the sum; S-record: its ones' complement.
  std::string EndIntelHex() { return Close(static_cast<uint8_t>(-sum_)); }
  std::string EndSRecord() { return Close(static_cast<uint8_t>(~sum_)); }

 private:
  std::string Close(uint8_t checksum) {
    text_ += HexFixed(checksum, 2);
    return text_ + "\r\n";
  }
  std::string text_;
  uint8_t sum_ = 0;
};

// Data records that never cross a 64 KiB boundary, a type 04 record (the upper 16 bits) before
// the first one beyond each boundary, the end record last. The window's reader knows no more.
std::string IntelHexText(const TImageRanges& ranges) {
  std::string text;
  uint32_t upper = 0;
  for (const TImageRange& range : ranges) {
    for (uint32_t at = range.Start; at < range.End;) {
      if (at >> 16 != upper) {
        upper = at >> 16;
        RecordLine line(":");
        for (uint8_t b : {uint8_t{2}, uint8_t{0}, uint8_t{0}, uint8_t{4}}) line.Byte(b);
        line.Byte(static_cast<uint8_t>(upper >> 8));
        line.Byte(static_cast<uint8_t>(upper));
        text += line.EndIntelHex();
      }
      const uint32_t count = std::min({kRecordBytes, range.End - at, 0x10000 - (at & 0xFFFF)});
      RecordLine line(":");
      line.Byte(static_cast<uint8_t>(count));
      line.Byte(static_cast<uint8_t>(at >> 8));
      line.Byte(static_cast<uint8_t>(at));
      line.Byte(0);
      line.Bytes(at, count);
      text += line.EndIntelHex();
      at += count;
    }
  }
  return text + ":00000001FF\r\n";
}

// S1 records with their end record S9 where 16 address bits hold every offset, else S2 and S8,
// else S3 and S7; the end record names no start address.
std::string SRecordText(const TImageRanges& ranges) {
  const uint32_t last = ranges.back().End - 1;
  const int addressBytes = last <= 0xFFFF ? 2 : last <= 0xFFFFFF ? 3 : 4;
  const std::string data = "S" + std::to_string(addressBytes - 1);
  const std::string end = "S" + std::to_string(11 - addressBytes);
  const auto address = [addressBytes](RecordLine& line, uint32_t value) {
    for (int i = addressBytes - 1; i >= 0; --i) line.Byte(static_cast<uint8_t>(value >> (8 * i)));
  };
  std::string text;
  for (const TImageRange& range : ranges) {
    for (uint32_t at = range.Start; at < range.End;) {
      const uint32_t count = std::min(kRecordBytes, range.End - at);
      RecordLine line(data.c_str());
      line.Byte(static_cast<uint8_t>(addressBytes + count + 1));
      address(line, at);
      line.Bytes(at, count);
      text += line.EndSRecord();
      at += count;
    }
  }
  RecordLine line(end.c_str());
  line.Byte(static_cast<uint8_t>(addressBytes + 1));
  address(line, 0);
  return text + line.EndSRecord();
}

struct ConvertSetup {
  std::string in;
  std::string out;
  ImageOptions image;
};

// FLASH and FLENG by which the file is placed: from --chip or --config, else the flash from
// 08000000 with as much room as the image has, since no chip is asked.
void PrepareLayout(const CommonOptions& common) {
  if (common.chip.empty() && common.config.empty()) {
    ClearIniRec();
    ApplyDefaults();
    IniRec.Flash = 0x08000000;
    IniRec.FLeng = ImageSize;
    return;
  }
  std::vector<std::string> chipList;
  if (PrepareSettings(common, chipList).detectChip)
    throw UsageError("convert fragt keinen Chip: den Flash nennen --chip NAME oder --config DATEI");
}

int Convert(const CommonOptions& common, const ConvertSetup& setup) {
  Output output = Output::IntelHex;
  if (!OutputOf(setup.out, output))
    throw UsageError(setup.out +
                     ": das Ziel braucht eine Endung, die das Fenster liest: .hex, .s19 oder .bin");
  CheckImageOptions(setup.image, setup.in, true);
  PrepareLayout(common);

  const ImagePlacement placement = PlaceImage(setup.image, {IniRec.Flash, IniRec.FLeng});
  if (!placement.fault.empty()) throw UsageError(placement.fault);
  if (!FileExists(setup.in)) {
    Print(stderr, setup.in + " gibt es nicht!");
    return ExitFailed;
  }
  // Only looked at: opening a FIFO or a device could wait for ever.
  if (ExistsButNotRegular(setup.in)) {
    Print(stderr, setup.in + " " + NotRegularFileText);
    return ExitFailed;
  }
  // The loader refuses an image without a byte and one beyond FLENG.
  ImageLoader loader(!common.quiet);
  loader.Place(placement.load);
  std::string message;
  if (!loader.Load(setup.in, message)) {
    Print(stderr, loader.FoundNoData() ? message : setup.in + ": " + message);
    return ExitFailed;
  }
  const TImageRanges& ranges = *loader.Ranges();
  const uint32_t end = ranges.back().End;
  // The window's HEX reader ends the image at FLASH.
  if (output == Output::IntelHex && end > IniRec.Flash) {
    Print(stderr, setup.out + ": Offset " + HexFixed(IniRec.Flash, 8) +
                      " liegt nicht unter FLASH, das Fenster nähme die HEX-Datei nicht; .s19 "
                      "oder .bin geht");
    return ExitFailed;
  }

  std::string bytes;
  uint32_t given = 0;
  switch (output) {
    case Output::IntelHex:
      bytes = IntelHexText(ranges);
      break;
    case Output::SRecord:
      bytes = SRecordText(ranges);
      break;
    case Output::Binary:
      bytes.assign(FlashImage.begin(), FlashImage.begin() + end);
      break;
  }
  for (const TImageRange& range : ranges) given += range.End - range.Start;

  TReplacementFile file(setup.out);
  // A failed write leaves the old file as it was; the temporary one goes with the object.
  if (!file.Write(bytes.data(), bytes.size())) ThrowInOutError(setup.out, errno);
  file.Commit();

  const std::string span = "Offsets " + HexFixed(ranges.front().Start, 8) + " bis " +
                           HexFixed(end - 1, 8) + " ab FLASH $" + HexFixed(IniRec.Flash, 8);
  Print(stdout, setup.out + " geschrieben: " +
                    (output == Output::Binary
                         ? std::to_string(end) + " Bytes ab Offset 00000000, Lücken 0xFF; " +
                               std::to_string(given) + " aus der Datei, " + span
                         : std::to_string(given) + " Bytes, " + span));
  return ExitOk;
}

}  // namespace

void SetupConvertCommand(CLI::App& app, CommandContext& context) {
  auto setup = std::make_shared<ConvertSetup>();
  CLI::App* sub = AddCommand(app, "convert",
                             "Image-Datei in eine Datei umschreiben, die das Fenster öffnet (ohne "
                             "Port): Intel-HEX (.hex), S-Record (.s19) oder binär (.bin), mit "
                             "Offsets ab FLASH und demselben Flash-Inhalt");
  sub->add_option("DATEI", setup->in,
                  "Image-Datei: ELF (.elf, .axf), Intel-HEX (.hex), S-Record (.s19, .srec, .s28, "
                  ".s37, .mot) oder binär (.bin, ab --address)")
      ->type_name("")
      ->required();
  sub->add_option("ZIEL", setup->out,
                  "die neue Datei; ihre Endung wählt das Format: .hex, .s19 oder .bin (ab Offset "
                  "0, Lücken 0xFF)")
      ->type_name("")
      ->required();
  AddImageOptions(sub, setup->image);
  sub->footer(
      "Der Flash kommt aus --chip NAME oder --config DATEI, sonst FLASH 08000000 (bis 2 MiB).");
  sub->callback([&context, setup] {
    // Nothing of a port: several devices would run it once per device, and a record names one.
    if (context.common.devices.size() > 1 || context.common.ports.size() > 1)
      throw CLI::ValidationError("convert öffnet keinen Port: mehrere Geräte gehen hier nicht");
    if (!context.common.report.empty())
      throw CLI::ValidationError("convert schreibt keinen Bericht: --report geht hier nicht");
    context.run = [&context, setup] { return Convert(context.common, *setup); };
  });
}

}  // namespace morvane::cli
