#include <cerrno>
#include <string>
#include <utility>

#include "image/FlashImage.h"
#include "image/ImageReaders.h"
#include "platform/HexText.h"
#include "platform/InOutError.h"
#include "platform/TextFile.h"

namespace morvane {
namespace {

// Upper-case digits only: lower-case letters are wrong characters in this format.
constexpr auto kDigits = HexDigitValues(false);

// One S1/S2/S3 line as the reader walks it. Positions are 1-based; 3 is the first digit after
// the record type. The characters are held as a plain pointer and size so that the stores into
// the image, which may alias anything, do not force them to be read again for every byte.
struct SRecordLine {
  const char* chars;
  size_t size;
  size_t position = 3;
  uint32_t sum = 0;
  int remaining = 0;
  size_t wrongAt = 0;  // position of the pair that was not two hex digits; 0 while none

  // A position beyond the end of the line counts as a wrong character and shows as a blank.
  char CharAt(size_t pos) const { return pos <= size ? chars[pos - 1] : ' '; }

  // False when the pair is not two hex digits; the record ends then.
  bool NextSRecordByte(uint8_t& value) {
    const size_t pos = position;
    position += 2;
    const int high = kDigits[static_cast<unsigned char>(CharAt(pos))];
    const int low = kDigits[static_cast<unsigned char>(CharAt(pos + 1))];
    if ((high | low) < 0) {
      wrongAt = pos;
      return false;
    }
    value = static_cast<uint8_t>(high * 16 + low);
    sum += value;
    --remaining;
    return true;
  }

  std::string WrongCharacters(uint32_t lineNumber) const;
};

std::string LinePrefix(uint32_t lineNumber) {
  return "Fehler in Zeile " + std::to_string(lineNumber) + ": ";
}

std::string SRecordLine::WrongCharacters(uint32_t lineNumber) const {
  return LinePrefix(lineNumber) + "falsche Zeichen " + CharAt(wrongAt) + " " + CharAt(wrongAt + 1);
}

// The window's destination: the image, which is also the bound.
struct ImageSink {
  void Begin() { FlashImage.fill(0xFF); }
  bool Takes(uint32_t address) const { return address < ImageSize; }
  void Store(uint32_t address, uint8_t value, uint32_t) { FlashImage[address] = value; }
};

// Reads one record with addressBytes address bytes; the error text is empty when it is sound.
template <class Sink>
std::string ParseSRecord(const std::string& text, uint32_t lineNumber, int addressBytes,
                         Sink& sink) {
  SRecordLine line{text.data(), text.size()};
  uint8_t value = 0;
  uint32_t address = 0;
  if (!line.NextSRecordByte(value)) return line.WrongCharacters(lineNumber);
  line.remaining = value;
  for (int i = 0; i < addressBytes; ++i) {
    if (!line.NextSRecordByte(value)) return line.WrongCharacters(lineNumber);
    address = address * 256 + value;
  }
  while (line.remaining > 1) {
    if (!line.NextSRecordByte(value)) return line.WrongCharacters(lineNumber);
    if (!sink.Takes(address)) {
      return LinePrefix(lineNumber) + "Adresse " + HexPlain(address) +
             " ist ausserhalb Ladebereich";
    }
    sink.Store(address, value, lineNumber);
    ++address;
  }
  if (!line.NextSRecordByte(value)) return line.WrongCharacters(lineNumber);
  // Count, address, data and checksum bytes add up to FF in a sound record; the message shows
  // what they did add up to.
  if ((line.sum & 0xFF) != 0xFF) {
    return LinePrefix(lineNumber) + "Adresse " + HexPlain(address) + " Pruefsumme ist " +
           HexFixed(line.sum & 0xFF, 2);
  }
  return std::string();
}

template <class Sink>
bool ReadSRecords(const std::string& fileName, Sink& sink, std::string& message,
                  uint32_t* fileCrc = nullptr) {
  message.clear();
  // No existence test first: a missing file is an operating-system failure here.
  TextFileReader file;
  errno = 0;
  if (!file.Open(fileName)) ThrowInOutError(fileName, errno ? errno : EIO);
  if (fileCrc) file.KeepCrc32();
  uint32_t lineNumber = 0;
  sink.Begin();

  std::string text;
  while (file.ReadLine(text)) {
    ++lineNumber;
    if (text.size() < 9 || text[0] != 'S') continue;
    const char type = text[1];
    if (type < '1' || type > '3') continue;
    std::string error = ParseSRecord(text, lineNumber, type - '0' + 1, sink);
    if (!error.empty()) {
      message = std::move(error);
      file.Close();
      return false;
    }
  }
  if (fileCrc) *fileCrc = file.FileCrc32();
  file.Close();
  message = "..erledigt, nach " + std::to_string(lineNumber) + " Zeilen";
  return true;
}

}  // namespace

bool LoadSRecords(const std::string& fileName, std::string& message) {
  ImageSink sink;
  return ReadSRecords(fileName, sink, message);
}

bool ReadSRecordAddresses(const std::string& fileName, TFileBytes& bytes, std::string& message,
                          uint32_t* fileCrc) {
  TFileBytesSink sink{bytes};
  return ReadSRecords(fileName, sink, message, fileCrc);
}

}  // namespace morvane
