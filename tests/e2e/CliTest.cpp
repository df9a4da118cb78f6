#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "CliFixture.h"

namespace morvane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

TEST_F(CliTest, AutoProgramsAndVerifiesAnImage) {
  Write("fw.hex", HexImage(0x300));
  const auto r = RunSim({"--start", "auto", "fw.hex"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(WithoutTimes(r.out),
            "programmiert in N ms, ..ende, verifiziert bis $000002FF in N ms\n");
}

TEST_F(CliTest, IdentifyListsAnswersAndTheCatalogueChip) {
  Write("targets.cfi", "; test\nDemo F1;414;08000000;0;0801FFFF;0;128;P\n");
  const auto r = RunSim({"identify"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "Bootlader Version 2.2\n00 Get Commands\n01 Get Laderversion\n02 Get Chip ID\n"
            "11 Read Memory\n21 Go Command\n31 Write Memory\n44 Extended Erase Memory\n"
            "63 Write Protect\n73 Disable Write Protect\n82 Enable Read Protect\n"
            "92 Disable Read Protect\nOpts:22 00 00 \nChip ID: 0414\nDemo F1,  128 Pages\n"
            "Len 11: 22 00 01 02 11 21 31 44 63 73 82 92  ack 22 00 00 \n");
  EXPECT_THAT(r.err, IsEmpty());
}

TEST_F(CliTest, QuietPrintsOnlyTheFinalText) {
  const auto r = RunSim({"-q", "erase"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(WithoutTimes(r.out), "OK, Chip ist gelöscht, verbunden beim 1. Sync, nach N ms\n");
}

TEST_F(CliTest, PageEraseModeFromTheCommandLine) {
  Write("small.cfp",
        "BAUD    115200\r\nCOM     4\r\nRESET   1\r\nBOOT    4\r\n"
        "FLASH   134217728\r\nFLENG   4096\r\nPAGES   2\r\nPAGETYP P\r\n");
  const auto r = Run({"--config", "small.cfp", "--device", "sim", "--mode", "2", "erase"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(WithoutTimes(r.out), "OK, Chip ist gelöscht, größte Löschzeit: N ms\n");
}

// default.cfp beside the program gives the settings; a blank check then covers its FLENG.
TEST_F(CliTest, BlankCheckUsesDefaultCfpBesideTheProgram) {
  Write("default.cfp",
        "BAUD    115200\r\nCOM     1\r\nRESET   1\r\nBOOT    4\r\n"
        "FLASH   134217728\r\nFLENG   4096\r\nPAGES   2\r\nPAGETYP P\r\n");
  const auto r = Run({"--device", "sim", "blank"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Chip ist leer bis $00001000\n");
}

TEST_F(CliTest, ProgramReportsTheLastOffsetWritten) {
  Write("fw.hex", HexImage(0x102));
  const auto r = RunSim({"program", "fw.hex"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "..ende, programmiert bis 00000103\n");
}

TEST_F(CliTest, VerifyAgainstAnErasedChipFails) {
  Write("fw.hex", HexImage(0x40));
  const auto r = RunSim({"verify", "fw.hex"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "Fehler bei 00000000 ist: FF soll: 03\n");
}

// The end is read as the window reads its field, with or without the word in front.
TEST_F(CliTest, ReadWritesTheNamedFileUpToTheOffset) {
  for (const char* until : {"3FF", "bis 3ff"}) {
    const auto r = RunSim({"read", "out.bin", "--until", until});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(WithoutTimes(r.out), "gelesen bis $000003FF, fertig nach N ms.\n") << until;
    ASSERT_TRUE(fs::exists(dir / "out.bin"));
    std::ifstream in(dir / "out.bin", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes, std::string(0x400, '\xFF')) << until;
  }
}

TEST_F(CliTest, NoChipOnThePortFails) {
  Write("fw.hex", HexImage(0x10));
  const auto s = Run({"--device", "/nonexistent/tty", "program", "fw.hex"});
  EXPECT_EQ(s.exitCode, 1);
  EXPECT_EQ(s.out, "keine Verbindung.\n");
  EXPECT_THAT(s.err, HasSubstr("COM 1 (28800 Bd) kein Zugriff"));
}

TEST_F(CliTest, TerminalShowsWhatTheApplicationPrints) {
  const auto r = Run({"--device", "sim", "terminal"}, "hallo\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Morvane Demo-Applikation\nHallo vom Chip\n"));
  EXPECT_THAT(r.out, HasSubstr("hallo\n"));  // the application echoes, CR LF ends the line
  EXPECT_THAT(r.err, HasSubstr("Terminal 9600 baud"));
}

struct UsageCase {
  std::vector<std::string> args;
  std::string message;
};

void PrintTo(const UsageCase& c, std::ostream* os) {
  for (const std::string& a : c.args) *os << a << ' ';
}

class CliUsageTest : public CliTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(CliUsageTest, EndsWithExitCodeTwoAndAMessage) {
  Write("targets.cfi",
        "STM32F10x Medium;410;08000000;0;0801FFFF;0;128;P\n"
        "STM32F10x High;414;08000000;0;0807FFFF;0;256;P\n");
  const auto r = Run(GetParam().args);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_THAT(r.out, IsEmpty());
  EXPECT_THAT(r.err, HasSubstr(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliUsageTest,
    ::testing::Values(UsageCase{{}, "A subcommand is required"},
                      UsageCase{{"--frobnicate", "identify"}, "--frobnicate"},
                      UsageCase{{"--mode", "4", "erase"}, "--mode"},
                      UsageCase{{"--start", "--stay", "auto", "x.hex"}, "excludes"},
                      UsageCase{{"--device", "sim", "--chip", "STM32F103", "identify"},
                                "unbekannter Chip \"STM32F103\"; ähnlich: \"STM32F10x Medium\" "
                                "\"STM32F10x High\""},
                      UsageCase{{"--config", "fehlt.cfp", "identify"}, "fehlt.cfp fehlerhaft!"},
                      UsageCase{{"read"}, "DATEI"},
                      UsageCase{{"--device", "sim", "read", "out.bin", "--until", "xyz"},
                                "ungültiges Ende der Auslese: \"xyz\""},
                      UsageCase{{"--device", "sim", "read", ""}, "keine Zieldatei"},
                      UsageCase{{"--device", "sim", "program"}, "keine Image-Datei"},
                      UsageCase{{"--device", "sim", "--device", "sim", "read", "out.bin"},
                                "read arbeitet mit einem Gerät"},
                      UsageCase{{"--port", "3", "--port", "4", "terminal"},
                                "terminal arbeitet mit einem Gerät"},
                      UsageCase{{"--device", "/dev/x", "--device", "/dev/x", "erase"},
                                "Gerät /dev/x mehrfach angegeben"},
                      UsageCase{{"--port", "3", "--port", "4", "--device", "/dev/x", "erase"},
                                "mehrere Geräte entweder mit --device oder mit --port"}));

TEST_F(CliTest, HelpNamesEveryCommand) {
  const auto r = Run({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  for (const char* entry :
       {"identify", "erase",    "blank",    "program", "verify",   "read",    "auto",
        "chips",    "terminal", "--config", "--port",  "--device", "--baud",  "--reset",
        "--boot",   "--mode",   "--start",  "--stay",  "--chip",   "--quiet", "--stats",
        "--report"})
    EXPECT_THAT(r.out, HasSubstr(entry));
  EXPECT_THAT(Run({"read", "--help"}).out, HasSubstr("--until OFFSET"));
}

}  // namespace
}  // namespace morvane::testing
