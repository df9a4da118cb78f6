#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace morvane::cli {

// What one command did on one device, for the records of a production line (--report).
struct RunRecord {
  std::string time;    // UTC, ISO 8601
  std::string device;  // as the command line named it, or COM<n>
  std::optional<uint32_t> chipId;
  std::string chipName;
  std::string command;
  int exitCode = 0;
  std::string text;    // the final text
  uint64_t bytes = 0;  // moved to or from the flash by the command's main phase
  int64_t ms = 0;
  std::string file;  // image or read-out file; empty when the command has none
  std::optional<uint32_t> crc32;
  // Programming's 256-byte blocks: sent, and left out as all 0xFF; nullopt without programming.
  std::optional<uint32_t> blocksWritten;
  std::optional<uint32_t> blocksSkipped;
};

// One line of JSON, without the line end.
std::string RecordJson(const RunRecord& record);
// Appends the line and its end to the file in one write, so that records of runs that end at
// the same time do not mix. Throws EInOutError.
void AppendRecordLine(const std::string& fileName, const std::string& json);

// CRC-32 as zip and Ethernet have it (reflected polynomial 0xEDB88320), continued from crc.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);
// Of a whole file; nullopt when it cannot be read.
std::optional<uint32_t> FileCrc32(const std::string& fileName);

std::string UtcTimestamp();

class ConsoleView;
class ConsoleStatusBar;
struct CommonOptions;

// The record of a run that has just ended on this process's one device: the chip ID when the
// command read it, the chip name of the settings, the bytes of the command's main phase.
RunRecord MakeRecord(const CommonOptions& common, const std::string& command,
                     const ConsoleView& view, const ConsoleStatusBar& bar, const std::string& text,
                     int exitCode, int64_t ms, const std::string& file);
// Hands the record on: to the parent process (--events), else to the --report file. False, with
// the reason on stderr, when it cannot be written.
bool DeliverRecord(const CommonOptions& common, const RunRecord& record);

}  // namespace morvane::cli
