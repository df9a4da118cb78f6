// Load times of the two text readers for a full 2 MiB image.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "image/FlashImage.h"
#include "settings/Settings.h"

namespace morvane {
namespace {

std::string Hex2(unsigned v) {
  static const char d[] = "0123456789ABCDEF";
  return {d[(v >> 4) & 0xF], d[v & 0xF]};
}

uint8_t PatternByte(uint32_t address) {
  return static_cast<uint8_t>(address * 7 + (address >> 9));
}

// 32 data bytes per record, a record 04 at every 64 KiB.
std::string IntelHexImage() {
  std::string text;
  for (uint32_t address = 0; address < ImageSize; address += 32) {
    if (address % 0x10000 == 0) {
      const unsigned upper = address >> 16;
      text += ":02000004" + Hex2(upper >> 8) + Hex2(upper & 0xFF) +
              Hex2((0x100 - ((2 + 4 + (upper >> 8) + upper) & 0xFF)) & 0xFF) + "\r\n";
    }
    const unsigned offset = address & 0xFFFF;
    unsigned sum = 32 + (offset >> 8) + (offset & 0xFF);
    text += ":20" + Hex2(offset >> 8) + Hex2(offset & 0xFF) + "00";
    for (uint32_t i = 0; i < 32; ++i) {
      const uint8_t b = PatternByte(address + i);
      text += Hex2(b);
      sum += b;
    }
    text += Hex2((0x100 - (sum & 0xFF)) & 0xFF) + "\r\n";
  }
  return text + ":00000001FF\r\n";
}

// S3 records of 32 data bytes between a header and a termination record.
std::string SRecordImage() {
  std::string text = "S00600004844521B\r\n";
  for (uint32_t address = 0; address < ImageSize; address += 32) {
    unsigned sum = 37;
    text += "S325";
    for (int s = 24; s >= 0; s -= 8) {
      text += Hex2((address >> s) & 0xFF);
      sum += (address >> s) & 0xFF;
    }
    for (uint32_t i = 0; i < 32; ++i) {
      const uint8_t b = PatternByte(address + i);
      text += Hex2(b);
      sum += b;
    }
    text += Hex2(0xFF - (sum & 0xFF)) + "\r\n";
  }
  return text + "S70500000000FA\r\n";
}

struct BenchFiles {
  std::filesystem::path dir;
  std::string hexFile, srecFile;
  BenchFiles() {
    dir = std::filesystem::temp_directory_path() / "morvane-bench-image";
    std::filesystem::create_directories(dir);
    hexFile = (dir / "image.hex").string();
    srecFile = (dir / "image.s19").string();
    std::ofstream(hexFile, std::ios::binary) << IntelHexImage();
    std::ofstream(srecFile, std::ios::binary) << SRecordImage();
  }
  ~BenchFiles() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

BenchFiles& Files() {
  static BenchFiles files;
  return files;
}

void Run(benchmark::State& state, bool (*load)(const std::string&, std::string&),
         const std::string& fileName) {
  IniRec.Flash = 0x08000000;
  IniRec.FLeng = ImageSize;
  std::string message;
  for (auto _ : state) {
    if (!load(fileName, message)) {
      state.SkipWithError(message.c_str());
      return;
    }
    benchmark::DoNotOptimize(FlashImage.data());
  }
  // File bytes read per second; the image bytes delivered per second beside them.
  const auto fileBytes = static_cast<int64_t>(std::filesystem::file_size(fileName));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * fileBytes);
  state.counters["image_bytes_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * ImageSize, benchmark::Counter::kIsRate);
  state.SetLabel(message);
}

void BM_LoadIntelHex(benchmark::State& state) {
  Run(state, LoadIntelHex, Files().hexFile);
}
void BM_LoadSRecords(benchmark::State& state) {
  Run(state, LoadSRecords, Files().srecFile);
}

BENCHMARK(BM_LoadIntelHex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSRecords)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvane

BENCHMARK_MAIN();
