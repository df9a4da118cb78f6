#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/AsciiText.h"
#include "platform/Files.h"

// The image file formats that the command line's loader takes, and their extensions: the one
// table for the loader, the command line's help and the configuration check (which never takes
// an image for settings). Header only, so that the settings library can ask it without linking
// the readers. The window's readers and its file dialog keep their own, shorter list.
namespace morvane {

enum class TImageFormat { IntelHex, SRecord, Elf, Binary };

struct TImageFormatEntry {
  TImageFormat Format;
  std::string_view Name;                       // as the help names it
  std::array<std::string_view, 5> Extensions;  // lower case; unused places empty
};

inline constexpr std::array<TImageFormatEntry, 4> ImageFormats{{
    {TImageFormat::Elf, "ELF", {".elf", ".axf"}},
    {TImageFormat::IntelHex, "Intel-HEX", {".hex"}},
    {TImageFormat::SRecord, "S-Record", {".s19", ".srec", ".s28", ".s37", ".mot"}},
    {TImageFormat::Binary, "binär", {".bin"}},
}};

// The format that fileName's extension names, in any case; none for another extension.
inline std::optional<TImageFormat> ImageFormatOf(const std::string& fileName) {
  const std::string extension = AsciiLower(FileExtension(fileName));
  if (extension.empty()) return std::nullopt;
  for (const TImageFormatEntry& entry : ImageFormats)
    for (std::string_view e : entry.Extensions)
      if (e == extension) return entry.Format;
  return std::nullopt;
}

// The extensions of one format, for the help and messages: ".s19, .srec, .s28, .s37, .mot".
inline std::string ImageFormatExtensions(const TImageFormatEntry& entry) {
  std::string list;
  for (std::string_view e : entry.Extensions) {
    if (e.empty()) continue;
    if (!list.empty()) list += ", ";
    list += e;
  }
  return list;
}

// Every extension the loader takes: ".elf, .axf, .hex, .s19, ...".
inline std::string ImageFileExtensions() {
  std::string list;
  for (const TImageFormatEntry& entry : ImageFormats)
    list += (list.empty() ? "" : ", ") + ImageFormatExtensions(entry);
  return list;
}

}  // namespace morvane
