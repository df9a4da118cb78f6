#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "image/ImageLoad.h"

namespace CLI {
class App;
}

namespace morvane::cli {

// The options of the commands that take an image file.
struct ImageOptions {
  // --address: where a binary goes, an offset or a flash address; none: offset 0.
  std::optional<uint32_t> address;
};

// "0x08004000", "$4000" (hexadecimal) or "16384" (decimal, leading zeros allowed); false for
// anything else and above 32 bits.
bool ParseAddress(const std::string& text, uint32_t& value);

// The image formats for the help, from the loader's table: "ELF (.elf, .axf), Intel-HEX (.hex),
// ... oder binär (.bin, ab --address)"; with placement also where each one's bytes go.
std::string ImageFormatsHelp(bool placement);

// Adds --address to a command that takes an image file.
void AddImageOptions(CLI::App* command, ImageOptions& options);

// What cannot work is refused before the chip is asked: --address for a file that is no binary,
// or for a command that takes no file. Throws UsageError.
void CheckImageOptions(const ImageOptions& options, const std::string& fileName, bool takesImage);

// The command line's loader: files as toolchains write them (ELF, HEX and S-record at flash
// addresses, a binary at --address), for the chip that the settings describe when it runs
// (FLASH and FLENG after detection or --chip).
class ImageLoader {
 public:
  // announce: tell on standard error, once, that a file's addresses were taken as flash
  // addresses.
  ImageLoader(ImageOptions options, bool announce) : options_(options), announce_(announce) {}

  bool Load(const std::string& fileName, std::string& message);
  // The ranges of the last successful load; nullptr before one.
  const TImageRanges* Ranges() const { return loaded_ ? &ranges_ : nullptr; }
  // The CRC-32 of the file's bytes as the last successful load read them; none before one.
  std::optional<uint32_t> FileCrc32() const {
    return loaded_ ? std::optional<uint32_t>(crc_) : std::nullopt;
  }

 private:
  ImageOptions options_;
  bool announce_;
  bool announced_ = false;
  bool loaded_ = false;
  TImageRanges ranges_;
  uint32_t crc_ = 0;
};

}  // namespace morvane::cli
