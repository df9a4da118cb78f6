#include "cli/SerialNumber.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/Files.h"
#include "platform/HexText.h"
#include "platform/InOutError.h"
#include "platform/SystemFiles.h"

namespace morvane::cli {
namespace {

constexpr uint32_t kMaxDigits = 20;  // every 64-bit number

// The lock is held for as long as the object lives.
class FileLock {
 public:
  explicit FileLock(const std::string& fileName) : handle_(system::LockFile(fileName)) {}
  ~FileLock() { system::UnlockFile(handle_); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Held() const { return handle_ != -1; }

 private:
  intptr_t handle_;
};

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The number FILE holds; nullopt with the reason when it holds none.
std::optional<uint64_t> ReadNumber(const std::string& fileName, std::string& fault) {
  errno = 0;
  std::FILE* file = system::OpenFile(fileName, "rb");
  if (!file) {
    if (errno == ENOENT) return 1;
    fault = fileName + ": " + std::strerror(errno ? errno : EIO);
    return std::nullopt;
  }
  std::string text;
  char buffer[64];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() < 256)
    text.append(buffer, n);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    fault = fileName + ": nicht lesbar";
    return std::nullopt;
  }
  size_t first = 0;
  size_t last = text.size();
  while (first < last && IsSpace(text[first])) ++first;
  while (last > first && IsSpace(text[last - 1])) --last;
  const std::string digits = text.substr(first, last - first);
  const auto notANumber = [&] {
    fault = fileName + " enthält keine Seriennummer (eine Dezimalzahl): \"" + digits.substr(0, 40) +
            "\"";
    return std::nullopt;
  };
  if (digits.empty() || digits.size() > kMaxDigits) return notANumber();
  uint64_t number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return notANumber();
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (number > (std::numeric_limits<uint64_t>::max() - digit) / 10) return notANumber();
    number = number * 10 + digit;
  }
  return number;
}

}  // namespace

std::string ParseSerialOption(const std::string& text, SerialOption& option) {
  const size_t at = text.rfind('@');
  if (at == std::string::npos || at == 0)
    return "\"" + text + "\": erwartet DATEI@ADRESSE[:FORMAT], etwa nummer.txt@7FFC:u32";
  SerialOption o;
  o.file = text.substr(0, at);
  std::string rest = text.substr(at + 1);
  std::string format = "u32";
  if (const size_t colon = rest.find(':'); colon != std::string::npos) {
    format = rest.substr(colon + 1);
    rest.erase(colon);
  }
  if (!ParseAddress(rest)) return NotAnAddress(rest);
  o.addressText = rest;
  if (format == "u32") {
    o.ascii = false;
    o.width = 4;
  } else if (format.rfind("ascii", 0) == 0 && format.size() > 5 && format.size() <= 7 &&
             std::all_of(format.begin() + 5, format.end(),
                         [](char c) { return c >= '0' && c <= '9'; })) {
    o.ascii = true;
    o.width = static_cast<uint32_t>(std::stoul(format.substr(5)));
    if (o.width < 1 || o.width > kMaxDigits)
      return "Format " + format + ": asciiN mit N von 1 bis " + std::to_string(kMaxDigits);
  } else {
    return "unbekanntes Format \"" + format + "\": u32 (32 Bit little-endian) oder asciiN (N " +
           "Dezimalziffern, 1 bis " + std::to_string(kMaxDigits) + ")";
  }
  option = o;
  return {};
}

std::optional<std::vector<uint8_t>> SerialBytes(const SerialOption& option, uint64_t number,
                                                std::string& fault) {
  std::vector<uint8_t> bytes;
  if (!option.ascii) {
    if (number > 0xFFFFFFFFu) {
      fault = "Seriennummer " + std::to_string(number) + " passt nicht in 32 Bit (u32)";
      return std::nullopt;
    }
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(number >> (8 * i)));
    return bytes;
  }
  const std::string digits = std::to_string(number);
  if (digits.size() > option.width) {
    fault = "Seriennummer " + digits + " hat mehr als " + std::to_string(option.width) +
            " Ziffern (ascii" + std::to_string(option.width) + ")";
    return std::nullopt;
  }
  const std::string padded = std::string(option.width - digits.size(), '0') + digits;
  bytes.assign(padded.begin(), padded.end());
  return bytes;
}

SerialPlace PlaceSerial(const SerialOption& option, const FlashSpan& flash,
                        const TImageRanges* ranges, bool overwrite) {
  SerialPlace place;
  const FlashAddress at = AddressInFlash("--serial", option.addressText, flash);
  if (!at.address) {
    place.fault = at.fault;
    return place;
  }
  const uint64_t end = uint64_t{*at.address} + option.width;
  if (end > uint64_t{flash.start} + flash.length) {
    place.fault = "--serial: die " + std::to_string(option.width) + " Bytes ab $" +
                  HexFixed(*at.address, 8) + " reichen über das Ende des Flash ($" +
                  HexFixed(static_cast<uint32_t>(uint64_t{flash.start} + flash.length - 1), 8) +
                  ")";
    return place;
  }
  const uint32_t offset = *at.address - flash.start;
  if (ranges && !overwrite)
    for (const TImageRange& r : *ranges)
      if (r.Start < offset + option.width && offset < r.End) {
        place.fault = "--serial: $" + HexFixed(*at.address, 8) + " bis $" +
                      HexFixed(static_cast<uint32_t>(end - 1), 8) +
                      " liegt in den Bytes der Datei; mit --serial-overwrite dort schreiben";
        return place;
      }
  place.offset = offset;
  return place;
}

std::optional<uint64_t> TakeSerialNumber(const std::string& fileName, std::string& fault) {
  errno = 0;
  FileLock lock(fileName + ".lock");
  if (!lock.Held()) {
    fault = fileName + ".lock: " + std::strerror(errno ? errno : EIO);
    return std::nullopt;
  }
  const std::optional<uint64_t> number = ReadNumber(fileName, fault);
  if (!number) return std::nullopt;
  if (*number == std::numeric_limits<uint64_t>::max()) {
    fault = fileName + ": nach " + std::to_string(*number) + " gibt es keine Nummer mehr";
    return std::nullopt;
  }
  try {
    // The file holds the next number before this board uses its own: a board that fails keeps
    // its number, and no other board gets it.
    ReplaceFileContents(fileName, std::to_string(*number + 1) + "\n");
  } catch (const EInOutError& error) {
    fault = error.what();
    return std::nullopt;
  }
  return number;
}

}  // namespace morvane::cli
