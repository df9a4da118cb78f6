// Stop signals during a run: every board stops, writes its record and ends; no process of the
// run outlives it; the children's ends are collected whatever the parent was started with.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "../bootloader/ChipsimProcess.h"
#include "BackgroundRun.h"
#include "CliFixture.h"

namespace morvane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// Processes whose program is this file (each test has its own copy of the command line).
int ProcessesOf(const std::string& program) {
  int n = 0;
  DIR* proc = opendir("/proc");
  if (!proc) return -1;
  while (const dirent* entry = readdir(proc)) {
    const std::string name = entry->d_name;
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream cmdline("/proc/" + name + "/cmdline", std::ios::binary);
    std::string argv0;
    std::getline(cmdline, argv0, '\0');
    // A process that has ended but is not yet collected no longer runs.
    std::ifstream stat("/proc/" + name + "/stat");
    std::string pid, comm, state;
    stat >> pid >> comm >> state;
    if (argv0 == program && state != "Z") ++n;
  }
  closedir(proc);
  return n;
}

std::vector<Json> Records(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<Json> records;
  for (std::string line; std::getline(in, line);) {
    Json j = Json::parse(line, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << line;
    records.push_back(j);
  }
  return records;
}

struct StopCase {
  const char* name;
  int signal;
  int boards;
  int exitCode;
};

void PrintTo(const StopCase& c, std::ostream* os) {
  *os << c.name;
}

class StopSignalTest : public CliTest, public ::testing::WithParamInterface<StopCase> {};

// A blank check of 512 KiB at 115200 baud takes most of a minute; the signal comes in its
// second second.
TEST_P(StopSignalTest, EveryBoardRecordsItsStopAndEnds) {
  const StopCase& c = GetParam();
  std::vector<std::unique_ptr<ChipsimProcess>> chips;
  std::vector<std::string> args;
  for (int i = 0; i < c.boards; ++i) {
    chips.push_back(std::make_unique<ChipsimProcess>());
    ASSERT_TRUE(chips.back()->Start(MORVANE_CHIPSIM_PATH, {"--baud", "115200"}))
        << chips.back()->Error();
    args.insert(args.end(), {"--device", chips.back()->DevicePath()});
  }
  args.insert(args.end(), {"--baud", "115200", "--report", "r.jsonl", "blank"});
  BackgroundRun run(cli, args, dir);
  std::this_thread::sleep_for(1500ms);
  run.Signal(c.signal);
  EXPECT_EQ(run.Wait(5s), c.exitCode);
  EXPECT_EQ(ProcessesOf(cli), 0);

  const auto records = Records(dir / "r.jsonl");
  ASSERT_EQ(records.size(), static_cast<size_t>(c.boards)) << Read("stderr");
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].value("device", ""), chips[i]->DevicePath());
    EXPECT_EQ(records[i].value("result", ""), "abgebrochen");
    EXPECT_EQ(records[i].value("exitCode", 0), c.exitCode);
    EXPECT_GT(records[i].value("bytes", 0), 0) << "stopped midway, not before the blank check";
    // Where it stopped, and no time-out that the stop made up.
    const std::string text = records[i].value("text", "");
    EXPECT_TRUE(
        std::regex_match(text, std::regex("abgebrochen beim Leertest bei \\$08[0-9A-F]{6}")))
        << text;
  }
  const std::string out = Read("stdout"), err = Read("stderr");
  EXPECT_THAT(out + err, Not(HasSubstr("Timeout")));
  EXPECT_THAT(out + err, Not(HasSubstr("Fehler")));
  // One board tells it on standard error; the table of several tells a stopped board from a
  // failed one, and gives each text there alone.
  EXPECT_THAT(c.boards > 1 ? out : err, HasSubstr("abgebrochen beim Leertest bei $08"));
  if (c.boards > 1) {
    EXPECT_THAT(out, HasSubstr("  abgebrochen "));
    EXPECT_THAT(out, Not(HasSubstr("FEHLER")));
    EXPECT_THAT(out, HasSubstr("2 Geräte: 0 erfolgreich, 2 abgebrochen ("));
    EXPECT_THAT(err, Not(HasSubstr("abgebrochen beim")));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StopSignalTest,
                         ::testing::Values(StopCase{"TermTwoBoards", SIGTERM, 2, 143},
                                           StopCase{"IntTwoBoards", SIGINT, 2, 130},
                                           StopCase{"HupTwoBoards", SIGHUP, 2, 129},
                                           StopCase{"TermOneBoard", SIGTERM, 1, 143},
                                           StopCase{"IntOneBoard", SIGINT, 1, 130}),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                           return std::string(info.param.name);
                         });

// A read stopped midway leaves the chosen file as it was and no temporary file beside it; what
// came is kept as the part of a failed read is.
TEST_F(CliTest, AStoppedReadLeavesNoTemporaryFile) {
  ChipsimProcess chip;
  ASSERT_TRUE(chip.Start(MORVANE_CHIPSIM_PATH, {"--baud", "115200"})) << chip.Error();
  Write("out.bin", "alt");
  BackgroundRun run(cli, {"--device", chip.DevicePath(), "--baud", "115200", "read", "out.bin"},
                    dir);
  std::this_thread::sleep_for(1500ms);
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(5s), 143);
  EXPECT_EQ(Read("out.bin"), "alt");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ::testing::ElementsAre("morvane-cli", "out.bin", "out.bin.teil", "stderr",
                                            "stdout", "targets.cfi"));
  EXPECT_GT(Read("out.bin.teil").size(), 0u);
  EXPECT_THAT(Read("stderr"), HasSubstr("abgebrochen"));
}

// The adapter pulled out midway (here the chip model ends, which closes its end of the line): the
// run says that the device went, where it was and the system's reason, not a time-out that only
// followed from it, on standard error and in the record.
TEST_F(CliTest, ADeviceThatGoesMidwayIsToldGone) {
  ChipsimProcess chip;
  ASSERT_TRUE(chip.Start(MORVANE_CHIPSIM_PATH, {"--baud", "9600"})) << chip.Error();
  const std::string device = chip.DevicePath();
  Write("fw.hex", HexImage(0x4000));  // about 19 s at 9600 baud
  BackgroundRun run(
      cli, {"--device", device, "--baud", "9600", "--report", "r.jsonl", "program", "fw.hex"}, dir);
  std::this_thread::sleep_for(2500ms);
  chip.Stop();
  EXPECT_EQ(run.Wait(10s), 1);
  const std::regex gone("Gerät verschwunden beim Programmieren bei \\$080[0-9A-F]{5}: " + device +
                        " \\(.+\\)");
  const std::string err = Read("stderr");
  EXPECT_TRUE(std::regex_search(err, gone)) << err;
  EXPECT_THAT(err, Not(HasSubstr("Timeout")));
  EXPECT_THAT(err, Not(HasSubstr("keine Antwort")));
  const auto records = Records(dir / "r.jsonl");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(std::regex_match(records[0].value("text", ""), gone)) << records[0].dump();
  EXPECT_EQ(records[0].value("result", ""), "failed");
}

// The parent killed outright: its children end all the same instead of driving their chips on.
TEST_F(CliTest, NoBoardOutlivesAKilledParent) {
  std::array<ChipsimProcess, 2> chips;
  for (auto& chip : chips)
    ASSERT_TRUE(chip.Start(MORVANE_CHIPSIM_PATH, {"--baud", "115200"})) << chip.Error();
  BackgroundRun run(cli,
                    {"--device", chips[0].DevicePath(), "--device", chips[1].DevicePath(), "--baud",
                     "115200", "blank"},
                    dir);
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(ProcessesOf(cli), 3);
  run.Signal(SIGKILL);
  run.Wait(2s);
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (ProcessesOf(cli) > 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(ProcessesOf(cli), 0);
}

// A supervisor that ignores SIGCHLD passes that on to what it starts; the ends of the boards are
// collected all the same, and a board whose device is missing is no success.
TEST_F(CliTest, AParentIgnoringChildEndsStillSeesTheFailedBoard) {
  const auto r = RunProcess(
      cli, {"--device", "sim", "--device", "/nonexistent/tty", "--baud", "115200", "identify"},
      dir.string(), {}, 30000, [] { signal(SIGCHLD, SIG_IGN); });
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_THAT(r.out, HasSubstr("2 Geräte: 1 erfolgreich, 1 fehlgeschlagen (/nonexistent/tty)"));
}

// The terminal ends at a stop signal too, and says so by its exit code.
TEST_F(CliTest, TerminalEndsNonZeroOnAStopSignal) {
  BackgroundRun run(cli, {"--device", "sim", "terminal"}, dir);
  std::this_thread::sleep_for(500ms);
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(5s), 143);
  EXPECT_THAT(Read("stdout"), HasSubstr("Hallo vom Chip"));
}

}  // namespace
}  // namespace morvane::testing
