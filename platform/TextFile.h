#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// Reads a text file line by line; a line ends at CR LF, LF alone or CR alone. Open passes the
// bytes through unchanged (the image files, whose bytes are ASCII by their format); OpenText
// gives UTF-8 lines for the text files the users write (settings, catalogue).
class TextFileReader {
 public:
  TextFileReader() = default;
  ~TextFileReader();
  TextFileReader(const TextFileReader&) = delete;
  TextFileReader& operator=(const TextFileReader&) = delete;

  // False when the file cannot be opened; errno tells why (NotRegularFileError for a FIFO or a
  // device, which is never waited for: system::OpenRegularFile).
  bool Open(const std::string& fileName);
  // As Open, for a text that editors write in either of two encodings: a UTF-8 byte order mark at
  // its start is dropped, then the rest is read as UTF-8 when it is all valid UTF-8, else as
  // Windows-1252, the code page in which Windows programs write German texts, and turned into
  // UTF-8. Throws EInOutError when the operating system fails to read.
  bool OpenText(const std::string& fileName);
  // From the next block read on, the CRC-32 of the file's bytes is kept (right after Open: of the
  // whole file).
  void KeepCrc32() { keepCrc_ = true; }
  // Reads what is left of the file, and gives the CRC-32 of every byte read since KeepCrc32; no
  // more lines can be read then. Throws EInOutError when the operating system fails to read.
  uint32_t FileCrc32();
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
  bool ReadRawLine(std::string& line);

  std::FILE* file_ = nullptr;
  std::string fileName_;
  // Lines are cut out of whole blocks: reading a byte at a time costs most of an image load.
  std::vector<char> buffer_;
  size_t position_ = 0;
  size_t end_ = 0;
  bool noLfInBlock_ = false;  // no LF from position_ to end_
  bool fromWindows1252_ = false;
  bool keepCrc_ = false;
  uint32_t crc_ = 0;
};

// The UTF-8 byte order mark at the start of a text; editors on Windows write it in front of
// either encoding's bytes.
constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";
// The text without a byte order mark at its start.
inline std::string_view WithoutByteOrderMark(std::string_view text) {
  return text.starts_with(Utf8ByteOrderMark) ? text.substr(Utf8ByteOrderMark.size()) : text;
}

// Whether bytes are valid UTF-8: no stray continuation byte, no overlong form, no surrogate,
// nothing beyond U+10FFFF, no sequence cut off at the end.
bool IsValidUtf8(std::string_view bytes);
// The text of Windows-1252 bytes in UTF-8. The five bytes the code page leaves undefined become
// the control characters of the same number, as Windows itself turns them.
std::string Utf8FromWindows1252(std::string_view bytes);
// The other way for one character: the Windows-1252 byte of the UTF-8 character that text begins
// with (the five undefined bytes as the control characters of their numbers); '?' when the code
// page has no such character or text begins with no whole character.
char Windows1252Of(std::string_view text);

}  // namespace morvane
