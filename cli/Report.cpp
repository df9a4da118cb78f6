#include "cli/Report.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "cli/CommonOptions.h"
#include "cli/ConsoleView.h"
#include "cli/Progress.h"
#include "platform/HexText.h"
#include "platform/InOutError.h"
#include "platform/TextFile.h"
#include "settings/Settings.h"

namespace morvane::cli {
namespace {

std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (u < 0x20)
          out += "\\u00" + HexFixed(u, 2);
        else
          out += c;  // UTF-8 passes as it is
    }
  }
  return out + "\"";
}

std::string JsonHexOrNull(const std::optional<uint32_t>& value, int digits) {
  return value ? JsonText(HexFixed(*value, digits)) : "null";
}

const std::array<uint32_t, 256>& CrcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}

}  // namespace

std::string RecordJson(const RunRecord& r) {
  std::string json = "{";
  json += "\"time\":" + JsonText(r.time);
  json += ",\"device\":" + JsonText(r.device);
  json += ",\"chipId\":" + JsonHexOrNull(r.chipId, 4);
  json += ",\"chipName\":" + JsonText(r.chipName);
  json += ",\"command\":" + JsonText(r.command);
  json += ",\"result\":" + JsonText(r.exitCode == 0 ? "ok" : "failed");
  json += ",\"exitCode\":" + std::to_string(r.exitCode);
  json += ",\"text\":" + JsonText(r.text);
  json += ",\"bytes\":" + std::to_string(r.bytes);
  json += ",\"ms\":" + std::to_string(r.ms);
  json += ",\"file\":" + (r.file.empty() ? std::string("null") : JsonText(r.file));
  json += ",\"crc32\":" + JsonHexOrNull(r.crc32, 8);
  json += ",\"blocksWritten\":" + (r.blocksWritten ? std::to_string(*r.blocksWritten) : "null");
  json += ",\"blocksSkipped\":" + (r.blocksSkipped ? std::to_string(*r.blocksSkipped) : "null");
  return json + "}";
}

void AppendRecordLine(const std::string& fileName, const std::string& json) {
  std::FILE* file = OpenFile(fileName, "ab");
  if (!file) ThrowInOutError(fileName, errno);
  const std::string line = json + "\n";
  // One buffer for the whole line: it leaves in a single write at the close.
  std::setvbuf(file, nullptr, _IOFBF, line.size() + 1);
  errno = 0;
  const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
  const int writeError = errno;
  if (std::fclose(file) != 0 || !written)
    ThrowInOutError(fileName, writeError ? writeError : (errno ? errno : EIO));
}

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc) {
  const auto& table = CrcTable();
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::optional<uint32_t> FileCrc32(const std::string& fileName) {
  std::FILE* file = OpenFile(fileName, "rb");
  if (!file) return std::nullopt;
  std::array<uint8_t, 65536> buffer;
  uint32_t crc = 0;
  size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0)
    crc = Crc32(buffer.data(), n, crc);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  return crc;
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
                     int exitCode, int64_t ms, const std::string& file) {
  RunRecord r;
  r.time = UtcTimestamp();
  r.device = !common.device.empty() ? common.device : "COM" + std::to_string(IniRec.Com);
  r.chipId = view.ChipId();
  r.chipName = IniRec.ChipNam;
  r.command = command;
  r.exitCode = exitCode;
  r.text = text;
  if (const auto phase = MainPhase(command))
    if (const TProgressEvent* last = bar.LastProgress(*phase)) r.bytes = last->Done;
  r.ms = ms;
  r.file = file;
  if (!file.empty()) r.crc32 = FileCrc32(file);
  if (const auto blocks = view.ProgramBlocks()) {
    r.blocksWritten = blocks->written;
    r.blocksSkipped = blocks->skipped;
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
    AppendRecordLine(common.report, RecordJson(record));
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
