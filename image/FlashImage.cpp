#include "image/FlashImage.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/AsciiText.h"
#include "platform/Files.h"
#include "platform/InOutError.h"
#include "platform/TextFile.h"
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
  message = "keine Datei";
  if (!FileExists(fileName)) return false;

  FlashImage.fill(0xFF);

  errno = 0;
  std::FILE* file = OpenFile(fileName, "rb");
  if (!file) ThrowInOutError(fileName, errno ? errno : EIO);
  // The size through the file system: the C library's ftell is 32-bit on Windows.
  std::error_code ec;
  const uintmax_t length = std::filesystem::file_size(PathOf(fileName), ec);
  if (ec) {
    std::fclose(file);
    throw EInOutError(fileName, ec.message());
  }

  if (length > ImageSize) {
    message = "Datei ist zu groß";
    CloseOrThrow(file, fileName);
    return false;
  }
  if (length > IniRec.FLeng) {
    message = "Datei ist zu groß für diesen Chip";
    CloseOrThrow(file, fileName);
    return false;
  }

  errno = 0;
  const size_t arrived = std::fread(FlashImage.data(), 1, static_cast<size_t>(length), file);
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
  message = fileName + " gelesen. " + std::to_string(arrived) + " Bytes";
  return true;
}

}  // namespace morvane
