// The settings reader on arbitrary bytes: a file read, written and read again gives the same
// record, whatever its encoding, so that the window's save on close never changes settings.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/InOutError.h"
#include "settings/Settings.h"

namespace {

// Two files per process, removed when it ends.
struct InputFiles {
  std::string given = "/tmp/morvane-fuzz-" + std::to_string(getpid()) + ".cfp";
  std::string written = "/tmp/morvane-fuzz-" + std::to_string(getpid()) + "-2.cfp";
  ~InputFiles() {
    std::remove(given.c_str());
    std::remove(written.c_str());
  }
};

const InputFiles& Files() {
  static const InputFiles files;
  return files;
}

bool Same(const morvane::TIniRec& a, const morvane::TIniRec& b) {
  return a.Baud == b.Baud && a.Com == b.Com && a.Reset == b.Reset && a.Boot == b.Boot &&
         a.ChipNam == b.ChipNam && a.Flash == b.Flash && a.FLeng == b.FLeng && a.Pages == b.Pages &&
         a.PageTyp == b.PageTyp && a.ApStart == b.ApStart && a.Unlock == b.Unlock &&
         a.Laber == b.Laber && a.Ini == b.Ini && a.Hex == b.Hex;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(Files().given.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  try {
    if (!morvane::ReadConfigFile(Files().given)) __builtin_trap();  // any regular file reads
    const morvane::TIniRec first = morvane::IniRec;
    morvane::WriteConfigFile(Files().written);
    morvane::ClearIniRec();
    if (!morvane::ReadConfigFile(Files().written)) __builtin_trap();
    if (!Same(first, morvane::IniRec)) __builtin_trap();
  } catch (const morvane::EInOutError&) {
  }
  return 0;
}
