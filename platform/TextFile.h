#pragma once

#include <cstdio>
#include <string>
#include <vector>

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
  // Reads the next block into the buffer; false at the end of the file.
  bool Fill();

  std::FILE* file_ = nullptr;
  std::string fileName_;
  // Lines are cut out of whole blocks: reading a byte at a time costs most of an image load.
  std::vector<char> buffer_;
  size_t position_ = 0;
  size_t end_ = 0;
  bool noLfInBlock_ = false;  // no LF from position_ to end_
};

// Opens fileName for reading as bytes (UTF-8 names on every platform); nullptr when it cannot.
std::FILE* OpenFile(const std::string& fileName, const char* mode);

}  // namespace morvane
