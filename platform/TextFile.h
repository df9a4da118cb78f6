#pragma once

#include <cstdio>
#include <string>

namespace morvane {

// Reads a text file line by line; a line ends at CR LF, LF alone or CR alone. Bytes are passed
// through unchanged (no encoding is assumed).
class TextFileReader {
 public:
  TextFileReader() = default;
  ~TextFileReader();
  TextFileReader(const TextFileReader&) = delete;
  TextFileReader& operator=(const TextFileReader&) = delete;

  // False when the file cannot be opened; errno tells why.
  bool Open(const std::string& fileName);
  // True when at least one more line can be read.
  bool AtEnd();
  // The next line without its ending; false at the end of the file. Throws EInOutError when the
  // operating system fails to read.
  bool ReadLine(std::string& line);
  // Throws EInOutError when closing fails.
  void Close();

 private:
  int Peek();
  int Get();

  std::FILE* file_ = nullptr;
  std::string fileName_;
  int pending_ = -2;  // one byte of look-ahead; -2 none
};

// Opens fileName for reading as bytes (UTF-8 names on every platform); nullptr when it cannot.
std::FILE* OpenFile(const std::string& fileName, const char* mode);

}  // namespace morvane
