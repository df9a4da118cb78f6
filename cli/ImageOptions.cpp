#include "cli/ImageOptions.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "cli/AddressOption.h"
#include "cli/CommonOptions.h"
#include "platform/HexText.h"

namespace morvane::cli {
namespace {

bool IsBinary(const std::string& fileName) {
  return ImageFormatOf(fileName) == TImageFormat::Binary;
}

// The first offset of the ranges at or past FLENG; none when every byte lies in the flash.
std::optional<uint32_t> FirstBeyond(const TImageRanges& ranges, uint32_t fleng) {
  for (const TImageRange& r : ranges)
    if (r.End > fleng) return std::max(r.Start, fleng);
  return std::nullopt;
}

}  // namespace

std::string ImageFormatsHelp(bool placement) {
  std::string text;
  for (size_t i = 0; i < ImageFormats.size(); ++i) {
    const TImageFormatEntry& format = ImageFormats[i];
    if (i > 0) text += i + 1 == ImageFormats.size() ? " oder " : ", ";
    text += std::string(format.Name) + " (" + ImageFormatExtensions(format);
    if (format.Format == TImageFormat::Elf && placement)
      text += "; jede Sektion an ihrer Ladeadresse, wie objcopy sie schreibt";
    if (format.Format == TImageFormat::Binary)
      text += placement ? ", ab dem Flash-Anfang oder ab --address" : ", ab --address";
    text += ")";
  }
  return text;
}

void AddImageOptions(CLI::App* command, ImageOptions& options) {
  command
      ->add_option_function<std::string>(
          "--address", [&options](const std::string& text) { options.address = text; },
          "nur für .bin: wohin ihr erstes Byte kommt, ein Offset ab FLASH (4000) oder eine "
          "Flash-Adresse (08004000); ohne Angabe Offset 0")
      ->type_name("ADRESSE")
      ->check(AddressCheck())
      ->group("Optionen");
}

void CheckImageOptions(const ImageOptions& options, const std::string& fileName, bool takesImage) {
  if (!options.address) return;
  if (!takesImage) throw UsageError("--address gilt nur für eine Image-Datei (.bin)");
  if (!IsBinary(fileName))
    throw UsageError("--address gilt nur für .bin-Dateien; " + fileName +
                     " bringt ihre Adressen selbst mit");
}

ImagePlacement PlaceImage(const ImageOptions& options, const FlashSpan& flash) {
  ImagePlacement placement{{flash.start, flash.length, 0}, {}};
  if (!options.address) return placement;
  const FlashAddress at = AddressInFlash("--address", *options.address, flash);
  if (at.address)
    placement.load.BinaryOffset = *at.address - flash.start;
  else
    placement.fault = at.fault;
  return placement;
}

bool ImageLoader::Load(const std::string& fileName, std::string& message) {
  const TImageLoadOptions& p = placement_;
  const TImageLoadOptions& q = loadedPlacement_;
  if (loaded_ && fileName == loadedName_ && p.Flash == q.Flash && p.FLeng == q.FLeng &&
      p.BinaryOffset == q.BinaryOffset) {
    message = loadedMessage_;
    return true;
  }
  loaded_ = false;
  foundNoData_ = false;
  // A binary goes to its offset; the other files bring their addresses.
  TImageLoadOptions load = placement_;
  if (!IsBinary(fileName)) load.BinaryOffset = 0;
  TImageLoadResult result;
  if (!LoadToolchainImage(fileName, load, result, message)) {
    if (message == "...falsche Datei-Endung")
      message += " (bekannt sind " + ImageFileExtensions() + ")";
    return false;
  }
  if (result.Ranges.empty()) {
    foundNoData_ = true;
    message = "keine Daten im Image " + fileName;
    return false;
  }
  // The readers bound offset files by the image buffer only; the chip's flash ends at FLENG.
  if (const std::optional<uint32_t> beyond = FirstBeyond(result.Ranges, load.FLeng)) {
    const uint64_t end = uint64_t{load.Flash} + load.FLeng;
    message = fileName + ": Offset " + HexFixed(*beyond, 8) + " ($" +
              HexFixed(static_cast<uint32_t>(load.Flash + uint64_t{*beyond}), 8) +
              ") liegt ausserhalb des Flash ($" + HexFixed(load.Flash, 8) + " bis $" +
              HexFixed(static_cast<uint32_t>(end - 1), 8) + ")";
    return false;
  }
  if (announce_ && !announced_) {
    if (result.FlashAddresses)
      std::fprintf(stderr, "Adressen ab $%s: Flash-Adressen\n", HexFixed(load.Flash, 8).c_str());
    if (!result.Note.empty()) std::fprintf(stderr, "%s\n", result.Note.c_str());
    announced_ = result.FlashAddresses || !result.Note.empty();
  }
  ranges_ = std::move(result.Ranges);
  crc_ = result.FileCrc32;
  loaded_ = true;
  loadedName_ = fileName;
  loadedPlacement_ = placement_;
  loadedMessage_ = message;
  return true;
}

}  // namespace morvane::cli
