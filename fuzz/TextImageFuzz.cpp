// The HEX or S-record reader (MORVANE_FUZZ_EXTENSION) on arbitrary text, through both loaders: the
// window's and the command line's. The readers take files, so each input is written to one first.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "image/FlashImage.h"
#include "image/ImageLoad.h"
#include "platform/Crc32.h"
#include "platform/InOutError.h"
#include "settings/Settings.h"

namespace {

// One file per process, removed when it ends.
struct InputFileName {
  std::string name =
      "/tmp/morvane-fuzz-" + std::to_string(getpid()) + std::string(MORVANE_FUZZ_EXTENSION);
  ~InputFileName() { std::remove(name.c_str()); }
};

const std::string& InputFile() {
  static const InputFileName file;
  return file.name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(InputFile().c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  morvane::IniRec.Flash = 0x08000000;
  morvane::IniRec.FLeng = 0x80000;
  std::string message;
  try {
    morvane::LoadImageFile(InputFile(), message);
    morvane::TImageLoadResult result;
    if (morvane::LoadToolchainImage(InputFile(), {0x08000000, 0x80000, 0}, result, message)) {
      // The CRC of the whole file, taken while it was read.
      if (result.FileCrc32 != morvane::Crc32(data, size)) __builtin_trap();
      uint32_t end = 0;
      for (const morvane::TImageRange& r : result.Ranges) {
        // In order, apart, inside the image.
        if (r.Start < end || (end != 0 && r.Start == end) || r.End <= r.Start ||
            r.End > morvane::ImageSize)
          __builtin_trap();
        end = r.End;
      }
    }
  } catch (const morvane::EInOutError&) {
  }
  return 0;
}
