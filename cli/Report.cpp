#include "cli/Report.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "cli/CommonOptions.h"
#include "cli/ConsoleView.h"
#include "cli/Progress.h"
#include "platform/Files.h"
#include "platform/HexText.h"
#include "platform/InOutError.h"
#include "platform/SystemFiles.h"
#include "settings/Settings.h"

namespace morvane::cli {

std::string RecordJson(const RunRecord& r) {
  using Json = nlohmann::ordered_json;
  const auto hexOrNull = [](const std::optional<uint32_t>& value, int digits) {
    return value ? Json(HexFixed(*value, digits)) : Json(nullptr);
  };
  Json j;
  j["time"] = r.time;
  j["device"] = r.device;
  j["slot"] = r.slot.empty() ? r.device : r.slot;
  j["chipId"] = hexOrNull(r.chipId, 4);
  j["chipName"] = r.chipName;
  j["command"] = r.command;
  j["result"] = r.exitCode == 0 ? "ok" : r.exitCode > 128 ? "abgebrochen" : "failed";
  j["exitCode"] = r.exitCode;
  j["text"] = r.text;
  j["bytes"] = r.bytes;
  j["ms"] = r.ms;
  j["file"] = r.file.empty() ? Json(nullptr) : Json(r.file);
  j["crc32"] = hexOrNull(r.crc32, 8);
  j["blocksWritten"] = r.blocksWritten ? Json(*r.blocksWritten) : Json(nullptr);
  j["blocksSkipped"] = r.blocksSkipped ? Json(*r.blocksSkipped) : Json(nullptr);
  j["retries"] = r.retries;
  j["protection"] = r.protection.empty() ? Json(nullptr) : Json(r.protection);
  j["eraseFallback"] = r.eraseFallback.empty() ? Json(nullptr) : Json(r.eraseFallback);
  j["flashKiB"] = r.flashKiB ? Json(*r.flashKiB) : Json(nullptr);
  j["uid"] = r.uid ? Json(*r.uid) : Json(nullptr);
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::string> CheckedRecordJson(const std::string& line) {
  using Json = nlohmann::ordered_json;
  const Json j = Json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

// The report of this process: one file, opened before the first board starts.
class ReportFile {
 public:
  void Open(const std::string& fileName) {
    Close();
    errno = 0;
    // A FIFO without a reader fails at once instead of holding the run before its first board.
    file_ = system::OpenForAppending(fileName);
    if (!file_) ThrowInOutError(fileName, errno ? errno : EIO);
    // Unbuffered: each line leaves in the one write of its fwrite.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    name_ = fileName;
    // A line that an earlier writer left without its end would swallow the first record.
    lineOpen_ = !EndsWithLineEnd();
  }
  ~ReportFile() { Close(); }

  void Append(const std::string& json) {
    if (!file_) ThrowInOutError(name_, EBADF);
    const std::string line = (lineOpen_ ? "\n" : "") + json + "\n";
    errno = 0;
    const bool written =
        std::fwrite(line.data(), 1, line.size(), file_) == line.size() && std::fflush(file_) == 0;
    const int error = errno ? errno : EIO;
    if (written) {
      lineOpen_ = false;
      return;
    }
    std::clearerr(file_);
    CutToLastWholeLine();
    ThrowInOutError(name_, error);
  }

 private:
  void Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
  }

  bool EndsWithLineEnd() const {
    std::FILE* in = system::OpenRegularFile(name_);
    if (!in) return true;
    bool ends = true;
    if (std::fseek(in, -1, SEEK_END) == 0) ends = std::fgetc(in) == '\n';
    std::fclose(in);
    return ends;
  }

  // What a write that failed midway left of its line is removed again; lines before it stay.
  void CutToLastWholeLine() {
    std::error_code ec;
    const std::filesystem::path path = PathOf(name_);
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size == 0) return;
    std::FILE* in = system::OpenRegularFile(name_);
    if (!in) return;
    uintmax_t keep = 0;
    std::array<char, 4096> block;
    for (uintmax_t end = size; end > 0 && keep == 0;) {
      const uintmax_t start = end > block.size() ? end - block.size() : 0;
      const size_t n = static_cast<size_t>(end - start);
      if (std::fseek(in, static_cast<long>(start), SEEK_SET) != 0 ||
          std::fread(block.data(), 1, n, in) != n)
        break;
      for (size_t i = n; i > 0; --i)
        if (block[i - 1] == '\n') {
          keep = start + i;
          break;
        }
      end = start;
    }
    std::fclose(in);
    if (keep < size) std::filesystem::resize_file(path, keep, ec);
  }

  std::FILE* file_ = nullptr;
  std::string name_;
  bool lineOpen_ = false;
};

ReportFile& Report() {
  static ReportFile report;
  return report;
}

}  // namespace

void OpenReport(const std::string& fileName) {
  Report().Open(fileName);
}

void AppendToReport(const std::string& json) {
  Report().Append(json);
}

namespace {

// The phase whose bytes count for the command: for auto the programmed ones.
std::optional<TProgressPhase> MainPhase(const std::string& command) {
  if (command == "program" || command == "auto") return TProgressPhase::Program;
  if (command == "verify") return TProgressPhase::Verify;
  if (command == "blank") return TProgressPhase::BlankCheck;
  if (command == "read") return TProgressPhase::ReadOut;
  return std::nullopt;
}

}  // namespace

RunRecord MakeRecord(const CommonOptions& common, const std::string& command,
                     const ConsoleView& view, const ConsoleStatusBar& bar, const std::string& text,
                     int exitCode, int64_t ms, const std::string& file,
                     std::optional<uint32_t> crc32) {
  RunRecord r;
  r.time = UtcTimestamp();
  r.device = !common.device.empty() ? common.device : "COM" + std::to_string(IniRec.Com);
  r.slot = common.slot;
  r.chipId = view.ChipId();
  r.chipName = IniRec.ChipNam;
  r.command = command;
  r.exitCode = exitCode;
  r.text = text;
  if (const auto phase = MainPhase(command))
    if (const TProgressEvent* last = bar.LastProgress(*phase)) r.bytes = last->Done;
  r.ms = ms;
  r.file = file;
  r.crc32 = crc32;
  if (const auto blocks = view.ProgramBlocks()) {
    r.blocksWritten = blocks->written;
    r.blocksSkipped = blocks->skipped;
  }
  r.retries = view.Repeats();
  switch (view.EraseFallback()) {
    case TEraseFallback::Units:
      r.eraseFallback = "units";
      break;
    case TEraseFallback::Single:
      r.eraseFallback = "single";
      break;
    case TEraseFallback::None:
      break;
  }
  return r;
}

bool DeliverRecord(const CommonOptions& common, const RunRecord& record) {
  if (common.events) {
    std::fprintf(stderr, "%s\n", RecordLine(RecordJson(record)).c_str());
    std::fflush(stderr);
    return true;
  }
  if (common.report.empty()) return true;
  try {
    AppendToReport(RecordJson(record));
    return true;
  } catch (const EInOutError& error) {
    std::fprintf(stderr, "Bericht nicht geschrieben: %s\n", error.what());
    return false;
  }
}

std::string UtcTimestamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  char text[32];
  const std::tm* utc = std::gmtime(&now);
  if (!utc || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", utc) == 0) return {};
  return text;
}

}  // namespace morvane::cli
