#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace morvane {

// The settings of one working set-up; fields in the order of the configuration keys' record.
struct TIniRec {
  int32_t Baud = 0;     // BAUD
  int32_t Com = 0;      // COM
  int32_t Reset = 0;    // RESET: line code 0..4
  int32_t Boot = 0;     // BOOT: line code 0..4
  std::string ChipNam;  // CHIPNAM
  uint32_t Flash = 0;   // FLASH: chip address of image index 0
  uint32_t FLeng = 0;   // FLENG: flash length in bytes
  int32_t Pages = 0;    // PAGES
  char PageTyp = '\0';  // PAGETYP: 'P' pages, 'S' sectors
  int32_t ApStart = 0;  // APSTART: 1 starts the application after an operation
  int32_t Unlock = 0;   // UNLOCK: erase mode 0..3
  int32_t Laber = 0;    // LABER: terminal baud rate
  std::string Ini;      // INI: the configuration file these settings are saved into
  std::string Hex;      // HEX: the image file
};

extern TIniRec IniRec;

// Every number 0, texts empty, PAGETYP the zero character.
void ClearIniRec();
// The built-in defaults of a first start.
void ApplyDefaults();

// Replaces IniRec with the file's contents. False (record untouched) for an empty name or a
// file that cannot be opened.
bool ReadConfigFile(const std::string& fileName);
// Writes the fourteen CR LF lines. False for an empty name; throws EInOutError when the file
// cannot be created or written, and then the file is as it was: the lines replace it in one step.
bool WriteConfigFile(const std::string& fileName);

// All decimal digits of text as one number; 0 without digits or above 2147483647.
int32_t DigitsToInt(std::string_view text);
// The first non-blank character after the first word of line; a blank when there is none.
char ValueChar(std::string_view line);

}  // namespace morvane
