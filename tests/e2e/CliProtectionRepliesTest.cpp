// What protect and unprotect say when the chip's replies go astray (lost, garbled, refused, cut by
// a stop), against morvane-chipsim: the verdict and the record's protection are the chip's own
// state, as a read afterwards shows. And slow links: auto works up to 200 ms of reply delay.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "../bootloader/ChipsimProcess.h"
#include "BackgroundRun.h"
#include "CliFixture.h"
#include "ProcessRunner.h"

namespace morvane::testing {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

const char* const kProtectionNote =
    "Ausleseschutz aktiv? Der Chip lehnt Read Memory ab; aufheben mit  morvane-cli unprotect "
    "--yes  (löscht den ganzen Flash)";

class ChipsimCliTest : public CliTest {
 protected:
  ChipsimProcess chip;

  void StartChip(const std::vector<std::string>& args) {
    ASSERT_TRUE(chip.Start(MORVANE_CHIPSIM_PATH, args)) << chip.Error();
    Write("fw.hex", HexImage(0x100));
  }
  std::vector<std::string> OnChip(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--device", chip.DevicePath()});
    return args;
  }
  ProcessResult Cli(const std::vector<std::string>& args) {
    return RunProcess(cli, OnChip(args), dir.string(), {}, 60000);
  }
  nlohmann::json Record() {
    const std::string line = Read("r.jsonl");
    nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
    EXPECT_TRUE(record.is_object()) << line;
    return record;
  }
  // The record's protection, "null" for none.
  static std::string Protection(const nlohmann::json& record) {
    if (!record.is_object() || !record.contains("protection")) return "<fehlt>";
    return record["protection"].is_null() ? "null" : record["protection"].get<std::string>();
  }
  // Whether the chip refuses a read of its flash, as read-protected chips do.
  bool ChipRefusesReads() {
    const auto r = Cli({"read", "probe.bin", "--until", "F"});
    EXPECT_TRUE(r.exitCode == 0 || r.err.find(kProtectionNote) != std::string::npos) << r.err;
    return r.exitCode != 0;
  }
};

// --- protect and unprotect, whatever the replies ------------------------------------------------

struct ReplyCase {
  const char* name;
  std::vector<std::string> chipArgs;
  std::vector<std::string> command;
  bool stop;  // SIGINT while the chip works on the command
  int exitCode;
  std::string text;  // in the outcome (standard output after a success, else standard error)
  bool chipProtected;
  int64_t maxMs;         // the whole run
  bool answered = true;  // the chip answered the question afterwards; else the record has null
};

void PrintTo(const ReplyCase& c, std::ostream* os) {
  *os << c.name;
}

class ProtectionReplies : public ChipsimCliTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ProtectionReplies, VerdictAndRecordAreTheChipsState) {
  const ReplyCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartChip(c.chipArgs));
  std::vector<std::string> args = {"--report", "r.jsonl"};
  args.insert(args.end(), c.command.begin(), c.command.end());
  const auto start = std::chrono::steady_clock::now();
  int exitCode = -1;
  std::string out, err;
  if (c.stop) {
    BackgroundRun run(cli, OnChip(args), dir);
    // The command's progress line goes out just before the command itself.
    const auto end = start + 10s;
    while (Read("stderr").find("..\n") == std::string::npos &&
           std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(20ms);
    run.Signal(SIGINT);
    exitCode = run.Wait(10s);
    out = Read("stdout");
    err = Read("stderr");
  } else {
    const auto r = Cli(args);
    exitCode = r.exitCode;
    out = r.out;
    err = r.err;
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  EXPECT_EQ(exitCode, c.exitCode) << err;
  EXPECT_THAT(exitCode == 0 ? out : err, HasSubstr(c.text));
  EXPECT_LE(ms, c.maxMs);
  const nlohmann::json record = Record();
  EXPECT_EQ(record.value("result", ""), c.stop ? "abgebrochen" : exitCode == 0 ? "ok" : "failed");
  // A stop still asks the chip, and says what it answered.
  if (c.stop) {
    EXPECT_THAT(record.value("text", ""),
                HasSubstr(c.chipProtected ? "; geschützt: " : "; ungeschützt: "));
  }

  // What the chip says now.
  const bool refuses = ChipRefusesReads();
  EXPECT_EQ(refuses, c.chipProtected);
  EXPECT_EQ(Protection(record), !c.answered ? "null" : refuses ? "geschützt" : "ungeschützt");
}

const std::vector<std::string> kProtect = {"protect"};
const std::vector<std::string> kUnprotect = {"unprotect", "--yes"};
const std::vector<std::string> kAutoProtect = {"auto", "fw.hex", "--protect"};

INSTANTIATE_TEST_SUITE_P(
    Protect, ProtectionReplies,
    ::testing::Values(
        ReplyCase{"Acknowledged",
                  {},
                  kProtect,
                  false,
                  0,
                  "geschützt: Ausleseschutz gesetzt, Read Memory wird abgelehnt\n",
                  true,
                  3000},
        // The chip protects itself and restarts; its second acknowledge never comes.
        ReplyCase{"SecondReplyLost",
                  {"--fault", "fehlt:82:2"},
                  kProtect,
                  false,
                  0,
                  "geschützt: Ausleseschutz gesetzt, Read Memory wird abgelehnt\n",
                  true,
                  4000},
        ReplyCase{"SecondReplyGarbled",
                  {"--fault", "falsch:82:2"},
                  kProtect,
                  false,
                  0,
                  "geschützt: Ausleseschutz gesetzt, Read Memory wird abgelehnt (unerwartete "
                  "Antwort 86 nach ReadoutProtect)\n",
                  true,
                  3000},
        ReplyCase{"SecondReplyRefused",
                  {"--fault", "nak:82:2"},
                  kProtect,
                  false,
                  1,
                  "Ausleseschutz nicht gesetzt: NAK nach ReadoutProtect; der Chip nimmt Read "
                  "Memory an\n",
                  false,
                  3000},
        ReplyCase{"StoppedDuringIt",
                  {"--fault", "stumm:82:2"},
                  kProtect,
                  true,
                  130,
                  "abgebrochen",
                  true,
                  4000},
        // Read Memory after the restart goes unanswered twice: no verdict either way. Detection's
        // read of the chip's registers comes first.
        ReplyCase{"QuestionUnanswered",
                  {"--fault", "stumm:11:0:2", "--fault", "stumm:11:0:3"},
                  kProtect,
                  false,
                  1,
                  "Ausleseschutz nicht bestätigt: keine Antwort auf Read Memory\n",
                  true,
                  3000,
                  false},
        ReplyCase{"AutoSecondReplyLost",
                  {"--fault", "fehlt:82:2"},
                  kAutoProtect,
                  false,
                  0,
                  "; geschützt: Ausleseschutz gesetzt, Read Memory wird abgelehnt\n",
                  true,
                  5000},
        ReplyCase{"AutoStoppedDuringIt",
                  {"--fault", "stumm:82:2"},
                  kAutoProtect,
                  true,
                  130,
                  "abgebrochen",
                  true,
                  5000}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Unprotect, ProtectionReplies,
    ::testing::Values(
        ReplyCase{"Acknowledged",
                  {"--read-protected"},
                  kUnprotect,
                  false,
                  0,
                  "ungeschützt: Ausleseschutz aufgehoben, der ganze Flash ist gelöscht\n",
                  false,
                  3000},
        // Within a few seconds, not the 19 s that the erase of 512 KiB may take.
        ReplyCase{"SecondReplyLost",
                  {"--read-protected", "--fault", "fehlt:92:2"},
                  kUnprotect,
                  false,
                  0,
                  "ungeschützt: Ausleseschutz aufgehoben, der ganze Flash ist gelöscht\n",
                  false,
                  4000},
        ReplyCase{"SecondReplyGarbled",
                  {"--read-protected", "--fault", "falsch:92:2"},
                  kUnprotect,
                  false,
                  0,
                  "ungeschützt: Ausleseschutz aufgehoben, der ganze Flash ist gelöscht "
                  "(unerwartete Antwort 86 nach ReadoutUnprotect)\n",
                  false,
                  3000},
        // A refusal ends the wait at once instead of after the erase's limit.
        ReplyCase{"SecondReplyRefused",
                  {"--read-protected", "--fault", "nak:92:2"},
                  kUnprotect,
                  false,
                  1,
                  "Ausleseschutz nicht aufgehoben: NAK nach ReadoutUnprotect; Read Memory wird "
                  "abgelehnt\n",
                  true,
                  2000},
        ReplyCase{"StoppedDuringIt",
                  {"--read-protected", "--fault", "stumm:92:2"},
                  kUnprotect,
                  true,
                  130,
                  "abgebrochen",
                  false,
                  4000}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

// Erase modes 1 and 3 unprotect first: a lost reply there does not fail the erase.
struct UnprotectingEraseCase {
  const char* name;
  std::string fault;
};

void PrintTo(const UnprotectingEraseCase& c, std::ostream* os) {
  *os << c.name;
}

class UnprotectingErase : public ChipsimCliTest,
                          public ::testing::WithParamInterface<UnprotectingEraseCase> {};

TEST_P(UnprotectingErase, GoesOnOnceTheChipReadsAgain) {
  ASSERT_NO_FATAL_FAILURE(StartChip({"--read-protected", "--fault", GetParam().fault}));
  const auto r = Cli({"--mode", "1", "erase"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("OK, Chip ist gelöscht"));
  EXPECT_FALSE(ChipRefusesReads());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UnprotectingErase,
    ::testing::Values(UnprotectingEraseCase{"ReadoutUnprotectReplyLost", "fehlt:92:2"},
                      UnprotectingEraseCase{"ReadoutUnprotectReplyGarbled", "falsch:92:2"},
                      UnprotectingEraseCase{"WriteUnprotectReplyLost", "fehlt:73:2"}),
    [](const ::testing::TestParamInfo<UnprotectingEraseCase>& info) {
      return std::string(info.param.name);
    });

// A bootloader that refuses each command twice while protected (AN3155): the refusal names the
// protection, and after unprotect the chip programs as any other.
TEST_F(ChipsimCliTest, TwoRefusalsWhileProtected) {
  ASSERT_NO_FATAL_FAILURE(StartChip({"--rdp-double-nack", "--read-protected"}));
  Write("out.bin", "die alte Sicherung");
  const auto read = Cli({"read", "out.bin", "--until", "F"});
  EXPECT_EQ(read.exitCode, 1);
  EXPECT_THAT(read.err, HasSubstr("Lesekommando nicht bestätigt bei $08000000\n"));
  EXPECT_THAT(read.err, HasSubstr(kProtectionNote));
  EXPECT_EQ(Read("out.bin"), "die alte Sicherung");
  const auto again = Cli({"-q", "protect"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.out,
            "geschützt: der Ausleseschutz war schon gesetzt, Read Memory wird abgelehnt\n");

  const auto unprotect = Cli({"-q", "unprotect", "--yes"});
  EXPECT_EQ(unprotect.exitCode, 0) << unprotect.err;
  EXPECT_EQ(unprotect.out, "ungeschützt: Ausleseschutz aufgehoben, der ganze Flash ist gelöscht\n");
  const auto program = Cli({"auto", "fw.hex"});
  EXPECT_EQ(program.exitCode, 0) << program.err;
  EXPECT_THAT(program.out, HasSubstr("..ende, verifiziert bis $000000FF"));
  EXPECT_FALSE(ChipRefusesReads());
}

// --- slow links ---------------------------------------------------------------------------------

struct SlowLinkCase {
  const char* name;
  std::vector<std::string> chipArgs;
};

void PrintTo(const SlowLinkCase& c, std::ostream* os) {
  *os << c.name;
}

class SlowLinkAuto : public ChipsimCliTest, public ::testing::WithParamInterface<SlowLinkCase> {};

TEST_P(SlowLinkAuto, ProgramsAndVerifies) {
  ASSERT_NO_FATAL_FAILURE(StartChip(GetParam().chipArgs));
  const auto r = Cli({"auto", "fw.hex"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("..ende, verifiziert bis $000000FF"));
  const auto read = Cli({"read", "back.bin", "--until", "FF"});
  ASSERT_EQ(read.exitCode, 0) << read.err;
  std::string expected;
  for (int i = 0; i < 256; ++i) expected.push_back(static_cast<char>(i * 7 + 3));
  EXPECT_EQ(Read("back.bin"), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SlowLinkAuto,
    ::testing::Values(
        SlowLinkCase{"Late100ms", {"--latency-us", "100000"}},
        SlowLinkCase{"Late200ms", {"--latency-us", "200000"}},
        SlowLinkCase{"Late200msBehindUsb", {"--latency-us", "200000", "--usb", "62:16"}},
        // The first 0x7F answered with two ACKs.
        SlowLinkCase{"DoubledSyncReply", {"--fault", "doppelt:7F"}},
        SlowLinkCase{"DoubledSyncReplyLate100ms",
                     {"--fault", "doppelt:7F", "--latency-us", "100000"}},
        // AN2606, STM32L412/422 with bootloader V13.1: two ACKs for the first 0x7F
        // after every reset.
        SlowLinkCase{"TwoAcksAfterReset", {"--double-sync-ack"}},
        SlowLinkCase{"TwoAcksAfterResetBehindUsb", {"--double-sync-ack", "--usb", "62:16"}},
        SlowLinkCase{"TwoAcksAfterResetLate200ms",
                     {"--double-sync-ack", "--latency-us", "200000"}}),
    [](const ::testing::TestParamInfo<SlowLinkCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace morvane::testing
