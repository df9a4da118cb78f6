#include "settings/ConfigFileCheck.h"

#include <cstdio>
#include <string_view>

#include "image/ImageFormats.h"
#include "platform/Files.h"
#include "platform/SystemFiles.h"
#include "platform/TextFile.h"

namespace morvane {
namespace {

// A byte that no text editor puts into a settings file: the control characters but tab, CR and
// LF. Firmware images hold them all over, also where a line happens to begin with a key.
bool IsForeignControl(unsigned char b) {
  return (b < 0x20 && b != '\t' && b != '\r' && b != '\n') || b == 0x7F;
}

bool StartsWithKey(std::string_view line) {
  static constexpr std::string_view Keys[] = {
      "BAUD ",  "COM ",   "RESET ", "BOOT ",    "APSTART ", "UNLOCK ", "CHIPNAM ",
      "FLASH ", "FLENG ", "PAGES ", "PAGETYP ", "INI ",     "HEX ",    "LABER "};
  for (std::string_view key : Keys)
    if (line.starts_with(key)) return true;
  return false;
}

}  // namespace

bool IsConfigurationFile(const std::string& fileName) {
  if (ImageFormatOf(fileName)) return false;
  if (!FileExists(fileName)) return false;
  std::FILE* file = system::OpenRegularFile(fileName);
  if (file == nullptr) return false;
  // One byte past the limit tells a file that is too long.
  std::string bytes(MaxConfigurationFileSize + 1, '\0');
  const size_t n = std::fread(bytes.data(), 1, bytes.size(), file);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed || n > MaxConfigurationFileSize) return false;
  bytes.resize(n);
  // The mark goes first, as in the reader, whatever the encoding behind it.
  std::string_view text = WithoutByteOrderMark(bytes);
  // Lines end at CR LF, LF or CR, as the reader cuts them; the keys are ASCII in either encoding.
  bool anyKey = false;
  while (!text.empty()) {
    const size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    anyKey = anyKey || StartsWithKey(line);
    // The writer puts PAGETYP down as its one byte, whatever it is: a record read from a file
    // without that line holds a NUL there.
    if (line.size() == 9 && line.starts_with("PAGETYP ")) line.remove_suffix(1);
    for (const char c : line)
      if (IsForeignControl(static_cast<unsigned char>(c))) return false;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return anyKey;
}

}  // namespace morvane
