#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morvane {

// Data bytes at the addresses a file gives them, in the file's order: runs of consecutive
// addresses within one line, so that a message can name the line of any byte.
struct TByteRun {
  uint32_t Address = 0;
  uint32_t Line = 0;
  size_t First = 0;  // index of its first byte in TFileBytes::Bytes()
  uint32_t Count = 0;
  uint64_t End() const { return uint64_t{Address} + Count; }
};

class TFileBytes {
 public:
  void Clear() {
    runs_.clear();
    bytes_.clear();
  }
  void Store(uint32_t address, uint8_t value, uint32_t line) {
    if (runs_.empty() || runs_.back().Line != line || runs_.back().End() != address)
      runs_.push_back({address, line, bytes_.size(), 0});
    bytes_.push_back(value);
    ++runs_.back().Count;
  }
  const std::vector<TByteRun>& Runs() const { return runs_; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<TByteRun> runs_;
  std::vector<uint8_t> bytes_;
};

// The text readers' destination for the command line: every address as the file gives it.
struct TFileBytesSink {
  TFileBytes& bytes;
  void Begin() { bytes.Clear(); }
  bool Takes(uint32_t) const { return true; }
  void Store(uint32_t address, uint8_t value, uint32_t line) { bytes.Store(address, value, line); }
};

// The text readers with the checks and messages of LoadIntelHex and LoadSRecords, but with every
// 32-bit address taken as the file gives it and nothing stored in FlashImage. After a file that
// reads, fileCrc (when given) holds the CRC-32 of all its bytes, taken in the same pass.
bool ReadIntelHexAddresses(const std::string& fileName, TFileBytes& bytes, std::string& message,
                           uint32_t* fileCrc = nullptr);
bool ReadSRecordAddresses(const std::string& fileName, TFileBytes& bytes, std::string& message,
                          uint32_t* fileCrc = nullptr);

// LoadBinary with the file's first byte at offset and flashLength as the chip's bound; offset 0
// and FLENG give LoadBinary's checks and messages exactly. length: the bytes loaded.
bool ReadBinaryAt(const std::string& fileName, uint32_t offset, uint32_t flashLength,
                  uint32_t& length, std::string& message);

}  // namespace morvane
