#include <cerrno>
#include <string>

#include "image/FlashImage.h"
#include "image/ImageReaders.h"
#include "platform/Files.h"
#include "platform/HexText.h"
#include "platform/InOutError.h"
#include "platform/TextFile.h"
#include "settings/Settings.h"

namespace morvane {
namespace {

constexpr auto kDigits = HexDigitValues(true);

// One line of an Intel HEX file as the reader walks it. Positions are 1-based; 2 is the first
// digit after the colon. The characters are held as a plain pointer and size so that the stores
// into the image, which may alias anything, do not force them to be read again for every byte.
struct HexLine {
  const char* chars;
  size_t size;
  size_t position = 2;
  uint8_t sum = 0;
  const char* digitError = nullptr;  // the digit error noted in this line

  // A failed digit leaves the position where it is, so every later digit of the line fails the
  // same way and notes the same error again.
  uint8_t NextHexDigit() {
    if (position > size) {
      digitError = "es fehlen Zeichen auf Zeile";
      return 0;
    }
    const int value = kDigits[static_cast<unsigned char>(chars[position - 1])];
    if (value < 0) {
      digitError = "non Hex Zeichen";
      return 0;
    }
    ++position;
    return static_cast<uint8_t>(value);
  }

  uint8_t NextHexByte() {
    const uint8_t high = NextHexDigit();
    const uint8_t low = NextHexDigit();
    const auto value = static_cast<uint8_t>(high * 16 + low);
    sum = static_cast<uint8_t>(sum + value);
    return value;
  }
};

// The window's destination: the image, bounded by the FLASH setting taken at the start.
struct ImageSink {
  uint32_t limit;
  void Begin() { FlashImage.fill(0xFF); }
  // The image ends below a high FLASH setting too; a byte beyond it is refused the same way
  // instead of being lost while the load reports success.
  bool Takes(uint32_t address) const { return address < limit && address < ImageSize; }
  void Store(uint32_t address, uint8_t value, uint32_t) { FlashImage[address] = value; }
};

template <class Sink>
bool ReadIntelHex(const std::string& fileName, Sink& sink, std::string& message,
                  uint32_t* fileCrc = nullptr) {
  message = "keine Datei";
  bool result = false;
  std::string error;
  if (!FileExists(fileName)) return false;

  TextFileReader file;
  errno = 0;
  if (!file.Open(fileName)) ThrowInOutError(fileName, errno ? errno : EIO);
  if (fileCrc) file.KeepCrc32();
  uint32_t lineNumber = 0;
  uint32_t base = 0;
  sink.Begin();

  std::string text;
  for (;;) {
    if (file.AtEnd()) {
      error = "Dateeiende ohne Ende-Record";
      break;
    }
    file.ReadLine(text);
    ++lineNumber;
    HexLine line{text.data(), text.size()};

    if (text.size() < 11 || text[0] != ':') {
      message = "Hexfile: Formatfehler auf Zeile " + std::to_string(lineNumber);
      file.Close();
      return false;
    }

    const uint8_t count = line.NextHexByte();
    const uint8_t offsetHigh = line.NextHexByte();
    const uint8_t offsetLow = line.NextHexByte();
    const uint32_t offset = offsetHigh * 256u + offsetLow;
    const uint8_t type = line.NextHexByte();
    if (line.digitError) {
      error = line.digitError;
      break;
    }

    if (type == 0x00) {
      bool refused = false;
      for (uint32_t i = 0; i < count; ++i) {
        const uint32_t address = base + offset + i;
        if (!sink.Takes(address)) {
          error = "ausserhalb: " + HexFixed(address, 8);
          refused = true;
          break;
        }
        sink.Store(address, line.NextHexByte(), lineNumber);
      }
      if (refused) break;
      line.NextHexByte();
      if (line.digitError) {
        error = line.digitError;
        break;
      }
      if (line.sum != 0) {
        error = "Prüfsummenfehler auf Zeile " + std::to_string(lineNumber) +
                " psum=" + HexFixed(line.sum, 2);
        break;
      }
    } else if (type == 0x01) {
      // Neither its byte count nor its checksum is looked at; the rest of the file is not read.
      message = "..erledigt, nach " + std::to_string(lineNumber) + " Zeilen";
      result = true;
      break;
    } else if (type == 0x02 || type == 0x04) {
      if (count != 2) {
        message = (type == 0x02 ? "unerwarteter Record 2: Länge falsch auf Zeile "
                                : "Format Record 4 falsch auf Zeile ") +
                  std::to_string(lineNumber);
        break;
      }
      const uint8_t high = line.NextHexByte();
      const uint8_t low = line.NextHexByte();
      const uint32_t value = high * 256u + low;
      line.NextHexByte();
      if (line.digitError) {
        error = line.digitError;
        break;
      }
      if (line.sum != 0) {
        error = (type == 0x02 ? "unerwarteter Record 2: Prüfsummenfehler auf Zeile "
                              : "Prüfsummenfehler auf Zeile ") +
                std::to_string(lineNumber);
        break;
      }
      base = type == 0x02 ? value * 16 : value * 65536;
    } else if (type == 0x03) {
      message = "unerwarteter Record 3 auf Zeile " + std::to_string(lineNumber);
      break;
    }
    // Types 05 and above are passed over unread.
  }

  if (!error.empty()) {
    message = error;
    result = false;
  }
  // The rest behind the end record is not read as records, but it is part of the file.
  if (result && fileCrc) *fileCrc = file.FileCrc32();
  file.Close();
  return result;
}

}  // namespace

bool LoadIntelHex(const std::string& fileName, std::string& message) {
  ImageSink sink{IniRec.Flash};
  return ReadIntelHex(fileName, sink, message);
}

bool ReadIntelHexAddresses(const std::string& fileName, TFileBytes& bytes, std::string& message,
                           uint32_t* fileCrc) {
  TFileBytesSink sink{bytes};
  return ReadIntelHex(fileName, sink, message, fileCrc);
}

}  // namespace morvane
