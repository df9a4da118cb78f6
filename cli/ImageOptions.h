#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/Addresses.h"
#include "image/ImageLoad.h"

namespace CLI {
class App;
}

namespace morvane::cli {

// The options of the commands that take an image file.
struct ImageOptions {
  // --address as given: where a binary goes, an offset from FLASH or a flash address; none:
  // offset 0. Its place in the flash is checked once the flash is known.
  std::optional<std::string> address;
};

// The image formats for the help, from the loader's table: "ELF (.elf, .axf), Intel-HEX (.hex),
// ... oder binär (.bin, ab --address)"; with placement also where each one's bytes go.
std::string ImageFormatsHelp(bool placement);

// Adds --address to a command that takes an image file.
void AddImageOptions(CLI::App* command, ImageOptions& options);

// What cannot work is refused before the chip is asked: --address for a file that is no binary,
// or for a command that takes no file. Throws UsageError.
void CheckImageOptions(const ImageOptions& options, const std::string& fileName, bool takesImage);

// Where the file goes in the flash that the settings describe: FLASH, FLENG, and the offset of a
// binary from --address. Empty fault when --address lies in the flash (or is not given); else why
// not, naming the option.
struct ImagePlacement {
  TImageLoadOptions load;
  std::string fault;
};
ImagePlacement PlaceImage(const ImageOptions& options, const FlashSpan& flash);

// The command line's loader: files as toolchains write them (ELF, HEX and S-record at flash
// addresses, a binary at --address), for the flash they are placed in. A file that gives no byte
// or a byte beyond FLENG (an offset file too) is refused.
class ImageLoader {
 public:
  // announce: tell on standard error, once, that a file's addresses were taken as flash
  // addresses.
  explicit ImageLoader(bool announce) : announce_(announce) {}

  // Where the next loads place the file.
  void Place(const TImageLoadOptions& placement) { placement_ = placement; }
  // Reads the file into FlashImage, unless the last load read the same file for the same
  // placement: then what it read stays, and the file is not read again.
  bool Load(const std::string& fileName, std::string& message);
  // The last load failed because the file gives no byte at all.
  bool FoundNoData() const { return foundNoData_; }
  // The ranges of the last successful load; nullptr before one.
  const TImageRanges* Ranges() const { return loaded_ ? &ranges_ : nullptr; }
  // The CRC-32 of the file's bytes as the last successful load read them; none before one.
  std::optional<uint32_t> FileCrc32() const {
    return loaded_ ? std::optional<uint32_t>(crc_) : std::nullopt;
  }

 private:
  bool announce_;
  bool announced_ = false;
  TImageLoadOptions placement_;
  bool loaded_ = false;
  bool foundNoData_ = false;
  std::string loadedName_;
  TImageLoadOptions loadedPlacement_;
  std::string loadedMessage_;
  TImageRanges ranges_;
  uint32_t crc_ = 0;
};

}  // namespace morvane::cli
