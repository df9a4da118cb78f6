#include "image/FlashImage.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "image/ImageReaders.h"
#include "platform/AsciiText.h"
#include "platform/Files.h"
#include "platform/HexText.h"
#include "platform/InOutError.h"
#include "platform/SystemFiles.h"
#include "settings/Settings.h"

namespace morvane {

std::array<uint8_t, ImageSize> FlashImage;
std::array<uint8_t, ImageSize> ReadBackImage{};
uint32_t ReadBase = 0;

namespace {

// The window fills the image again when it is created; this only spares a program without a
// window (the command line, tests) an image of zeros, which would look like data.
[[maybe_unused]] const bool imageErased = (FlashImage.fill(0xFF), true);

void CloseOrThrow(std::FILE* file, const std::string& fileName) {
  if (std::fclose(file) != 0) ThrowInOutError(fileName, errno ? errno : EIO);
}

}  // namespace

bool LoadImageFile(const std::string& fileName, std::string& message) {
  const std::string ext = AsciiUpper(FileExtension(fileName));
  if (ext == ".HEX") return LoadIntelHex(fileName, message);
  if (ext == ".S19") return LoadSRecords(fileName, message);
  if (ext == ".BIN") return LoadBinary(fileName, message);
  message = "...falsche Datei-Endung";
  return false;
}

bool LoadBinary(const std::string& fileName, std::string& message) {
  uint32_t length = 0;
  return ReadBinaryAt(fileName, 0, IniRec.FLeng, length, message);
}

bool ReadBinaryAt(const std::string& fileName, uint32_t offset, uint32_t flashLength,
                  uint32_t& loaded, std::string& message) {
  loaded = 0;
  message = "keine Datei";
  if (!FileExists(fileName)) return false;

  FlashImage.fill(0xFF);

  errno = 0;
  std::FILE* file = system::OpenRegularFile(fileName);
  if (!file) ThrowInOutError(fileName, errno ? errno : EIO);
  // The size through the file system: the C library's ftell is 32-bit on Windows.
  std::error_code ec;
  const uintmax_t length = std::filesystem::file_size(PathOf(fileName), ec);
  if (ec) {
    std::fclose(file);
    throw EInOutError(fileName, ec.message());
  }

  // Behind an offset the message says where the file would end.
  const std::string where = offset == 0
                                ? std::string()
                                : ": ab Offset " + HexFixed(offset, 8) + " reicht sie bis " +
                                      HexFixed(static_cast<uint32_t>(std::min<uintmax_t>(
                                                   offset + length - (length > 0), UINT32_MAX)),
                                               8);
  if (length > ImageSize || offset + length > ImageSize) {
    message = "Datei ist zu groß" + where;
    CloseOrThrow(file, fileName);
    return false;
  }
  if (offset + length > flashLength) {
    message = "Datei ist zu groß für diesen Chip" + where;
    CloseOrThrow(file, fileName);
    return false;
  }

  errno = 0;
  const size_t arrived =
      std::fread(FlashImage.data() + offset, 1, static_cast<size_t>(length), file);
  if (arrived < length && std::ferror(file)) {
    const int error = errno ? errno : EIO;
    std::fclose(file);
    ThrowInOutError(fileName, error);
  }
  if (arrived < length) {
    message =
        "Lesefehler: gelesen " + std::to_string(arrived) + ", Dateilänge " + std::to_string(length);
    CloseOrThrow(file, fileName);
    return false;
  }

  CloseOrThrow(file, fileName);
  loaded = static_cast<uint32_t>(arrived);
  message = fileName + " gelesen. " + std::to_string(arrived) + " Bytes";
  return true;
}

}  // namespace morvane
