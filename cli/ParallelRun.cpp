#include "cli/ParallelRun.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "cli/ChildProcess.h"
#include "cli/Console.h"
#include "cli/Progress.h"
#include "cli/Report.h"
#include "platform/Files.h"
#include "platform/InOutError.h"
#include "platform/StopRequest.h"
#include "serial/PortMapping.h"

namespace morvane::cli {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLineWidth = 79;
constexpr int kBarWidth = 20;
constexpr auto kRedraw = std::chrono::milliseconds(100);
// How long the boards have to stop and write their records after a stop signal.
constexpr auto kStopGrace = std::chrono::seconds(3);

// One device and the process that runs the command on it. The readers fill in the fields below
// the mutex line while the process runs.
struct Board {
  std::string option;  // --device or --port
  std::string value;
  std::string label;
  ChildProcess process;
  std::thread runner;
  Clock::time_point started;
  std::string startError;

  std::optional<TProgressEvent> progress;
  Clock::time_point phaseStarted;
  std::vector<std::string> out;  // its standard output, line by line
  std::vector<std::string> err;  // its standard error, without the event lines
  std::string record;
  bool finished = false;
  int exitCode = -1;
  int64_t ms = 0;
};

struct Run {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::unique_ptr<Board>> boards;
};

bool Named(const std::string& arg, const std::string& option) {
  return arg == option || arg.rfind(option + "=", 0) == 0;
}

// The parent's arguments for one device: its --device or --port alone, without --report (the
// parent keeps the file), and with the progress as lines for the parent to read.
std::vector<std::string> ChildArguments(const std::vector<std::string>& args, const Board& board) {
  std::vector<std::string> child{"--events", board.option, board.value};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (Named(a, board.option) || Named(a, "--report")) {
      if (a.find('=') == std::string::npos) ++i;  // its value follows
      continue;
    }
    child.push_back(a);
  }
  return child;
}

void TakeLine(Run& run, Board& board, ChildProcess::Stream stream, std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::lock_guard lock(run.mutex);
  if (stream == ChildProcess::Stream::Out) {
    board.out.push_back(std::move(line));
    return;
  }
  TProgressEvent event;
  std::string json;
  if (ParseProgressEventLine(line, event)) {
    if (!board.progress || board.progress->Phase != event.Phase) board.phaseStarted = Clock::now();
    board.progress = event;
    run.changed.notify_all();
  } else if (ParseRecordLine(line, json)) {
    board.record = json;
  } else {
    board.err.push_back(std::move(line));
  }
}

void ReadStream(Run& run, Board& board, ChildProcess::Stream stream) {
  std::string pending;
  char buffer[4096];
  while (const size_t n = board.process.Read(stream, buffer, sizeof buffer)) {
    pending.append(buffer, n);
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      TakeLine(run, board, stream, pending.substr(0, end));
      pending.erase(0, end + 1);
    }
  }
  if (!pending.empty()) TakeLine(run, board, stream, pending);
}

// Both outputs to their end, then the exit code.
void Supervise(Run& run, Board& board) {
  std::thread errors([&] { ReadStream(run, board, ChildProcess::Stream::Err); });
  ReadStream(run, board, ChildProcess::Stream::Out);
  errors.join();
  const int code = board.process.Wait();
  std::lock_guard lock(run.mutex);
  board.exitCode = code;
  board.ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - board.started).count();
  board.finished = true;
  run.changed.notify_all();
}

std::string FinalText(const Board& board) {
  if (!board.startError.empty()) return "nicht gestartet: " + board.startError;
  if (!board.out.empty()) return board.out.back();
  if (!board.err.empty()) return board.err.back();
  return "kein Ergebnis (Exit-Code " + std::to_string(board.exitCode) + ")";
}

bool Succeeded(const Board& board) {
  return board.finished && board.exitCode == 0;
}

// The result as the table names it: a board that a stop signal ended (exit code 128 + signal)
// did not fail on its own.
const char* ResultWord(const Board& board) {
  if (Succeeded(board)) return "ok";
  return board.finished && board.exitCode > 128 ? "abgebrochen" : "FEHLER";
}

// At most width characters (not bytes: the texts are UTF-8).
std::string Clipped(const std::string& text, size_t width) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (++chars > width) return text.substr(0, i);
  }
  return text;
}

size_t Characters(const std::string& text) {
  size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::string Padded(const std::string& text, size_t width) {
  const size_t n = Characters(text);
  return n >= width ? text : text + std::string(width - n, ' ');
}

std::string StateText(const Board& board) {
  if (board.finished || !board.startError.empty())
    return std::string(ResultWord(board)) + ": " + FinalText(board);
  if (!board.progress) return "läuft";
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - board.phaseStarted);
  return ProgressText(*board.progress, static_cast<uint32_t>(elapsed.count()), kBarWidth, false);
}

// One line per device, drawn over the lines of the last call.
void DrawProgress(const Run& run, size_t labelWidth, bool redraw) {
  std::string text;
  if (redraw) text += "\x1b[" + std::to_string(run.boards.size()) + "A";
  for (const auto& board : run.boards) {
    const std::string line = Padded(board->label, labelWidth) + "  " + StateText(*board);
    text += '\r';
    text += Clipped(line, kLineWidth);
    text += "\x1b[K\n";
  }
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

void PrintSummary(const Run& run, size_t labelWidth) {
  std::printf("%s  %-11s %10s  Text\n", Padded("Gerät", labelWidth).c_str(), "Ergebnis", "Dauer");
  std::vector<const Board*> failed;
  for (const auto& board : run.boards) {
    const std::string ms = std::to_string(board->ms) + " ms";
    std::printf("%s  %-11s %10s  %s\n", Padded(board->label, labelWidth).c_str(),
                ResultWord(*board), ms.c_str(), FinalText(*board).c_str());
    if (!Succeeded(*board)) failed.push_back(board.get());
  }
  const size_t n = run.boards.size();
  if (failed.empty()) {
    std::printf("%zu Geräte: alle erfolgreich\n", n);
  } else {
    std::printf("%zu Geräte: %zu erfolgreich, %zu fehlgeschlagen:", n, n - failed.size(),
                failed.size());
    for (const Board* board : failed)
      std::printf("%s %s (%s)", board == failed.front() ? "" : ";", board->label.c_str(),
                  FinalText(*board).c_str());
    std::printf("\n");
  }
  std::fflush(stdout);
}

// A record for a device whose process left none (it could not start or did not end by itself);
// a process that ended with a wrong use of the command line left none on purpose.
std::optional<std::string> RecordOf(const Board& board, const std::string& command) {
  if (!board.record.empty())
    if (auto json = CheckedRecordJson(board.record)) return json;
  if (board.finished && board.exitCode == ExitUsage) return std::nullopt;
  RunRecord r;
  r.time = UtcTimestamp();
  r.device = board.option == "--port" ? "COM" + board.value : board.value;
  r.command = command;
  r.exitCode = board.exitCode > 0 ? board.exitCode : static_cast<int>(ExitFailed);
  r.text = FinalText(board);
  if (StopRequested() && StopExitCode() != 0) {
    r.exitCode = StopExitCode();
    r.text = "abgebrochen; " + r.text;
  }
  r.ms = board.ms;
  return RecordJson(r);
}

// What a device text names, so that one device is found however it is spelled: a COM port by
// its number (COMn, comn, \\.\COMn and --port n are one), a device file by its real path (links
// and doubled separators resolved). Empty for the simulated chip, of which every process has its
// own.
std::string DeviceKey(const std::string& value, bool isPort) {
  const int port = isPort ? std::atoi(value.c_str()) : ComNumberOfDevice(value);
  if (value == "sim" || (port > 0 && PortIsSimulated(port))) return {};
  const std::string name = port > 0 ? SystemNameOfDevice(ComDeviceName(port)) : value;
  // Windows opens COM ports by their names, which name no file.
  if (const int com = ComNumberOfDevice(name); com > 0) return "COM" + std::to_string(com);
  if (name.empty()) return "COM" + std::to_string(port);
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::weakly_canonical(PathOf(name), ec);
  return Utf8Of(ec ? PathOf(name).lexically_normal() : real);
}

void CollectBoards(const CommonOptions& o, Run& run) {
  const bool byDevice = o.devices.size() > 1;
  if ((byDevice && o.ports.size() > 1) || (!byDevice && !o.devices.empty()))
    throw UsageError(
        "mehrere Geräte entweder mit --device oder mit --port angeben; zu mehreren --device passt "
        "höchstens ein --port");
  const std::vector<std::string>& values = byDevice ? o.devices : o.ports;
  std::map<std::string, std::string> named;  // device key -> the value that named it first
  for (const std::string& value : values) {
    const std::string what = byDevice ? "Gerät " + value : "Port " + value;
    // A real port opens only once: a device named twice would fail as busy midway.
    if (const std::string key = DeviceKey(value, !byDevice); !key.empty()) {
      const auto [first, fresh] = named.emplace(key, value);
      if (!fresh && first->second == value) throw UsageError(what + " mehrfach angegeben");
      if (!fresh)
        throw UsageError(what + " mehrfach angegeben: dasselbe Gerät wie " +
                         (byDevice ? "" : "Port ") + first->second + " (" + key + ")");
    }
    const size_t same = static_cast<size_t>(std::count(values.begin(), values.end(), value));
    auto board = std::make_unique<Board>();
    board->option = byDevice ? "--device" : "--port";
    board->value = value;
    board->label = byDevice ? value : "COM" + value;
    if (same > 1) {
      size_t k = 1;
      for (const auto& b : run.boards) k += b->value == value;
      board->label += ' ';
      board->label += std::to_string(k);
    }
    run.boards.push_back(std::move(board));
  }
}

}  // namespace

bool RunsOnSeveralDevices(const CommonOptions& options, const std::string& command) {
  return command != "chips" && (options.devices.size() > 1 || options.ports.size() > 1);
}

int RunOnEveryDevice(const CommonOptions& options, const std::string& command,
                     const std::vector<std::string>& args) {
  if (command == "read" || command == "terminal")
    throw UsageError(command +
                     " arbeitet mit einem Gerät; mehrere Geräte zugleich gehen mit "
                     "identify, erase, blank, program, verify und auto");
  Run run;
  CollectBoards(options, run);
  CollectChildEnds();
  const std::string self = ProgramPath();
  // Every board's process is created before any is waited for: each takes a few milliseconds to
  // load the program, and they do so side by side.
  for (const auto& board : run.boards) {
    board->started = Clock::now();
    std::string error;
    if (!board->process.Launch(self, ChildArguments(args, *board), error))
      board->startError = error;
  }
  for (const auto& board : run.boards) {
    if (!board->startError.empty()) continue;
    std::string error;
    if (!board->process.Launched(error)) {
      board->startError = error;
      continue;
    }
    board->runner = std::thread([&run, b = board.get()] { Supervise(run, *b); });
  }

  size_t labelWidth = Characters("Gerät");
  for (const auto& board : run.boards) labelWidth = std::max(labelWidth, Characters(board->label));
  const bool showProgress = !options.quiet && StderrIsTerminal();
  {
    std::unique_lock lock(run.mutex);
    bool drawn = false;
    std::optional<Clock::time_point> stopSent;
    for (;;) {
      const bool allDone = std::all_of(run.boards.begin(), run.boards.end(), [](const auto& b) {
        return b->finished || !b->startError.empty();
      });
      if (showProgress) DrawProgress(run, labelWidth, drawn);
      drawn = true;
      if (allDone) break;
      if (StopRequested()) {
        // A stop signal goes on to every board, which stops at its next block and writes its
        // record; one that has not ended after the grace period is ended.
        if (!stopSent) {
          stopSent = Clock::now();
          const int signal = StopExitCode() > 128 ? StopExitCode() - 128 : 15;
          for (const auto& board : run.boards)
            if (!board->finished && board->startError.empty()) board->process.Stop(signal);
        } else if (Clock::now() - *stopSent > kStopGrace) {
          for (const auto& board : run.boards)
            if (!board->finished && board->startError.empty()) board->process.Kill();
          stopSent = Clock::now() + std::chrono::hours(1);
        }
      }
      run.changed.wait_for(lock, kRedraw);
    }
  }
  for (const auto& board : run.boards)
    if (board->runner.joinable()) board->runner.join();

  // What else the processes said, each line under its device's name.
  for (const auto& board : run.boards) {
    for (size_t i = 0; i + 1 < board->out.size(); ++i)
      std::printf("%s: %s\n", board->label.c_str(), board->out[i].c_str());
    for (const std::string& line : board->err)
      std::fprintf(stderr, "%s: %s\n", board->label.c_str(), line.c_str());
  }
  PrintSummary(run, labelWidth);

  int code = ExitOk;
  if (StopRequested()) code = StopExitCode() != 0 ? StopExitCode() : static_cast<int>(ExitFailed);
  for (const auto& board : run.boards)
    code = std::max(code, Succeeded(*board)              ? static_cast<int>(ExitOk)
                          : board->exitCode == ExitUsage ? static_cast<int>(ExitUsage)
                                                         : static_cast<int>(ExitFailed));
  if (!options.report.empty()) {
    try {
      for (const auto& board : run.boards)
        if (const auto json = RecordOf(*board, command)) AppendToReport(*json);
    } catch (const EInOutError& error) {
      std::fprintf(stderr, "Bericht nicht geschrieben: %s\n", error.what());
      code = std::max(code, static_cast<int>(ExitFailed));
    }
  }
  return code;
}

}  // namespace morvane::cli
