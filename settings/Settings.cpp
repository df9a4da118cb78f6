#include "settings/Settings.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/Files.h"
#include "platform/InOutError.h"
#include "platform/TextFile.h"

namespace morvane {

TIniRec IniRec;

void ClearIniRec() {
  IniRec = TIniRec{};
}

void ApplyDefaults() {
  IniRec.Baud = 28800;
  IniRec.Com = 1;
  IniRec.Reset = 1;
  IniRec.Boot = 4;
  IniRec.ChipNam = "STM32F???";
  IniRec.Flash = 0x08000000;
  IniRec.FLeng = 0x40000;
  IniRec.Pages = 1;
  IniRec.PageTyp = 'P';
  IniRec.ApStart = 0;
  IniRec.Unlock = 0;
  IniRec.Laber = 9600;
  IniRec.Ini.clear();
  IniRec.Hex.clear();
}

int32_t DigitsToInt(std::string_view text) {
  int64_t value = 0;
  bool any = false;
  for (char c : text) {
    if (c < '0' || c > '9') continue;
    any = true;
    // Once above the limit it stays there, whatever digits follow; stop before int64 overflows.
    if (value <= INT32_MAX) value = value * 10 + (c - '0');
  }
  if (!any || value > INT32_MAX) return 0;
  return static_cast<int32_t>(value);
}

char ValueChar(std::string_view line) {
  // 1-based positions as the rule is stated; line[pos - 1] is the character at pos.
  const size_t n = line.size();
  size_t pos = 1;
  while (pos < n && line[pos - 1] != ' ') ++pos;
  while (pos < n && line[pos - 1] == ' ') ++pos;
  return pos <= n ? line[pos - 1] : ' ';
}

namespace {

bool StartsWith(const std::string& line, std::string_view key) {
  return line.size() >= key.size() && std::string_view(line).substr(0, key.size()) == key;
}

// Skips a fixed seven columns whatever the key's length, so "INI name" loses three characters
// of the name; files written so far rely on exactly this. A column is a character, as in the
// single-byte code page the files come from: the line is UTF-8 by now, and cutting it within a
// character would leave a value that reads back differently once written.
std::string TextValue(const std::string& line) {
  size_t start = 0;
  for (int column = 0; column < 7 && start < line.size(); ++column) {
    ++start;
    while (start < line.size() && (static_cast<unsigned char>(line[start]) & 0xC0) == 0x80) ++start;
  }
  size_t blanks = start;
  while (blanks < line.size() && line[blanks] == ' ') ++blanks;
  return line.substr(blanks);
}

// PAGETYP is one byte of the record, as in the code page the files come from: a character beyond
// ASCII is held as its Windows-1252 byte and written back as that character in UTF-8, so that
// a file read and written again reads back the same record.
char PageTypeValue(const std::string& line) {
  const char first = ValueChar(line);
  if (static_cast<unsigned char>(first) < 0x80) return first;
  // ValueChar's rule again, for where the character starts.
  size_t pos = 1;
  while (pos < line.size() && line[pos - 1] != ' ') ++pos;
  while (pos < line.size() && line[pos - 1] == ' ') ++pos;
  return Windows1252Of(std::string_view(line).substr(pos - 1));
}

void ApplyLine(const std::string& line) {
  if (StartsWith(line, "BAUD ")) {
    IniRec.Baud = DigitsToInt(line);
  } else if (StartsWith(line, "LABER ")) {
    IniRec.Laber = DigitsToInt(line);
  } else if (StartsWith(line, "FLASH ")) {
    IniRec.Flash = static_cast<uint32_t>(DigitsToInt(line));
  } else if (StartsWith(line, "FLENG ")) {
    IniRec.FLeng = static_cast<uint32_t>(DigitsToInt(line));
  } else if (StartsWith(line, "PAGES ")) {
    IniRec.Pages = DigitsToInt(line);
  } else if (StartsWith(line, "PAGETYP ")) {
    IniRec.PageTyp = PageTypeValue(line);
  } else if (StartsWith(line, "COM ")) {
    IniRec.Com = DigitsToInt(line);
  } else if (StartsWith(line, "RESET ")) {
    IniRec.Reset = DigitsToInt(line);
  } else if (StartsWith(line, "BOOT ")) {
    IniRec.Boot = DigitsToInt(line);
  } else if (StartsWith(line, "APSTART ")) {
    IniRec.ApStart = DigitsToInt(line);
  } else if (StartsWith(line, "UNLOCK ")) {
    IniRec.Unlock = DigitsToInt(line);
  } else if (StartsWith(line, "CHIPNAM ")) {
    IniRec.ChipNam = TextValue(line);
  } else if (StartsWith(line, "INI ")) {
    IniRec.Ini = TextValue(line);
  } else if (StartsWith(line, "HEX ")) {
    IniRec.Hex = TextValue(line);
  }
}

void AddLine(std::string& out, const char* keyField, const std::string& value) {
  out += keyField;
  out += value;
  out += "\r\n";
}

}  // namespace

bool ReadConfigFile(const std::string& fileName) {
  if (fileName.empty()) return false;
  // POSIX opens a folder for reading and fails only at the first read; on Windows it cannot be
  // opened at all. Both count as a file that cannot be opened.
  std::error_code ec;
  if (std::filesystem::is_directory(PathOf(fileName), ec)) return false;
  TextFileReader reader;
  if (!reader.OpenText(fileName)) return false;
  ClearIniRec();
  std::string line;
  while (reader.ReadLine(line)) ApplyLine(line);
  reader.Close();
  return true;
}

bool WriteConfigFile(const std::string& fileName) {
  if (fileName.empty()) return false;
  std::string out;
  AddLine(out, "BAUD    ", std::to_string(IniRec.Baud));
  AddLine(out, "COM     ", std::to_string(IniRec.Com));
  AddLine(out, "RESET   ", std::to_string(IniRec.Reset));
  AddLine(out, "BOOT    ", std::to_string(IniRec.Boot));
  AddLine(out, "APSTART ", std::to_string(IniRec.ApStart));
  AddLine(out, "UNLOCK  ", std::to_string(IniRec.Unlock));
  AddLine(out, "CHIPNAM ", IniRec.ChipNam);
  AddLine(out, "FLASH   ", std::to_string(IniRec.Flash));
  AddLine(out, "FLENG   ", std::to_string(IniRec.FLeng));
  AddLine(out, "PAGES   ", std::to_string(IniRec.Pages));
  AddLine(out, "PAGETYP ", Utf8FromWindows1252(std::string(1, IniRec.PageTyp)));
  AddLine(out, "INI     ", IniRec.Ini);
  AddLine(out, "HEX     ", IniRec.Hex);
  AddLine(out, "LABER   ", std::to_string(IniRec.Laber));

  ReplaceFileContents(fileName, out);
  return true;
}

}  // namespace morvane
