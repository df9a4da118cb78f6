// The command line against morvane-chipsim on a pseudo-terminal, in real time, through the real
// serial driver: faults and timings that the simulated chip of the process cannot be given.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "../bootloader/ChipsimProcess.h"
#include "../support/ScopedEnv.h"
#include "CliFixture.h"
#include "ProcessRunner.h"
#include "serial/posix/LineSettings.h"

namespace morvane::testing {
namespace {

using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class CliChipsimTest : public CliTest {
 protected:
  ChipsimProcess chip;

  void StartChip(const std::vector<std::string>& args) {
    ASSERT_TRUE(chip.Start(MORVANE_CHIPSIM_PATH, args)) << chip.Error();
  }
  ProcessResult Cli(std::vector<std::string> args, int timeoutMs = 60000) {
    args.insert(args.begin(), {"--device", chip.DevicePath()});
    return RunProcess(cli, args, dir.string(), {}, timeoutMs);
  }
};

// --- identify relies on complete answers ------------------------------------------------------

struct AnswerCase {
  const char* name;
  std::string fault;    // --fault of the chip
  std::string message;  // on standard error
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
  *os << c.name;
}

class IdentifyAnswerTest : public CliChipsimTest,
                           public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(IdentifyAnswerTest, AnAnswerNotWholeFailsTheConnectionCheck) {
  StartChip({"--fault", GetParam().fault});
  const auto r = Cli({"identify"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out, IsEmpty());
  EXPECT_THAT(r.err, HasSubstr(GetParam().message));
  // A short Get ID answer reads as product ID 0x0479; no chip may be taken from it.
  EXPECT_THAT(r.err, Not(HasSubstr("G491")));
}

// The chip's answers: Get 79 0B 22 (eleven codes) 79, Get Version 79 22 00 00 79, Get ID
// 79 01 04 14 79. Byte indexes count from the first ACK.
INSTANTIATE_TEST_SUITE_P(
    Cases, IdentifyAnswerTest,
    ::testing::Values(
        AnswerCase{"GetSilent", "stumm:00", "keine gültige Antwort vom Bootlader"},
        AnswerCase{"GetShort", "fehlt:00:0:1:5", "Get: unvollständig, 14 von 15 Bytes"},
        AnswerCase{"GetWithoutAck", "falsch:00:0:1:14", "Get: ohne abschließendes ACK"},
        AnswerCase{"VersionSilent", "stumm:01", "Get Version: keine Antwort"},
        AnswerCase{"VersionShort", "fehlt:01:0:1:2",
                   "Get Version: unvollständig, 4 von 5 Bytes (79 22 00 79)"},
        AnswerCase{"VersionWithoutAck", "falsch:01:0:1:4", "Get Version: ohne abschließendes ACK"},
        AnswerCase{"IdSilent", "stumm:02", "Get ID: keine Antwort"},
        AnswerCase{"IdShort", "fehlt:02:0:1:3",
                   "Get ID: unvollständig, 4 von 5 Bytes (79 01 04 79)"},
        AnswerCase{"IdWithoutAck", "falsch:02:0:1:4",
                   "Get ID: ohne abschließendes ACK (79 01 04 14 86)"}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST_F(CliChipsimTest, QuietIdentifyNamesOnlyTheAnswerThatFailed) {
  StartChip({"--fault", "fehlt:02:0:1:3"});
  const auto r = Cli({"-q", "identify"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out, IsEmpty());
  EXPECT_EQ(r.err, "Get ID: unvollständig, 4 von 5 Bytes (79 01 04 79)\n");
}

TEST_F(CliChipsimTest, ASilentChipIsNotDetected) {
  // The command line repeats its 0x7F every 5 ms for 3 s and the link's 400 ms: more than that
  // many stay unanswered.
  std::vector<std::string> args;
  for (int n = 1; n <= 1000; ++n)
    args.insert(args.end(), {"--fault", "stumm:7F:0:" + std::to_string(n)});
  StartChip(args);
  const auto r = Cli({"blank"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out, IsEmpty());
  EXPECT_EQ(r.err, "Chip nicht erkannt: keine Antwort auf die Synchronisation (0x7F)\n");
}

// --- numbers are decimal ---------------------------------------------------------------------

// A leading zero makes no octal number: the port and the rate the chip is reached on are the ones
// written in decimal. The ports point at the chip through MORVANE_COM<n>; the port a misread
// number would name points nowhere.
struct NumberCase {
  const char* name;
  std::vector<std::string> args;
  int comOfChip;   // the port whose device is the chip
  int comMisread;  // the port an octal reading would open
  int32_t baud;    // the rate the device was left at
};

void PrintTo(const NumberCase& c, std::ostream* os) {
  *os << c.name;
}

class DecimalNumberTest : public CliChipsimTest,
                          public ::testing::WithParamInterface<NumberCase> {};

TEST_P(DecimalNumberTest, ALeadingZeroIsNoOctalNumber) {
  const NumberCase& c = GetParam();
  StartChip({});
  const ScopedEnv chipPort("MORVANE_COM" + std::to_string(c.comOfChip), chip.DevicePath());
  const ScopedEnv misread("MORVANE_COM" + std::to_string(c.comMisread),
                          (dir / "kein-geraet").string());
  std::vector<std::string> args = c.args;
  args.push_back("identify");
  const auto r = Run(args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Chip ID: 0414"));
  // The pseudo-terminal keeps the line settings that the command left on it.
  const int fd = open(chip.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  DeviceState state;
  EXPECT_TRUE(posix::ReadLineSettings(fd, state));
  close(fd);
  EXPECT_EQ(state.BaudRate, static_cast<uint32_t>(c.baud));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecimalNumberTest,
    ::testing::Values(NumberCase{"Port010", {"--port", "010", "--baud", "115200"}, 10, 8, 115200},
                      NumberCase{"Port08", {"--port", "08", "--baud", "115200"}, 8, 0, 115200},
                      NumberCase{"Baud0115200", {"--port", "3", "--baud", "0115200"}, 3, 0, 115200},
                      NumberCase{"Baud057600", {"--port", "3", "--baud", "057600"}, 3, 0, 57600}),
    [](const ::testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

// --- read-out into a file that exists -----------------------------------------------------------

TEST_F(CliChipsimTest, ReadFailingMidwayLeavesTheFileAndKeepsWhatCame) {
  // The fifth block's data never comes, neither when it is read again; detection's read of the
  // flash size and the unique ID (one Read Memory on this line) comes first.
  StartChip({"--fault", "stumm:11:2:6", "--fault", "stumm:11:2:7", "--fault", "stumm:11:2:8"});
  Write("backup.bin", "die alte Sicherung");
  const auto r = Cli({"read", "backup.bin", "--until", "7FF"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out, IsEmpty());
  EXPECT_THAT(r.err, HasSubstr("Länge des Lesekommandos nicht bestätigt bei $08000400\n"));
  EXPECT_THAT(r.err, HasSubstr("backup.bin unverändert; die 1024 gelesenen Bytes in "
                               "backup.bin.teil\n"));
  EXPECT_EQ(Read("backup.bin"), "die alte Sicherung");
  EXPECT_EQ(Read("backup.bin.teil"), std::string(0x400, '\xFF'));
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
        << "temporary file left: " << entry.path();
}

// Names beside the read-out file are the user's: a FILE.tmp (a link too) and a FILE.teil stay as
// they are, and what came of a failed read goes to the first free FILE.teil.N.
struct BesideCase {
  const char* name;
  std::vector<std::string> fault;  // of the chip (each read of a block); none: the read succeeds
  std::vector<std::pair<std::string, std::string>> files;  // name beside out.bin, content
  std::string link;                                        // out.bin.tmp links to "opfer"
  std::string part;                                        // where the bytes of a failed read go
};

void PrintTo(const BesideCase& c, std::ostream* os) {
  *os << c.name;
}

class ReadBesideTest : public CliChipsimTest, public ::testing::WithParamInterface<BesideCase> {};

TEST_P(ReadBesideTest, LeavesEveryOtherFileAlone) {
  const BesideCase& c = GetParam();
  StartChip(c.fault);
  Write("out.bin", "alt");
  Write("opfer", "unberührt");
  for (const auto& [name, content] : c.files) Write(name, content);
  if (!c.link.empty()) fs::create_symlink(dir / "opfer", dir / c.link);
  const auto r = Cli({"read", "out.bin", "--until", "7FF"});
  EXPECT_EQ(r.exitCode, c.part.empty() ? 0 : 1) << r.err;
  for (const auto& [name, content] : c.files) EXPECT_EQ(Read(name), content) << name;
  EXPECT_EQ(Read("opfer"), "unberührt");
  if (!c.link.empty()) {
    EXPECT_TRUE(fs::is_symlink(dir / c.link));
  }
  if (c.part.empty()) {
    EXPECT_EQ(Read("out.bin"), std::string(0x800, '\xFF'));
  } else {
    EXPECT_EQ(Read("out.bin"), "alt");
    EXPECT_EQ(Read(c.part), std::string(0x400, '\xFF'));
    EXPECT_THAT(r.err, HasSubstr("die 1024 gelesenen Bytes in " + c.part + "\n"));
  }
  for (const auto& entry : fs::directory_iterator(dir)) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadBesideTest,
    ::testing::Values(BesideCase{"ExistingTmp", {}, {{"out.bin.tmp", "meins"}}, "", ""},
                      BesideCase{"TmpIsALink", {}, {}, "out.bin.tmp", ""},
                      // The fifth block, read three times, after detection's one read of the
                      // chip's registers.
                      BesideCase{"ExistingPart",
                                 {"--fault", "stumm:11:2:6", "--fault", "stumm:11:2:7", "--fault",
                                  "stumm:11:2:8"},
                                 {{"out.bin.teil", "frühere Teildaten"}},
                                 "",
                                 "out.bin.teil.1"},
                      BesideCase{"PartAndFirstNumberTaken",
                                 {"--fault", "stumm:11:2:6", "--fault", "stumm:11:2:7", "--fault",
                                  "stumm:11:2:8"},
                                 {{"out.bin.teil", "eins"}, {"out.bin.teil.1", "zwei"}},
                                 "out.bin.tmp",
                                 "out.bin.teil.2"}),
    [](const ::testing::TestParamInfo<BesideCase>& info) { return std::string(info.param.name); });

// A read-out file that is a link stays a link: the file it names gets the bytes.
TEST_F(CliChipsimTest, ReadOntoALinkWritesItsTarget) {
  StartChip({});
  fs::create_directories(dir / "sicherung");
  Write("sicherung/flash.bin", "alt");
  fs::create_symlink("sicherung/flash.bin", dir / "aktuell.bin");
  const auto r = Cli({"read", "aktuell.bin", "--until", "3FF"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir / "aktuell.bin"));
  EXPECT_EQ(Read("sicherung/flash.bin"), std::string(0x400, '\xFF'));
}

// A file the user may not write is refused before the chip is asked, with exit code 1. Run as
// root, the command runs as nobody, who may not write the file either.
TEST_F(CliChipsimTest, ReadOntoAReadOnlyFileIsRefusedBeforeTheChipIsAsked) {
  ASSERT_TRUE(chip.Start(MORVANE_CHIPSIM_PATH, {"--trace"}, (dir / "trace").string()))
      << chip.Error();
  Write("nur-lesen.bin", "alt");
  fs::permissions(dir / "nur-lesen.bin",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  std::vector<std::string> command{cli};
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv";
    command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", cli};
    ASSERT_EQ(chmod(chip.DevicePath().c_str(), 0666), 0);
  }
  std::vector<std::string> args(command.begin() + 1, command.end());
  args.insert(args.end(), {"--device", chip.DevicePath(), "read", "nur-lesen.bin"});
  const auto r = RunProcess(command[0], args, dir.string());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.err, "nur-lesen.bin ist schreibgeschützt; nichts gelesen\n");
  EXPECT_EQ(Read("nur-lesen.bin"), "alt");
  EXPECT_EQ(fs::status(dir / "nur-lesen.bin").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(Read("trace"), "");
}

// --- the chip detected
// ----------------------------------------------------------------------------

struct DetectCase {
  const char* name;
  std::vector<std::string> chip;  // options of morvane-chipsim
  std::string line;               // the chip as the command names it on standard error
};

void PrintTo(const DetectCase& c, std::ostream* os) {
  *os << c.name;
}

class DetectionTest : public CliChipsimTest, public ::testing::WithParamInterface<DetectCase> {};

TEST_P(DetectionTest, TheCatalogueEntryOfTheChipGivesTheLayout) {
  StartChip(GetParam().chip);
  const auto r = Cli({"read", "out.bin", "--until", "FF"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "Chip " + GetParam().line + "\n");
  EXPECT_EQ(Read("out.bin").size(), 0x100u);
}

INSTANTIATE_TEST_SUITE_P(
    Families, DetectionTest,
    ::testing::Values(
        DetectCase{"F1",
                   {"--pid", "0x410", "--flash-size", "0x20000", "--page-size", "0x400"},
                   "STM32F10x Medium-density (xB) (128 K Flash ab $08000000) 128 P (ID 0410)"},
        DetectCase{
            "F4",
            {"--pid", "0x413", "--flash-size", "0x100000", "--sectors", "16,16,16,16,64,128x7"},
            "STM32F405/F407, F415/F417 (1024 K Flash ab $08000000) 12 S (ID 0413)"},
        DetectCase{"L5",
                   {"--pid", "0x472", "--flash-size", "0x80000", "--page-size", "0x800"},
                   "STM32L552/L562 (512 K Flash ab $08000000) 256 P (ID 0472)"},
        DetectCase{"WL",
                   {"--pid", "0x497", "--flash-size", "0x40000", "--page-size", "0x800"},
                   "STM32WL5x/WLEx (256 K Flash ab $08000000) 128 P (ID 0497)"},
        DetectCase{"H5",
                   {"--pid", "0x484", "--flash-size", "0x200000", "--page-size", "0x2000"},
                   "STM32H56x/H57x (2048 K Flash ab $08000000) 256 S (ID 0484)"},
        DetectCase{"C0",
                   {"--pid", "0x443", "--flash-size", "0x8000", "--page-size", "0x800"},
                   "STM32C011 (32 K Flash ab $08000000) 16 P (ID 0443)"}),
    [](const ::testing::TestParamInfo<DetectCase>& info) { return std::string(info.param.name); });

TEST_F(CliChipsimTest, ReadWithoutEndCoversTheDetectedFlash) {
  StartChip({"--pid", "0x443", "--flash-size", "0x8000"});
  const auto r = Cli({"-q", "read", "out.bin"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Read("out.bin").size(), 0x8000u);
}

TEST_F(CliChipsimTest, AnUnknownIdIsNamed) {
  StartChip({"--pid", "0x123"});
  const auto r = Cli({"--report", "r.jsonl", "read", "out.bin"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out, IsEmpty());
  EXPECT_THAT(r.err, HasSubstr("Chip-ID 0123 steht nicht im Katalog targets.cfi"));
  EXPECT_FALSE(fs::exists(dir / "out.bin"));
  // The record keeps the ID that was read, for the line's books.
  const auto record = nlohmann::json::parse(Read("r.jsonl"), nullptr, false);
  ASSERT_TRUE(record.is_object()) << Read("r.jsonl");
  EXPECT_EQ(record.value("chipId", ""), "0123");
  EXPECT_EQ(record.value("result", ""), "failed");
}

// A configuration file gives the layout, unless --chip auto asks for the chip's own.
TEST_F(CliChipsimTest, ChipAutoDetectsDespiteAConfiguration) {
  StartChip({"--pid", "0x443", "--flash-size", "0x8000"});
  Write("small.cfp",
        "BAUD    115200\r\nRESET   1\r\nBOOT    4\r\nFLASH   134217728\r\nFLENG   4096\r\n"
        "PAGES   2\r\nPAGETYP P\r\n");
  const auto given = Cli({"--config", "small.cfp", "read", "out.bin"});
  EXPECT_EQ(given.exitCode, 0) << given.err;
  EXPECT_EQ(Read("out.bin").size(), 0x1000u);
  EXPECT_THAT(given.err, IsEmpty());
  const auto detected = Cli({"--config", "small.cfp", "--chip", "auto", "read", "out.bin"});
  EXPECT_EQ(detected.exitCode, 0) << detected.err;
  EXPECT_EQ(Read("out.bin").size(), 0x8000u);
  EXPECT_THAT(detected.err, HasSubstr("Chip STM32C011"));
}

// --- erases that fit the chip -------------------------------------------------------------------

// An F4 of 1 MiB whose mass erase takes 8 s and each sector 500 ms; the chip writes down what it
// erases.
struct BigChipCase {
  const char* name;
  std::string mode;
  std::string erased;  // the chip's erase log
};

void PrintTo(const BigChipCase& c, std::ostream* os) {
  *os << c.name;
}

class BigChipTest : public CliChipsimTest, public ::testing::WithParamInterface<BigChipCase> {};

TEST_P(BigChipTest, AutoWithASixtyFourKiBImage) {
  StartChip({"--pid", "0x413", "--flash-size", "0x100000", "--sectors", "16,16,16,16,64,128x7",
             "--mass-erase-ms", "8000", "--page-erase-ms", "500", "--erase-log",
             (dir / "erased.txt").string()});
  {
    std::ofstream image(dir / "fw.bin", std::ios::binary);
    for (int i = 0; i < 0x10000; ++i) image.put(static_cast<char>(i * 13 + 5));
  }
  const auto r = Cli({"--mode", GetParam().mode, "auto", "fw.bin"}, 90000);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("..ende, verifiziert bis $0000FFFF"));
  EXPECT_EQ(Read("erased.txt"), GetParam().erased);
}

INSTANTIATE_TEST_SUITE_P(Modes, BigChipTest,
                         ::testing::Values(BigChipCase{"MassErase", "0", "ganz\n"},
                                           BigChipCase{"OnlyWhatTheImageUses", "4", "0 1 2 3\n"}),
                         [](const ::testing::TestParamInfo<BigChipCase>& info) {
                           return std::string(info.param.name);
                         });

// --- slow links and stray bytes ----------------------------------------------------------------

// A chip whose every reply comes 50 ms late (a radio link, a slow adapter): the second sync byte
// went out before the first one's answer came, and its reply must not end the first command's.
TEST_F(CliChipsimTest, AChipReplyingLateIsStillProgrammed) {
  StartChip({"--baud", "115200", "--latency-us", "50000"});
  Write("fw.hex", HexImage(0x300));
  for (const char* command : {"erase", "auto"}) {
    std::vector<std::string> args = {"--baud", "115200", command};
    if (std::string(command) == "auto") args.push_back("fw.hex");
    const auto r = Cli(args);
    EXPECT_EQ(r.exitCode, 0) << command << ": " << r.err;
  }
  const auto v = Cli({"--baud", "115200", "-q", "verify", "fw.hex"});
  EXPECT_EQ(v.exitCode, 0) << v.err;
  EXPECT_EQ(v.out, "..ende, verifiziert bis $000002FF\n");
}

// An ACK repeated before the read data would shift every byte of the block by one: the read fails
// instead of keeping shifted data, wherever the repeat comes.
struct StrayCase {
  const char* name;
  std::vector<std::string> faults;  // a read block fails each of its three reads
  std::vector<std::string> command;
  std::string message;  // with the address of the block
};

void PrintTo(const StrayCase& c, std::ostream* os) {
  *os << c.name;
}

class StrayByteTest : public CliChipsimTest, public ::testing::WithParamInterface<StrayCase> {};

TEST_P(StrayByteTest, FailsTheCommand) {
  std::vector<std::string> chipArgs = {"--baud", "115200"};
  for (const std::string& fault : GetParam().faults)
    chipArgs.insert(chipArgs.end(), {"--fault", fault});
  StartChip(chipArgs);
  Write("fw.hex", HexImage(0x300));
  Write("out.bin", "alt");
  std::vector<std::string> args = {"--baud", "115200"};
  args.insert(args.end(), GetParam().command.begin(), GetParam().command.end());
  const auto r = Cli(args);
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_THAT(r.err, HasSubstr(GetParam().message + "\n"));
  EXPECT_EQ(Read("out.bin"), "alt");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StrayByteTest,
    ::testing::Values(StrayCase{"AckBeforeReadData",
                                {"doppelt:11:2:2:0", "doppelt:11:2:3:0", "doppelt:11:2:4:0"},
                                {"read", "out.bin", "--until", "7FF"},
                                "unerwartetes Byte nach den Daten des Blocks bei $08000000"},
                      StrayCase{"AckOfAReadCommand",
                                {"doppelt:11:0:3:0", "doppelt:11:0:4:0", "doppelt:11:0:5:0"},
                                {"read", "out.bin", "--until", "7FF"},
                                "unerwartetes Byte nach den Daten des Blocks bei $08000100"},
                      StrayCase{"LastDataByte",
                                {"doppelt:11:2:2:256", "doppelt:11:2:3:256", "doppelt:11:2:4:256"},
                                {"read", "out.bin", "--until", "7FF"},
                                "unerwartetes Byte nach den Daten des Blocks bei $08000000"}),
    [](const ::testing::TestParamInfo<StrayCase>& info) { return std::string(info.param.name); });

// A repeated ACK behind written data, on a line that paces its bytes, is never passed over: it is
// the reply the next write's command gets, sooner than that command could be answered, and that
// write is sent again after a new synchronisation. Should the process be held up long enough for
// the stray to pass for the command's reply, the address or the data reply is then too soon, and
// a write whose data went out fails rather than being sent twice. Never is the run a success
// without the write sent again.
TEST_F(CliChipsimTest, ARepeatedAckAfterWrittenDataIsNeverPassedOver) {
  StartChip({"--baud", "115200", "--fault", "doppelt:31:2:1:0"});
  Write("fw.hex", HexImage(0x300));
  const auto r = Cli({"--baud", "115200", "--report", "r.jsonl", "program", "fw.hex"});
  const auto record = nlohmann::json::parse(Read("r.jsonl"), nullptr, false);
  ASSERT_TRUE(record.is_object()) << Read("r.jsonl");
  if (r.exitCode == 0) {
    EXPECT_GE(record.value("retries", 0), 1) << r.err;
    EXPECT_EQ(Cli({"--baud", "115200", "verify", "fw.hex"}).exitCode, 0);
  } else {
    EXPECT_EQ(r.exitCode, 1);
    // At the block whose data reply came too soon.
    EXPECT_THAT(r.err, HasSubstr("unerwartetes Byte nach der Antwort beim Schreiben bei $0800"));
  }
}

// On a line that delivers at once (the model without a rate), no reply can be judged by its
// time: the write waits for a repeated ACK behind its data, as before.
TEST_F(CliChipsimTest, WithoutARateTheWriteWaitsForARepeatedAck) {
  StartChip({"--fault", "doppelt:31:2:1:0"});
  Write("fw.hex", HexImage(0x300));
  const auto r = Cli({"--baud", "115200", "program", "fw.hex"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err,
              HasSubstr("unerwartetes Byte nach der Antwort beim Schreiben bei $08000000\n"));
  // An unpaced line answers a whole block at once: no block may be failed for being quick.
  const auto clean = Cli({"--baud", "115200", "program", "fw.hex"});
  EXPECT_EQ(clean.exitCode, 0) << clean.err;
}

// A verify block waits for no stray byte after its data: a block that came shifted by a repeated
// ACK differs from the image, is read again, and the run ends as the bytes read at last say.
// Shifted every time, the last read either is shifted too or finds the byte the one before it
// left, depending on when that byte comes: a difference or a failed read, at the same address.
struct ShiftedVerifyCase {
  const char* name;
  std::vector<std::string> faults;  // read 1 is detection's read of the registers
  int exitCode;
  const char* says;
  const char* orSays = nullptr;
};

void PrintTo(const ShiftedVerifyCase& c, std::ostream* os) {
  *os << c.name;
}

class ShiftedVerifyTest : public CliChipsimTest,
                          public ::testing::WithParamInterface<ShiftedVerifyCase> {};

TEST_P(ShiftedVerifyTest, EndsAsTheDataSay) {
  std::vector<std::string> chipArgs = {"--baud", "115200"};
  for (const std::string& fault : GetParam().faults)
    chipArgs.insert(chipArgs.end(), {"--fault", fault});
  StartChip(chipArgs);
  Write("fw.hex", HexImage(0x300));
  const auto r = Cli({"--baud", "115200", "auto", "fw.hex"});
  EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.out << r.err;
  const char* orSays = GetParam().orSays != nullptr ? GetParam().orSays : GetParam().says;
  EXPECT_THAT(r.out + r.err, AnyOf(HasSubstr(GetParam().says), HasSubstr(orSays)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShiftedVerifyTest,
    ::testing::Values(
        ShiftedVerifyCase{
            "OnceThenReadAgain", {"doppelt:11:2:2:0"}, 0, "..ende, verifiziert bis $000002FF"},
        ShiftedVerifyCase{"EveryTime",
                          {"doppelt:11:2:2:0", "doppelt:11:2:3:0", "doppelt:11:2:4:0",
                           "doppelt:11:2:5:0", "doppelt:11:2:6:0", "doppelt:11:2:7:0"},
                          1,
                          "Flash weicht ab bei $08000000: gelesen 79",
                          "Lesen beim Vergleichen fehlgeschlagen bei $08000000"}),
    [](const ::testing::TestParamInfo<ShiftedVerifyCase>& info) {
      return std::string(info.param.name);
    });

// --- a device the user may not open ------------------------------------------------------------

// Run as root, the test makes the chip's device one of the group dialout and runs the command as
// nobody; run as a user, it takes a serial device that user may not open.
TEST_F(CliChipsimTest, ADeviceOfAnotherGroupNamesTheGroupToJoin) {
  std::string device;
  std::vector<std::string> command;
  std::string groupName = "dialout";
  if (geteuid() == 0) {
    const struct group* dialout = getgrnam("dialout");
    if (dialout == nullptr || access("/usr/bin/setpriv", X_OK) != 0)
      GTEST_SKIP() << "needs the group dialout and setpriv";
    StartChip({});
    device = chip.DevicePath();
    ASSERT_EQ(chown(device.c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(chmod(device.c_str(), 0660), 0);
    command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", cli};
  } else {
    for (const char* candidate : {"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyACM0"}) {
      struct stat info {};
      if (stat(candidate, &info) == 0 && access(candidate, R_OK | W_OK) != 0 &&
          (info.st_mode & 0060) == 0060 && info.st_gid != 0) {
        device = candidate;
        const struct group* owner = getgrgid(info.st_gid);
        groupName = owner != nullptr ? owner->gr_name : "";
        break;
      }
    }
    if (device.empty()) GTEST_SKIP() << "no serial device of another group";
    command = {cli};
  }
  std::vector<std::string> args(command.begin() + 1, command.end());
  args.insert(args.end(), {"--device", device, "identify"});
  const auto r = RunProcess(command[0], args, dir.string());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out, IsEmpty());
  EXPECT_EQ(r.err, "kein Zugriff auf " + device +
                       " (Permission denied): das Gerät gehört der "
                       "Gruppe " +
                       groupName + "; den Benutzer aufnehmen mit  sudo usermod -aG " + groupName +
                       " $USER  und danach neu anmelden\n");
}

}  // namespace
}  // namespace morvane::testing
