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
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "cli/ChildProcess.h"
#include "cli/Console.h"
#include "cli/ParallelDisplay.h"
#include "cli/Progress.h"
#include "cli/Report.h"
#include "cli/SlotNames.h"
#include "cli/TerminalText.h"
#include "platform/Files.h"
#include "platform/InOutError.h"
#include "platform/StopRequest.h"
#include "serial/PortMapping.h"

namespace morvane::cli {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRedraw = std::chrono::milliseconds(100);
// How long the boards have to stop and write their records after a stop signal.
constexpr auto kStopGrace = std::chrono::seconds(3);

// One device and the process that runs the command on it. The readers fill in the fields below
// the mutex line while the process runs.
struct Board {
  std::string option;  // --device or --port
  std::string value;   // the device or the port number, without the slot's name
  std::string label;   // the slot's name, as the user gave it or made from the device
  ChildProcess process;
  std::thread runner;
  Clock::time_point started;
  std::chrono::system_clock::time_point startedAt;
  std::string startError;

  std::optional<TProgressEvent> progress;
  Clock::time_point phaseStarted;
  std::vector<std::string> out;  // its standard output, line by line
  std::vector<std::string> err;  // its standard error, without the event lines
  std::string record;
  // With --loop: what the slot does between its boards, and its boards' records so far.
  std::string state;
  uint32_t boardsOk = 0;
  uint32_t boardsFailed = 0;
  bool finished = false;
  int exitCode = -1;
  int64_t ms = 0;
};

struct Run {
  // With --loop each slot's records go to the report as they come: a line runs for hours.
  bool loop = false;
  bool report = false;
  std::string reportError;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::unique_ptr<Board>> boards;
};

bool Named(const std::string& arg, const std::string& option) {
  return arg == option || arg.rfind(option + "=", 0) == 0;
}

// The parent's arguments for one device: its --device or --port alone, without --report (the
// parent keeps the file), with the progress as lines for the parent to read, and with the slot's
// name for the record.
std::vector<std::string> ChildArguments(const std::vector<std::string>& args, const Board& board) {
  // The name in one word with its option: a name that begins with a dash is no option.
  std::vector<std::string> child{"--events", "--slot=" + board.label, "--run-id=" + Station().run,
                                 board.option, board.value};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (Named(a, board.option) || Named(a, "--report") || Named(a, "--slot") ||
        Named(a, "--run-id")) {
      if (a.find('=') == std::string::npos) ++i;  // its value follows
      continue;
    }
    child.push_back(a);
  }
  return child;
}

// One board's record of a looping slot: counted for the slot, and into the report at once.
void TakeLoopRecord(Run& run, Board& board, const std::string& line) {
  const auto json = CheckedRecordJson(line);
  if (!json) return;
  const auto record = nlohmann::json::parse(*json, nullptr, false);
  ++(record.value("result", "") == "ok" ? board.boardsOk : board.boardsFailed);
  if (!run.report) return;
  try {
    AppendToReport(*json);
  } catch (const EInOutError& error) {
    run.reportError = error.what();
  }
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
    if (run.loop) {
      TakeLoopRecord(run, board, json);
    } else {
      board.record = json;
    }
  } else if (std::string state; ParseStateLine(line, state)) {
    board.state = state;
    board.progress.reset();
    run.changed.notify_all();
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

// The text of the record that the board's process left: its final text, with what it added.
std::optional<std::string> RecordText(const Board& board) {
  if (board.record.empty()) return std::nullopt;
  const nlohmann::json j = nlohmann::json::parse(board.record, nullptr, false);
  if (!j.is_object() || !j.contains("text") || !j["text"].is_string()) return std::nullopt;
  return j["text"].get<std::string>();
}

// The board's one text, for the table: the record's, else what its process said last.
std::string FinalText(const Board& board) {
  if (!board.startError.empty()) return "nicht gestartet: " + board.startError;
  if (const auto text = RecordText(board)) return *text;
  if (!board.out.empty()) return board.out.back();
  if (!board.err.empty()) return board.err.back();
  return "kein Ergebnis (Exit-Code " + std::to_string(board.exitCode) + ")";
}

bool Succeeded(const Board& board) {
  return board.finished && board.exitCode == 0;
}

// A board that a stop signal ended (exit code 128 + signal) did not fail on its own.
BoardResult ResultOf(const Board& board) {
  if (!board.finished && board.startError.empty()) return BoardResult::Running;
  if (Succeeded(board)) return BoardResult::Ok;
  return board.finished && board.exitCode > 128 ? BoardResult::Stopped : BoardResult::Failed;
}

// The boards' names as a stream shows them: control bytes written out; on a terminal no longer
// than a third of its width, shortened in the middle.
struct Names {
  std::vector<std::string> names;
  size_t width = 0;
  size_t columns = 0;  // the terminal's usable width; 0 when the stream is none
};

Names NamesFor(const Run& run, bool terminal, int columns) {
  Names n;
  for (const auto& board : run.boards) n.names.push_back(Printable(board->label));
  // The last column stays free: a terminal that wraps there would count the line as two.
  n.columns = terminal && columns > 1 ? static_cast<size_t>(columns - 1) : 0;
  if (n.columns != 0) n.names = ShortNames(n.names, NameWidthLimit(n.columns));
  n.width = Columns("Gerät");
  for (const std::string& name : n.names) n.width = std::max(n.width, Columns(name));
  return n;
}

// One line per device, drawn over the lines of the last call; each fits the terminal's width as
// it is now.
void DrawProgress(const Run& run, bool redraw) {
  const Names names = NamesFor(run, true, StderrColumns());
  std::string text;
  if (redraw) text += "\x1b[" + std::to_string(run.boards.size()) + "A";
  for (size_t i = 0; i < run.boards.size(); ++i) {
    const Board& board = *run.boards[i];
    const auto phaseMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - board.phaseStarted);
    text += '\r';
    text += ProgressLine(names.names[i], names.width, board.progress,
                         static_cast<uint32_t>(phaseMs.count()), ResultOf(board), names.columns,
                         board.state);
    text += "\x1b[K\n";
  }
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

// A looping slot's boards: how many, how many succeeded and failed, and how the slot ended.
void PrintLoopSummary(const Run& run) {
  const Names names = NamesFor(run, StdoutIsTerminal(), StdoutColumns());
  uint32_t ok = 0;
  uint32_t failed = 0;
  for (size_t i = 0; i < run.boards.size(); ++i) {
    const Board& board = *run.boards[i];
    const std::string end =
        board.startError.empty() ? ResultWord(ResultOf(board)) : Printable(FinalText(board));
    std::printf("%s: %u Platinen, %u ok, %u fehlgeschlagen; %s\n", names.names[i].c_str(),
                board.boardsOk + board.boardsFailed, board.boardsOk, board.boardsFailed,
                end.c_str());
    ok += board.boardsOk;
    failed += board.boardsFailed;
  }
  std::printf("%zu Geräte, %u Platinen: %u ok, %u fehlgeschlagen\n", run.boards.size(), ok + failed,
              ok, failed);
  std::fflush(stdout);
}

// What else the processes said, each line under its board's name; what their final texts hold
// is in the table.
void PrintOtherLines(const Run& run) {
  const Names out = NamesFor(run, StdoutIsTerminal(), StdoutColumns());
  const Names err = NamesFor(run, StderrIsTerminal(), StderrColumns());
  for (size_t i = 0; i < run.boards.size(); ++i) {
    const Board& board = *run.boards[i];
    const std::string text = FinalText(board);
    const auto shown = [&text](const std::string& line) {
      return line.empty() || text.find(line) != std::string::npos;
    };
    for (const std::string& line : board.out)
      if (!shown(line))
        for (const std::string& l : Attributed(out.names[i], Printable(line), out.columns))
          std::printf("%s\n", l.c_str());
    for (const std::string& line : board.err)
      if (!shown(line))
        for (const std::string& l : Attributed(err.names[i], Printable(line), err.columns))
          std::fprintf(stderr, "%s\n", l.c_str());
  }
  std::fflush(stderr);
}

void PrintSummary(const Run& run) {
  const Names names = NamesFor(run, StdoutIsTerminal(), StdoutColumns());
  std::vector<TableRow> rows;
  for (size_t i = 0; i < run.boards.size(); ++i) {
    const Board& board = *run.boards[i];
    rows.push_back({names.names[i], ResultOf(board), board.ms, Printable(FinalText(board))});
  }
  for (const std::string& line : ResultTable(rows, names.width, names.columns))
    std::printf("%s\n", line.c_str());
  const std::string summary = Summary(rows);
  if (names.columns == 0)
    std::printf("%s\n", summary.c_str());
  else
    for (const std::string& line : Wrapped(summary, names.columns))
      std::printf("%s\n", line.c_str());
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
  r.slot = board.label;
  r.command = command;
  r.exitCode = board.exitCode > 0 ? board.exitCode : static_cast<int>(ExitFailed);
  r.text = FinalText(board);
  if (StopRequested() && StopExitCode() != 0) {
    r.exitCode = StopExitCode();
    // A process that a stop signal had to end left no record; what it printed last is no result.
    if (board.startError.empty()) r.text = "abgebrochen";
  }
  r.ms = board.ms;
  r.run = Station().run;
  r.slot = board.label;
  r.host = Station().host;
  r.start = UtcTimestampMs(board.startedAt);
  r.end = UtcTimestampMs(std::chrono::system_clock::now());
  // The process told nothing of its steps: it did not start, or never reached its record.
  r.step = "connect";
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
  std::vector<std::string> labels;
  if (std::string refusal = SlotLabels(
          values, byDevice ? o.deviceNames : std::vector<std::string>{}, !byDevice, labels);
      !refusal.empty())
    throw UsageError(refusal);
  std::map<std::string, std::string> named;  // device key -> the value that named it first
  for (size_t index = 0; index < values.size(); ++index) {
    const std::string& value = values[index];
    const std::string what = byDevice ? "Gerät " + value : "Port " + value;
    // A real port opens only once: a device named twice would fail as busy midway.
    if (const std::string key = DeviceKey(value, !byDevice); !key.empty()) {
      const auto [first, fresh] = named.emplace(key, value);
      if (!fresh && first->second == value) throw UsageError(what + " mehrfach angegeben");
      if (!fresh)
        throw UsageError(what + " mehrfach angegeben: dasselbe Gerät wie " +
                         (byDevice ? "" : "Port ") + first->second + " (" + key + ")");
    }
    auto board = std::make_unique<Board>();
    board->option = byDevice ? "--device" : "--port";
    board->value = value;
    board->label = labels[index];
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
  run.loop = options.loop;
  run.report = !options.report.empty();
  CollectBoards(options, run);
  CollectChildEnds();
  const std::string self = ProgramPath();
  // Every board's process is created before any is waited for: each takes a few milliseconds to
  // load the program, and they do so side by side.
  for (const auto& board : run.boards) {
    board->started = Clock::now();
    board->startedAt = std::chrono::system_clock::now();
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

  const bool showProgress = !options.quiet && StderrIsTerminal();
  {
    std::unique_lock lock(run.mutex);
    bool drawn = false;
    std::optional<Clock::time_point> stopSent;
    bool loopEndSent = false;
    for (;;) {
      const bool allDone = std::all_of(run.boards.begin(), run.boards.end(), [](const auto& b) {
        return b->finished || !b->startError.empty();
      });
      if (showProgress) DrawProgress(run, drawn);
      drawn = true;
      if (allDone) break;
      // A looping slot ends after its board in progress: the first signal goes on to every slot
      // as it came, and only a second one (StopRequested) stops the boards at once.
      if (run.loop && StopExitCode() != 0 && !loopEndSent) {
        loopEndSent = true;
        for (const auto& board : run.boards)
          if (!board->finished && board->startError.empty())
            board->process.Stop(StopExitCode() - 128);
      }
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

  PrintOtherLines(run);
  if (run.loop)
    PrintLoopSummary(run);
  else
    PrintSummary(run);

  int code = ExitOk;
  if (StopRequested() || (run.loop && StopExitCode() != 0))
    code = StopExitCode() != 0 ? StopExitCode() : static_cast<int>(ExitFailed);
  for (const auto& board : run.boards)
    code = std::max(code, Succeeded(*board)              ? static_cast<int>(ExitOk)
                          : board->exitCode == ExitUsage ? static_cast<int>(ExitUsage)
                                                         : static_cast<int>(ExitFailed));
  if (!run.reportError.empty()) {
    std::fprintf(stderr, "Bericht nicht geschrieben: %s\n", run.reportError.c_str());
    code = std::max(code, static_cast<int>(ExitFailed));
  }
  if (!options.report.empty()) {
    try {
      // A looping slot wrote its boards' records as they came; one that did not start, none.
      for (const auto& board : run.boards)
        if (!run.loop || !board->startError.empty())
          if (const auto json = RecordOf(*board, command)) AppendToReport(*json);
    } catch (const EInOutError& error) {
      std::fprintf(stderr, "Bericht nicht geschrieben: %s\n", error.what());
      code = std::max(code, static_cast<int>(ExitFailed));
    }
  }
  return code;
}

}  // namespace morvane::cli
