#include <sys/resource.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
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
  // Which 0x7F the bootloader answers depends on when it listens: the first may come too early.
  EXPECT_EQ(
      std::regex_replace(WithoutTimes(r.out), std::regex("beim [0-9]+\\. Sync"), "beim N. Sync"),
      "OK, Chip ist gelöscht, verbunden beim N. Sync, nach N ms\n");
  EXPECT_THAT(r.err, IsEmpty());
}

TEST_F(CliTest, PageEraseModeFromTheCommandLine) {
  Write("small.cfp",
        "BAUD    115200\r\nCOM     4\r\nRESET   1\r\nBOOT    4\r\n"
        "FLASH   134217728\r\nFLENG   4096\r\nPAGES   2\r\nPAGETYP P\r\n");
  const auto r = Run({"--config", "small.cfp", "--device", "sim", "--mode", "2", "erase"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Every page of the layout, named in one Extended Erase.
  EXPECT_EQ(WithoutTimes(r.out), "OK, Chip ist gelöscht, Pages 0 bis 1 in N ms\n");
}

// default.cfp beside the program gives the settings, but not the chip: that is the one found on
// the port, and the blank check covers its flash, not the FLENG of default.cfp.
TEST_F(CliTest, DefaultCfpGivesTheSettingsTheChipGivesTheLayout) {
  Write("default.cfp",
        "BAUD    115200\r\nCOM     1\r\nRESET   1\r\nBOOT    4\r\nUNLOCK  2\r\n"
        "FLASH   134217728\r\nFLENG   262144\r\nPAGES   128\r\nPAGETYP P\r\n");
  Write("targets.cfi", "Demo F1;414;08000000;0;08000FFF;0;2;P\n");
  const auto blank = Run({"--device", "sim", "blank"});
  EXPECT_EQ(blank.exitCode, 0) << blank.err;
  EXPECT_EQ(blank.out, "Chip ist leer bis $00001000\n");
  EXPECT_EQ(blank.err, "Chip Demo F1 (4 K Flash ab $08000000) 2 P (ID 0414)\n");
  // UNLOCK 2 of default.cfp: page by page, the two pages of the chip found.
  const auto erase = Run({"--device", "sim", "erase"});
  EXPECT_EQ(erase.exitCode, 0) << erase.err;
  EXPECT_EQ(WithoutTimes(erase.out), "OK, Chip ist gelöscht, Pages 0 bis 1 in N ms\n");
}

// With the catalogue gone the chip cannot be taken: the ID is named.
TEST_F(CliTest, AChipMissingFromTheCatalogueEndsNamingItsId) {
  Write("targets.cfi", "; leer\n");
  Write("fw.hex", HexImage(0x10));
  const auto r = RunSim({"auto", "fw.hex"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out, IsEmpty());
  EXPECT_THAT(r.err, HasSubstr("Chip-ID 0414 steht nicht im Katalog targets.cfi"));
}

// The last block covers the whole 32-byte granule of the file's last byte.
TEST_F(CliTest, ProgramReportsTheLastOffsetWritten) {
  Write("fw.hex", HexImage(0x102));
  const auto r = RunSim({"program", "fw.hex"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "..ende, programmiert bis 0000011F\n");
}

// A failure is no result: its text goes to standard error.
TEST_F(CliTest, VerifyAgainstAnErasedChipFails) {
  Write("fw.hex", HexImage(0x40));
  const auto r = RunSim({"verify", "fw.hex"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out, IsEmpty());
  EXPECT_THAT(r.err, HasSubstr("Flash weicht ab bei $08000000: gelesen FF, erwartet 03\n"));
}

// The end is an address as every address: an offset from FLASH or a flash address, the same
// bytes; a file of the same name is replaced.
TEST_F(CliTest, ReadWritesTheNamedFileUpToTheOffset) {
  for (const char* until : {"3FF", "0x080003ff", "$3FF", "080003FF"}) {
    Write("out.bin", "alt");
    const auto r = RunSim({"read", "out.bin", "--until", until});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(WithoutTimes(r.out), "gelesen bis $000003FF, fertig nach N ms.\n") << until;
    EXPECT_EQ(Read("out.bin"), std::string(0x400, '\xFF')) << until;
    for (const auto& entry : fs::directory_iterator(dir))
      EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
          << "temporary file left: " << entry.path();
    EXPECT_FALSE(fs::exists(dir / "out.bin.teil"));
  }
}

// What cannot be opened and configured as a serial port ends the command at once, with the
// device and the system's reason, also with -q; nothing reaches the device.
struct PortFailureCase {
  std::string device;
  std::string message;
};

void PrintTo(const PortFailureCase& c, std::ostream* os) {
  *os << c.device;
}

class CliPortFailureTest : public CliTest, public ::testing::WithParamInterface<PortFailureCase> {};

TEST_P(CliPortFailureTest, EndsAtOnceWithExitOne) {
  const PortFailureCase& c = GetParam();
  const std::string device = c.device == "FILE" ? (dir / "kein-port").string() : c.device;
  Write("kein-port", "unverändert");
  Write("fw.hex", HexImage(0x10));
  for (const char* quiet : {"", "-q"}) {
    std::vector<std::string> args = {"--device", device, "auto", "fw.hex"};
    if (*quiet) args.insert(args.begin(), quiet);
    const auto r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << quiet;
    EXPECT_THAT(r.out, IsEmpty());
    EXPECT_EQ(r.err, device + c.message + "\n") << quiet;
  }
  EXPECT_EQ(Read("kein-port"), "unverändert");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliPortFailureTest,
    ::testing::Values(PortFailureCase{"FILE",
                                      " ist kein serieller Port (Inappropriate ioctl for device), "
                                      "nichts gesendet"},
                      PortFailureCase{"/dev/null",
                                      " ist kein serieller Port (Inappropriate ioctl for device), "
                                      "nichts gesendet"}));

TEST_F(CliTest, AMissingDeviceIsNamedWithTheReason) {
  Write("fw.hex", HexImage(0x10));
  const auto r = Run({"--device", "/nonexistent/tty", "program", "fw.hex"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out, IsEmpty());
  EXPECT_EQ(r.err,
            "Port /nonexistent/tty nicht gefunden (No such file or directory): ist der Adapter "
            "angesteckt und der Name richtig?\n");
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

TEST_P(CliUsageTest, EndsWithExitCodeTwoAndAGermanMessage) {
  Write("targets.cfi",
        "STM32F10x Medium;410;08000000;0;0801FFFF;0;128;P\n"
        "STM32F10x High;414;08000000;0;0807FFFF;0;256;P\n");
  Write("fw.hex", HexImage(0x10));
  const auto r = Run(GetParam().args);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_THAT(r.out, IsEmpty());
  EXPECT_THAT(r.err, HasSubstr(GetParam().message));
  // None of the parser's own English texts.
  for (const char* english :
       {"is required", "not expected", "excludes", "not in range", "Run with"})
    EXPECT_THAT(r.err, ::testing::Not(HasSubstr(english)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliUsageTest,
    ::testing::Values(
        UsageCase{{},
                  "Befehl fehlt: identify, erase, blank, program, verify, read, auto, chips, "
                  "terminal, protect, unprotect, go oder convert\nHilfe: morvane-cli --help"},
        UsageCase{{"--frobnicate", "identify"},
                  "unbekannte Option oder überzählige Argumente: --frobnicate"},
        UsageCase{{"program", "a.hex", "b.hex"}, "überzählige Argumente: b.hex"},
        UsageCase{{"--port", "0", "identify"}, "--port: 0 liegt nicht zwischen 1 und 255"},
        UsageCase{{"--port", "sieben", "identify"}, "--port: \"sieben\" ist keine ganze Zahl"},
        UsageCase{{"identify", "--baud"}, "--baud: Wert fehlt"},
        // No base is guessed: a hexadecimal or octal spelling is no whole number here.
        UsageCase{{"--port", "0x10", "identify"}, "--port: \"0x10\" ist keine ganze Zahl"},
        UsageCase{{"--baud", "1e6", "identify"}, "--baud: \"1e6\" ist keine ganze Zahl"},
        UsageCase{{"--port", "0256", "identify"}, "--port: 0256 liegt nicht zwischen 1 und 255"},
        UsageCase{{"--reset", "99999999999999999999", "identify"},
                  "--reset: 99999999999999999999 liegt nicht zwischen 0 und 4"},
        UsageCase{{"--mode", "5", "erase"}, "--mode: 5 liegt nicht zwischen 0 und 4"},
        // Mode 4 erases what an image covers, so it needs one.
        UsageCase{{"--device", "sim", "--mode", "4", "erase"},
                  "--mode 4 löscht, was das Image belegt: erase DATEI angeben"},
        UsageCase{{"--start", "--stay", "auto", "x.hex"},
                  "--start und --stay schließen einander aus"},
        UsageCase{{"--device", "sim", "--chip", "STM32F103", "identify"},
                  "unbekannter Chip \"STM32F103\"; ähnlich: \"STM32F10x Medium\" "
                  "\"STM32F10x High\""},
        UsageCase{{"--config", "fehlt.cfp", "identify"}, "fehlt.cfp fehlerhaft! (fehlt)"},
        // An image file is no configuration: read as one it would give settings of all zeros.
        UsageCase{{"--config", "fw.hex", "--device", "sim", "identify"},
                  "fw.hex fehlerhaft! (keine Konfigurationsdatei)"},
        UsageCase{{"--config", "targets.cfi", "--device", "sim", "identify"},
                  "targets.cfi fehlerhaft! (keine Konfigurationsdatei)"},
        UsageCase{{"frobnicate"},
                  "unbekannter Befehl: frobnicate; die Befehle: identify, erase, blank, program, "
                  "verify, read, auto, chips, terminal, protect, unprotect, go, convert\nHilfe: "
                  "morvane-cli --help"},
        UsageCase{{"--device", "sim", "frobnicate", "x"}, "unbekannter Befehl: frobnicate"},
        UsageCase{{"read"}, "DATEI fehlt"},
        UsageCase{{"--device", "sim", "read", "out.bin", "--until", "xyz"},
                  "--until: \"xyz\" ist keine Adresse (hexadezimal, mit oder ohne 0x oder $, "
                  "höchstens 8 Stellen)"},
        // The window's field skipped the word; an address is an address.
        UsageCase{{"--device", "sim", "read", "out.bin", "--until", "bis 3FF"},
                  "--until: \"bis 3FF\" ist keine Adresse"},
        UsageCase{{"--device", "sim", "read", ""}, "keine Zieldatei"},
        UsageCase{{"--device", "sim", "program"}, "keine Image-Datei"},
        UsageCase{{"--device", "sim", "--device", "sim", "read", "out.bin"},
                  "read arbeitet mit einem Gerät"},
        UsageCase{{"--port", "3", "--port", "4", "terminal"}, "terminal arbeitet mit einem Gerät"},
        UsageCase{{"--device", "/dev/x", "--device", "/dev/x", "erase"},
                  "Gerät /dev/x mehrfach angegeben"},
        UsageCase{{"--port", "3", "--port", "4", "--device", "/dev/x", "erase"},
                  "mehrere Geräte entweder mit --device oder mit --port"},
        // Unprotecting erases the whole flash: never without the confirmation, on any device.
        UsageCase{{"--device", "sim", "unprotect"},
                  "unprotect: löscht den ganzen Flash; mit --yes (oder -y) bestätigen"},
        UsageCase{{"--port", "3", "--port", "4", "unprotect"},
                  "unprotect: löscht den ganzen Flash; mit --yes (oder -y) bestätigen"},
        // Go and the start by the lines are two ways to the application; a protected chip
        // refuses Go.
        UsageCase{{"--start", "program", "x.hex", "--go"},
                  "--start und --go schließen einander aus"},
        UsageCase{{"--start", "go"}, "go und --start schließen einander aus"},
        UsageCase{{"auto", "x.hex", "--protect", "--go"},
                  "--go und --protect schließen einander aus"},
        UsageCase{{"program", "x.hex", "--protect"},
                  "unbekannte Option oder überzählige Argumente: --protect"},
        // Only a word after --go that is no address is left to the file.
        UsageCase{{"--device", "sim", "program", "--go=x.hex"},
                  "--go: \"x.hex\" ist keine Adresse"},
        UsageCase{{"--device", "sim", "go", "123456789"},
                  "ADRESSE: \"123456789\" ist keine Adresse"}));

// A configuration whose layout is nonsense: identify needs no layout and works; the commands
// that erase by pages or sectors end with the usage code and a German message, never by running
// out of memory. Under a 2 GB address space, as a small system has it.
struct LayoutCase {
  const char* name;
  std::string fleng, pages;
  std::vector<std::string> args;
  int exitCode;
  std::string message;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.name;
}

class NonsenseLayoutTest : public CliTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(NonsenseLayoutTest, EndsWithAMessageNotAnAbort) {
  const LayoutCase& c = GetParam();
  Write("bad.cfp", "BAUD    115200\r\nRESET   1\r\nBOOT    4\r\nFLASH   134217728\r\nFLENG   " +
                       c.fleng + "\r\nPAGES   " + c.pages + "\r\nPAGETYP P\r\n");
  Write("fw.hex", HexImage(0x10));
  std::vector<std::string> args = {"--config", "bad.cfp", "--device", "sim", "-q"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const auto r = RunProcess(cli, args, dir.string(), {}, 30000, [] {
#if !defined(__SANITIZE_ADDRESS__)
    const rlimit limit{rlim_t{2} << 30, rlim_t{2} << 30};
    setrlimit(RLIMIT_AS, &limit);
#endif
  });
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  EXPECT_THAT(r.err, HasSubstr(c.message));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NonsenseLayoutTest,
    ::testing::Values(
        LayoutCase{"Identify", "2147483646", "1073741823", {"identify"}, 0, ""},
        LayoutCase{"EraseByImage",
                   "2147483646",
                   "1073741823",
                   {"--mode", "4", "erase", "fw.hex"},
                   2,
                   "ungültige Flash-Aufteilung: PAGES 1073741823, erlaubt sind 1 bis 65536 Pages"},
        LayoutCase{"AutoByImage",
                   "2147483646",
                   "1073741823",
                   {"--mode", "4", "auto", "fw.hex"},
                   2,
                   "ungültige Flash-Aufteilung: PAGES 1073741823"},
        LayoutCase{"PagesThatDoNotDivideTheFlash",
                   "4096",
                   "3",
                   {"--mode", "4", "erase", "fw.hex"},
                   2,
                   "ungültige Flash-Aufteilung: FLENG 4096 Bytes lassen sich nicht in 3 Pages"}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST_F(CliTest, HelpNamesEveryCommand) {
  const auto r = Run({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  for (const char* entry :
       {"identify", "erase",    "blank",     "program", "verify",   "read",    "auto",
        "chips",    "terminal", "--config",  "--port",  "--device", "--baud",  "--reset",
        "--boot",   "--mode",   "--start",   "--stay",  "--chip",   "--quiet", "--stats",
        "--report", "protect",  "unprotect", "go"})
    EXPECT_THAT(r.out, HasSubstr(entry));
  // What each protection command costs.
  EXPECT_THAT(r.out, HasSubstr("den GANZEN Flash; nur mit --yes"));
  EXPECT_THAT(Run({"auto", "--help"}).out, HasSubstr("--go [ADRESSE]"));
  EXPECT_THAT(Run({"auto", "--help"}).out,
              HasSubstr("aufheben nur mit unprotect, das den ganzen Flash löscht"));
  EXPECT_THAT(Run({"read", "--help"}).out, HasSubstr("--until ADRESSE"));
  EXPECT_THAT(Run({"read", "--help"}).out, HasSubstr("--from ADRESSE"));
}

// Each option that another excludes is named once on its line (two commands' --go exclude
// --start), in the program's help and in every command's.
TEST_F(CliTest, HelpListsEachExclusionOnce) {
  std::vector<std::vector<std::string>> calls = {{"--help"}};
  for (const char* command : {"identify", "erase", "blank", "program", "verify", "read", "auto",
                              "chips", "terminal", "protect", "unprotect", "go"})
    calls.push_back({command, "--help"});
  size_t exclusions = 0;
  for (const auto& call : calls) {
    const auto r = Run(call);
    ASSERT_EQ(r.exitCode, 0) << call[0];
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      const size_t at = line.find("schließt aus:");
      if (at == std::string::npos) continue;
      ++exclusions;
      std::istringstream names(line.substr(at + std::string("schließt aus:").size()));
      std::set<std::string> seen;
      for (std::string name; names >> name;) EXPECT_TRUE(seen.insert(name).second) << line;
    }
  }
  EXPECT_GE(exclusions, 4u) << "--start, --stay, and --go of program and auto";
  EXPECT_THAT(Run({"--help"}).out, HasSubstr("--start schließt aus: --stay --go\n"));
}

// The options that a help lists, in its groups of options (the lines that begin with two blanks and
// a dash), each spelling apart: "-q,--quiet" gives -q and --quiet.
std::vector<std::string> OptionsOfHelp(const std::string& help) {
  std::vector<std::string> options;
  std::istringstream in(help);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("  -", 0) != 0) continue;
    std::istringstream names(line.substr(2, line.find(' ', 2) - 2));
    for (std::string name; std::getline(names, name, ',');) options.push_back(name);
  }
  return options;
}

// The commands that the program's help lists under "Befehle:".
std::vector<std::string> CommandsOfHelp(const std::string& help) {
  std::vector<std::string> commands;
  std::istringstream in(help);
  bool inCommands = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != ' ') inCommands = line == "Befehle:";
    if (inCommands && line.rfind("  ", 0) == 0 && line.size() > 2 && line[2] != ' ')
      commands.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  return commands;
}

// The manual page as its reader sees the words: "\-" is a dash, font changes are no characters.
std::string ManPageText() {
  std::ifstream in(MORVANE_CLI_MAN_PAGE, std::ios::binary);
  const std::string source((std::istreambuf_iterator<char>(in)), {});
  std::string text = std::regex_replace(source, std::regex(R"(\\f[BIRP])"), "");
  return std::regex_replace(text, std::regex(R"(\\-)"), "-");
}

bool NamesWord(const std::string& text, const std::string& word) {
  const auto part = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; };
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const bool before = at == 0 || !part(text[at - 1]);
    const bool after = at + word.size() == text.size() || !part(text[at + word.size()]);
    if (before && after) return true;
  }
  return false;
}

// Whatever --help offers, of the program and of each of its commands, the manual page names, as
// the help gives them at run time.
TEST_F(CliTest, ManualPageNamesEveryOptionOfTheHelp) {
  const std::string page = ManPageText();
  ASSERT_GT(page.size(), 1000u) << MORVANE_CLI_MAN_PAGE;
  const auto help = Run({"--help"});
  ASSERT_EQ(help.exitCode, 0);
  const std::vector<std::string> commands = CommandsOfHelp(help.out);
  EXPECT_GE(commands.size(), 12u) << help.out;
  size_t options = 0;
  for (const std::string& option : OptionsOfHelp(help.out)) {
    ++options;
    EXPECT_TRUE(NamesWord(page, option)) << option << " fehlt in der Manpage";
  }
  for (const std::string& command : commands) {
    EXPECT_TRUE(NamesWord(page, command)) << "Befehl " << command << " fehlt in der Manpage";
    const auto sub = Run({command, "--help"});
    ASSERT_EQ(sub.exitCode, 0) << command;
    for (const std::string& option : OptionsOfHelp(sub.out)) {
      ++options;
      EXPECT_TRUE(NamesWord(page, option)) << command << " " << option << " fehlt in der Manpage";
    }
  }
  EXPECT_GE(options, 20u);
  // The test itself: a word the page lacks is found missing.
  EXPECT_FALSE(NamesWord(page, "--frobnicate"));
  EXPECT_FALSE(NamesWord(page, "--dev"));
}

// The help says what an option falls back to: the setting of the configuration, and the built-in
// value without one.
TEST_F(CliTest, HelpNamesTheDefaults) {
  const auto r = Run({"--help"});
  ASSERT_EQ(r.exitCode, 0);
  const struct {
    const char* option;
    const char* fallback;
  } cases[] = {
      {"--port N", "ohne Angabe COM der Einstellungen (eingebaut 1)"},
      {"--baud BAUD", "ohne Angabe BAUD der Einstellungen (eingebaut 28800)"},
      {"--reset CODE", "ohne Angabe RESET der Einstellungen (eingebaut 1)"},
      {"--boot CODE", "ohne Angabe BOOT der Einstellungen (eingebaut 4)"},
      {"--mode 0-4", "ohne Angabe UNLOCK der Einstellungen (eingebaut 0)"},
      {"--device [NAME=]PFAD", "ohne Angabe das Gerät des Ports (--port)"},
  };
  std::map<std::string, std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);)
    for (const auto& c : cases)
      if (line.rfind(std::string("  ") + c.option + " ", 0) == 0) lines[c.option] = line;
  for (const auto& c : cases) EXPECT_THAT(lines[c.option], HasSubstr(c.fallback)) << c.option;
}

}  // namespace
}  // namespace morvane::testing
