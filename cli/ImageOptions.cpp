#include "cli/ImageOptions.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "cli/CommonOptions.h"
#include "platform/HexText.h"
#include "settings/Settings.h"

namespace morvane::cli {
namespace {

bool IsBinary(const std::string& fileName) {
  return ImageFormatOf(fileName) == TImageFormat::Binary;
}

// The offset from FLASH that the address names: a flash address in the flash, or an offset in it.
bool ResolveAddress(uint32_t address, uint32_t& offset, std::string& message) {
  const uint64_t flashEnd = uint64_t{IniRec.Flash} + IniRec.FLeng;
  if (address >= IniRec.Flash && address < flashEnd) {
    offset = address - IniRec.Flash;
    return true;
  }
  if (address < IniRec.FLeng) {
    offset = address;
    return true;
  }
  message = "--address " + HexFixed(address, 8) + " liegt weder im Flash ($" +
            HexFixed(IniRec.Flash, 8) + " bis $" +
            HexFixed(static_cast<uint32_t>(flashEnd - 1), 8) +
            ") noch ist es ein Offset darin (0 bis " +
            HexFixed(IniRec.FLeng == 0 ? 0 : IniRec.FLeng - 1, 8) + ")";
  return false;
}

}  // namespace

bool ParseAddress(const std::string& text, uint32_t& value) {
  size_t at = 0;
  int base = 10;
  if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) {
    at = 2;
    base = 16;
  } else if (text.rfind('$', 0) == 0) {
    at = 1;
    base = 16;
  }
  if (at == text.size()) return false;
  uint64_t v = 0;
  for (size_t i = at; i < text.size(); ++i) {
    const int digit = base == 16                         ? HexDigitValue(text[i])
                      : text[i] >= '0' && text[i] <= '9' ? text[i] - '0'
                                                         : -1;
    if (digit < 0) return false;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    if (v > UINT32_MAX) return false;
  }
  value = static_cast<uint32_t>(v);
  return true;
}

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
          "--address",
          [&options](const std::string& text) {
            uint32_t value = 0;
            ParseAddress(text, value);  // the check below has refused what does not parse
            options.address = value;
          },
          "nur für .bin: wohin die Datei kommt, ein Offset ab FLASH oder eine Flash-Adresse "
          "(0x08004000, $4000 oder dezimal); ohne Angabe Offset 0")
      ->type_name("ADRESSE")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            uint32_t value = 0;
            if (ParseAddress(text, value)) return {};
            return "\"" + text +
                   "\" ist keine Adresse (hexadezimal mit 0x oder $, sonst dezimal; höchstens 32 "
                   "Bit)";
          },
          ""))
      ->group("Optionen");
}

void CheckImageOptions(const ImageOptions& options, const std::string& fileName, bool takesImage) {
  if (!options.address) return;
  if (!takesImage) throw UsageError("--address gilt nur für eine Image-Datei (.bin)");
  if (!IsBinary(fileName))
    throw UsageError("--address gilt nur für .bin-Dateien; " + fileName +
                     " bringt ihre Adressen selbst mit");
}

bool ImageLoader::Load(const std::string& fileName, std::string& message) {
  loaded_ = false;
  TImageLoadOptions load{IniRec.Flash, IniRec.FLeng, 0};
  if (options_.address && IsBinary(fileName) &&
      !ResolveAddress(*options_.address, load.BinaryOffset, message))
    return false;
  TImageLoadResult result;
  if (!LoadToolchainImage(fileName, load, result, message)) {
    if (message == "...falsche Datei-Endung")
      message += " (bekannt sind " + ImageFileExtensions() + ")";
    return false;
  }
  if (announce_ && !announced_) {
    if (result.FlashAddresses)
      std::fprintf(stderr, "Adressen ab $%s: Flash-Adressen\n", HexFixed(IniRec.Flash, 8).c_str());
    if (!result.Note.empty()) std::fprintf(stderr, "%s\n", result.Note.c_str());
    announced_ = result.FlashAddresses || !result.Note.empty();
  }
  ranges_ = std::move(result.Ranges);
  crc_ = result.FileCrc32;
  loaded_ = true;
  return true;
}

}  // namespace morvane::cli
