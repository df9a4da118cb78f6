// Read protection and Go from the command line against morvane-chipsim on a pseudo-terminal: a
// board without reset wiring, whose chip restarts by itself after the protection commands.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "../bootloader/ChipsimProcess.h"
#include "CliFixture.h"
#include "ProcessRunner.h"

namespace morvane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const char* const kProtectionNote =
    "Ausleseschutz aktiv? Der Chip lehnt Read Memory ab; aufheben mit  morvane-cli unprotect "
    "--yes  (löscht den ganzen Flash)";

class CliProtectionTest : public CliTest {
 protected:
  ChipsimProcess chip;

  // The chip writes down its erases and its jumps.
  void StartChip(std::vector<std::string> args = {}) {
    args.insert(args.end(), {"--erase-log", (dir / "erased.txt").string(), "--go-log",
                             (dir / "jumps.txt").string()});
    ASSERT_TRUE(chip.Start(MORVANE_CHIPSIM_PATH, args)) << chip.Error();
    Write("fw.hex", HexImage(0x900));
  }
  ProcessResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), {"--device", chip.DevicePath()});
    return RunProcess(cli, args, dir.string(), {}, 60000);
  }
  // The one record of the run in r.jsonl.
  nlohmann::json Record() {
    const std::string line = Read("r.jsonl");
    EXPECT_FALSE(line.empty());
    nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
    EXPECT_TRUE(record.is_object()) << line;
    return record;
  }
  static std::string Protection(const nlohmann::json& record) {
    if (!record.is_object() || !record.contains("protection")) return "<fehlt>";
    const nlohmann::json& value = record["protection"];
    return value.is_null() ? "null" : value.get<std::string>();
  }
  // The read that tells whether the chip is protected: it fails, naming the protection and
  // leaving the file as it was, or reads the flash's first bytes.
  void ExpectProtected(bool protectedChip, const std::string& firstBytes = {}) {
    Write("out.bin", "die alte Sicherung");
    const auto r = Cli({"read", "out.bin", "--until", "F"});
    if (protectedChip) {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_THAT(r.err, HasSubstr("Lesekommando nicht bestätigt bei $08000000\n"));
      EXPECT_THAT(r.err, HasSubstr(kProtectionNote));
      EXPECT_EQ(Read("out.bin"), "die alte Sicherung");
    } else {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_THAT(r.err, Not(HasSubstr("Ausleseschutz")));
      EXPECT_EQ(Read("out.bin"), firstBytes);
    }
  }
};

// The first 16 bytes of HexImage: (i * 7 + 3).
std::string ImageStart() {
  std::string bytes;
  for (int i = 0; i < 16; ++i) bytes.push_back(static_cast<char>(i * 7 + 3));
  return bytes;
}

// --- protect ------------------------------------------------------------------------------------

TEST_F(CliProtectionTest, AutoProtectVerifiesThenProtects) {
  ASSERT_NO_FATAL_FAILURE(StartChip());
  const auto r = Cli({"--report", "r.jsonl", "auto", "fw.hex", "--protect"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("..ende, verifiziert bis $000008FF"));
  EXPECT_THAT(r.out, HasSubstr("; geschützt: Ausleseschutz gesetzt, Read Memory wird abgelehnt\n"));
  const nlohmann::json record = Record();
  EXPECT_EQ(Protection(record), "geschützt");
  EXPECT_THAT(record.value("text", ""), HasSubstr("geschützt"));

  ExpectProtected(true);
  const auto verify = Cli({"verify", "fw.hex"});
  EXPECT_EQ(verify.exitCode, 1);
  EXPECT_THAT(verify.err, HasSubstr(kProtectionNote));
  // Programming and erasing are refused as well, and say why.
  const auto erase = Cli({"--mode", "0", "erase"});
  EXPECT_EQ(erase.exitCode, 1);
  EXPECT_THAT(erase.err, HasSubstr(kProtectionNote));
  EXPECT_EQ(Read("erased.txt"), "ganz\n") << "only the erase of auto";
}

// A verify that finds a byte it did not write, on every read of its block, never protects the
// chip. Detection's read of the chip's registers comes first.
TEST_F(CliProtectionTest, VerifyMismatchLeavesTheChipUnprotected) {
  ASSERT_NO_FATAL_FAILURE(StartChip(
      {"--fault", "falsch:11:2:2:5", "--fault", "falsch:11:2:3:5", "--fault", "falsch:11:2:4:5"}));
  const auto r = Cli({"--report", "r.jsonl", "auto", "fw.hex", "--protect"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out, IsEmpty());
  EXPECT_THAT(r.err, HasSubstr("Flash weicht ab bei $08000004: gelesen "));
  EXPECT_THAT(r.err, HasSubstr("Ausleseschutz nicht gesetzt, weil der Lauf fehlschlug"));
  EXPECT_THAT(r.err, Not(HasSubstr("geschützt:")));
  EXPECT_EQ(Protection(Record()), "null");
  ExpectProtected(false, ImageStart());
}

TEST_F(CliProtectionTest, ProtectCommandTwiceAndARefusedSecondAcknowledge) {
  ASSERT_NO_FATAL_FAILURE(StartChip({"--fault", "nak:82:2"}));
  // The chip refuses to set the protection once: nothing changed, as the chip's answer to Read
  // Memory afterwards shows, and the command says so.
  const auto refused = Cli({"protect"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err,
            "Chip STM32F10x High-density (xE) (512 K Flash ab $08000000) 256 P (ID 0414)\n"
            "setze den Ausleseschutz..\n"
            "Ausleseschutz nicht gesetzt: NAK nach ReadoutProtect; der Chip nimmt Read Memory "
            "an\n");
  ExpectProtected(false, std::string(16, '\xFF'));

  const auto set = Cli({"-q", "--report", "r.jsonl", "protect"});
  EXPECT_EQ(set.exitCode, 0) << set.err;
  EXPECT_EQ(set.out, "geschützt: Ausleseschutz gesetzt, Read Memory wird abgelehnt\n");
  EXPECT_EQ(Protection(Record()), "geschützt");
  // A protected chip refuses Readout Protect; it is where it should be.
  const auto again = Cli({"-q", "protect"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.out,
            "geschützt: der Ausleseschutz war schon gesetzt, Read Memory wird abgelehnt\n");
  ExpectProtected(true);
}

// --- unprotect ----------------------------------------------------------------------------------

TEST_F(CliProtectionTest, UnprotectWithoutYesSendsNothing) {
  ASSERT_NO_FATAL_FAILURE(StartChip({"--read-protected"}));
  const auto r = Cli({"unprotect"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_THAT(r.out, IsEmpty());
  EXPECT_THAT(r.err, HasSubstr("unprotect: löscht den ganzen Flash; mit --yes (oder -y) "
                               "bestätigen\n"));
  EXPECT_EQ(Read("erased.txt"), "");
  ExpectProtected(true);
  // Refused before any port is opened: a device that does not exist is not even tried.
  const auto missing = Run({"--device", (dir / "kein-geraet").string(), "unprotect"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_THAT(missing.err, Not(HasSubstr("kein-geraet")));
}

class UnprotectConfirmed : public CliProtectionTest,
                           public ::testing::WithParamInterface<const char*> {};

TEST_P(UnprotectConfirmed, ErasesTheWholeFlashAndMakesItReadable) {
  ASSERT_NO_FATAL_FAILURE(StartChip({"--read-protected"}));
  const auto r = Cli({"--report", "r.jsonl", "unprotect", GetParam()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "ungeschützt: Ausleseschutz aufgehoben, der ganze Flash ist gelöscht\n");
  // The wait is sized to the flash (512 KiB: 16 s for the erase, 3 s for the rest).
  EXPECT_THAT(r.err, HasSubstr("der Chip löscht dabei den ganzen Flash (bis zu 19 s)"));
  EXPECT_EQ(Protection(Record()), "ungeschützt");
  EXPECT_EQ(Read("erased.txt"), "ganz\n");
  ExpectProtected(false, std::string(16, '\xFF'));
  const auto blank = Cli({"-q", "blank"});
  EXPECT_EQ(blank.exitCode, 0) << blank.err;
  EXPECT_EQ(blank.out, "Chip ist leer bis $00080000\n");
}

INSTANTIATE_TEST_SUITE_P(Spellings, UnprotectConfirmed, ::testing::Values("--yes", "-y"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param[1] == '-' ? "Long" : "Short");
                         });

// --- go -----------------------------------------------------------------------------------------

struct GoCase {
  const char* name;
  std::vector<std::string> args;
  std::string output;  // the end of standard output
  std::string jumps;   // the chip's log
};

void PrintTo(const GoCase& c, std::ostream* os) {
  *os << c.name;
}

class GoTest : public CliProtectionTest, public ::testing::WithParamInterface<GoCase> {};

TEST_P(GoTest, TheChipJumpsWhereItWasToldAndListensNoMore) {
  ASSERT_NO_FATAL_FAILURE(StartChip());
  Write("start.cfp",
        "BAUD    115200\r\nRESET   0\r\nBOOT    0\r\nFLASH   134217728\r\nFLENG   524288\r\n"
        "PAGES   256\r\nPAGETYP P\r\nAPSTART 1\r\n");
  const auto r = Cli(GetParam().args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, ::testing::EndsWith(GetParam().output));
  EXPECT_EQ(Read("jumps.txt"), GetParam().jumps);
  // The application does not speak the bootloader's protocol.
  const auto identify = Cli({"identify"});
  EXPECT_EQ(identify.exitCode, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GoTest,
    ::testing::Values(
        GoCase{"ProgramGo",
               {"program", "fw.hex", "--go"},
               "..ende, programmiert bis 000008FF; Applikation mit Go ab $08000000 gestartet\n",
               "08000000\n"},
        GoCase{"AutoGoAtAnAddress",
               {"auto", "fw.hex", "--go", "0x08000400"},
               "; Applikation mit Go ab $08000400 gestartet\n",
               "08000400\n"},
        // APSTART 1 of the settings would restart by the lines; --go takes its place.
        GoCase{"AutoGoDespiteApStart",
               {"--config", "start.cfp", "auto", "fw.hex", "--go=20000000"},
               "; Applikation mit Go ab $20000000 gestartet\n",
               "20000000\n"},
        GoCase{"GoCommand", {"go"}, "Applikation mit Go ab $08000000 gestartet\n", "08000000\n"},
        GoCase{"GoCommandAtAnAddress",
               {"go", "8000200"},
               "Applikation mit Go ab $08000200 gestartet\n",
               "08000200\n"}),
    [](const ::testing::TestParamInfo<GoCase>& info) { return std::string(info.param.name); });

struct GoFailureCase {
  const char* name;
  std::vector<std::string> chip;
  std::vector<std::string> args;
  std::string message;
};

void PrintTo(const GoFailureCase& c, std::ostream* os) {
  *os << c.name;
}

class GoFailureTest : public CliProtectionTest,
                      public ::testing::WithParamInterface<GoFailureCase> {};

TEST_P(GoFailureTest, ARefusedGoFailsTheRun) {
  ASSERT_NO_FATAL_FAILURE(StartChip(GetParam().chip));
  const auto r = Cli(GetParam().args);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out, IsEmpty());
  EXPECT_THAT(r.err, HasSubstr(GetParam().message));
  EXPECT_EQ(Read("jumps.txt"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GoFailureTest,
    ::testing::Values(
        GoFailureCase{"CommandRefused",
                      {"--fault", "nak:21"},
                      {"program", "fw.hex", "--go"},
                      "..ende, programmiert bis 000008FF\nApplikation nicht gestartet: NAK auf "
                      "Go-Kommando\n"},
        GoFailureCase{"AddressRefused",
                      {"--fault", "nak:21:1"},
                      {"auto", "fw.hex", "--go"},
                      "Applikation nicht gestartet: 1F Go-Adresse (08000000) nicht angenommen\n"},
        GoFailureCase{"AddressOutsideTheChip",
                      {},
                      {"go", "30000000"},
                      "Applikation nicht gestartet: 1F Go-Adresse (30000000) nicht angenommen\n"},
        // A failed run never jumps into what it left behind.
        GoFailureCase{"AfterAFailedVerify",
                      {"--fault", "falsch:11:2:2:5", "--fault", "falsch:11:2:3:5", "--fault",
                       "falsch:11:2:4:5"},
                      {"auto", "fw.hex", "--go"},
                      "Applikation nicht gestartet, weil der Lauf fehlschlug"},
        GoFailureCase{
            "ProtectedChip",
            {"--read-protected"},
            {"go"},
            std::string("Applikation nicht gestartet: NAK auf Go-Kommando; ") + kProtectionNote}),
    [](const ::testing::TestParamInfo<GoFailureCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace morvane::testing
