#include "settings/ConfigFileCheck.h"

#include <string_view>

#include "platform/Files.h"
#include "platform/TextFile.h"

namespace morvane {

bool IsConfigurationFile(const std::string& fileName) {
  static constexpr std::string_view Keys[] = {
      "BAUD ",  "COM ",   "RESET ", "BOOT ",    "APSTART ", "UNLOCK ", "CHIPNAM ",
      "FLASH ", "FLENG ", "PAGES ", "PAGETYP ", "INI ",     "HEX ",    "LABER "};
  if (!FileExists(fileName)) return false;
  TextFileReader reader;
  if (!reader.Open(fileName)) return false;
  std::string line;
  while (reader.ReadLine(line))
    for (std::string_view key : Keys)
      if (line.starts_with(key)) return true;
  return false;
}

}  // namespace morvane
