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
  // The slot's name: the NAME of --device NAME=PATH, the name in the table of a run on several
  // devices (sim 1, sim 2), else the device as above.
  std::string slot;
  std::optional<uint32_t> chipId;
  std::string chipName;
  std::string command;
  int exitCode = 0;
  std::string text;    // the final text
  uint64_t bytes = 0;  // moved to or from the flash by the command's main phase
  int64_t ms = 0;
  std::string file;  // image or read-out file (a failed read's part file); empty when none
  std::optional<uint32_t> crc32;  // of the bytes loaded or read; none when there were none
  // "geschützt" after a run that set the read protection, "ungeschützt" after one that lifted it;
  // empty when the run did neither.
  std::string protection;
  // Programming's blocks (one Write Memory each): sent, and left out as all 0xFF; nullopt without
  // programming.
  std::optional<uint32_t> blocksWritten;
  std::optional<uint32_t> blocksSkipped;
  // Blocks read or written again after the link failed them (or verify found them differ).
  uint32_t retries = 0;
  // What the erase fell back to after a refusal: "units" (every unit in place of a whole-flash
  // erase), "single" (one unit per command); empty when it took none.
  std::string eraseFallback;
  // The flash size that the chip's register gave at detection, in KiB; nullopt when unread.
  std::optional<uint32_t> flashKiB;
  // The chip's unique ID, 24 hexadecimal digits; nullopt when unread.
  std::optional<std::string> uid;
};

// One line of JSON, without the line end. Texts that are not UTF-8 (device and file names,
// CHIPNAM) have their invalid bytes replaced by U+FFFD, so that every line parses. The result is
// "ok" for exit code 0, "abgebrochen" for a stop by a signal (128 + its number), else "failed".
std::string RecordJson(const RunRecord& record);
// A record line from another process (a child of a run on several devices) as this one writes
// it; nullopt when it is no JSON object.
std::optional<std::string> CheckedRecordJson(const std::string& line);

// Opens the --report file for appending, before any board starts, and keeps it open for the
// records of the run. Throws EInOutError when it cannot be opened.
void OpenReport(const std::string& fileName);
// Appends a record line to the opened report in one write, so that records of runs that end at
// the same time do not mix; a failed write is cut back to the last whole line, so that no
// partial line stays for the next record to be glued onto. Throws EInOutError.
void AppendToReport(const std::string& json);

std::string UtcTimestamp();

class ConsoleView;
class ConsoleStatusBar;
struct CommonOptions;

// The record of a run that has just ended on this process's one device: the chip ID when the
// command read it, the chip name of the settings, the bytes of the command's main phase. The file
// and its CRC-32 are the caller's: of the bytes the run loaded or read, never the file read again.
RunRecord MakeRecord(const CommonOptions& common, const std::string& command,
                     const ConsoleView& view, const ConsoleStatusBar& bar, const std::string& text,
                     int exitCode, int64_t ms, const std::string& file,
                     std::optional<uint32_t> crc32);
// Hands the record on: to the parent process (--events), else to the --report file. False, with
// the reason on stderr, when it cannot be written.
bool DeliverRecord(const CommonOptions& common, const RunRecord& record);

}  // namespace morvane::cli
