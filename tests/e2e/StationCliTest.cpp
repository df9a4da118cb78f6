// The command line as a production station against morvane-chipsim: board after board with
// --loop (alone and on two slots at once), serial numbers from a file shared by parallel slots,
// and the fields of every record for a success and for a failure at each step.
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <regex>
#include <set>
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
using ::testing::Not;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// An F1 of low density (RM0008: 32 KiB in 1 KiB pages), the catalogue's line of ID 0412.
constexpr uint32_t kFlash = 0x8000;
const std::vector<std::string> kSmallF1 = {"--pid", "0x412",        "--page-size",
                                           "1024",  "--flash-size", "32768"};
constexpr uint32_t kImageBytes = 0x1000;
constexpr const char* kChipName = "STM32F10x Low-density";
// The chip model's unique ID unless a test gives one (byte 0 first).
constexpr const char* kUid = "0102030405060708F0FFFFFF";

class StationTest : public CliTest {
 protected:
  std::vector<std::unique_ptr<ChipsimProcess>> chips;

  // The chips end before their folder goes: each writes its flash file as it ends.
  void TearDown() override {
    chips.clear();
    CliTest::TearDown();
  }

  // A chip of its own; flash<k>.bin holds its flash once it has ended, filled with fill before.
  const std::string& StartChip(std::vector<std::string> args, uint8_t fill = 0x5A) {
    const size_t k = chips.size();
    const std::string flash = "flash" + std::to_string(k) + ".bin";
    Write(flash, std::string(kFlash, static_cast<char>(fill)));
    args.insert(args.begin(), kSmallF1.begin(), kSmallF1.end());
    args.insert(args.end(), {"--flash-file", (dir / flash).string()});
    chips.push_back(std::make_unique<ChipsimProcess>());
    EXPECT_TRUE(chips.back()->Start(MORVANE_CHIPSIM_PATH, args)) << chips.back()->Error();
    return chips.back()->DevicePath();
  }
  std::string FinalFlash(size_t k) {
    EXPECT_TRUE(chips[k]->Stop());
    return Read("flash" + std::to_string(k) + ".bin");
  }
  ProcessResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), {"--baud", "115200"});
    return RunProcess(cli, args, dir.string(), {}, 120000);
  }
  std::unique_ptr<BackgroundRun> Background(std::vector<std::string> args) {
    args.insert(args.begin(), {"--baud", "115200"});
    return std::make_unique<BackgroundRun>(cli, args, dir);
  }
  std::vector<Json> Records() {
    std::ifstream in(dir / "r.jsonl", std::ios::binary);
    std::vector<Json> records;
    for (std::string line; std::getline(in, line);) {
      records.push_back(Json::parse(line, nullptr, false));
      EXPECT_FALSE(records.back().is_discarded()) << line;
    }
    return records;
  }
  // Waits until the report holds count records; false when it did not within timeout.
  bool AwaitRecords(size_t count, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      if (Records().size() >= count) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  bool AwaitText(const std::string& file, const std::string& text,
                 std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      if (Read(file).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  static uint32_t Word(const std::string& flash, uint32_t offset) {
    uint32_t w = 0;
    for (int i = 3; i >= 0; --i) w = w << 8 | static_cast<uint8_t>(flash[offset + i]);
    return w;
  }
  // The unique ID of the board with that index on a line whose first board has uid: the word at
  // bytes 8..11, little-endian, increased by the index.
  static std::string UidOfBoard(const std::string& uid, uint32_t index) {
    std::string bytes;
    for (size_t i = 0; i < 24; i += 2)
      bytes.push_back(static_cast<char>(std::stoi(uid.substr(i, 2), nullptr, 16)));
    const uint32_t word = Word(bytes, 8) + index;
    for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<char>(word >> (8 * i));
    std::string hex;
    char digits[3];
    for (const char b : bytes) {
      std::snprintf(digits, sizeof digits, "%02X", static_cast<uint8_t>(b));
      hex += digits;
    }
    return hex;
  }
  void CheckImage(const std::string& flash) {
    ASSERT_EQ(flash.size(), kFlash);
    for (uint32_t i = 0; i < kImageBytes; ++i)
      ASSERT_EQ(static_cast<uint8_t>(flash[i]), (i * 7 + 3) & 0xFF) << i;
  }
};

// --- --loop -------------------------------------------------------------------------------------

// Three boards put in one after the other: a record each, numbered in the slot, each with its
// board's unique ID; SIGTERM while the slot waits for the next board ends it at once with the
// summary, and no record is lost or added.
TEST_F(StationTest, LoopProgramsThreeBoardsAndEndsOnSigtermWhileWaiting) {
  const std::string device = StartChip({"--boards", "3:1500", "--uid", kUid});
  Write("fw.hex", HexImage(kImageBytes));
  auto run = Background({"--device", device, "--loop", "--report", "r.jsonl", "auto", "fw.hex"});
  ASSERT_TRUE(AwaitRecords(3, 40s)) << Read("stderr");
  // The third board is taken away and no other comes: the slot is waiting.
  ASSERT_TRUE(AwaitText("stderr", "warte auf Platine (3 ok, 0 fehlgeschlagen)", 10s))
      << Read("stderr");
  run->Signal(SIGTERM);
  EXPECT_EQ(run->Wait(3s), 143) << Read("stderr");
  EXPECT_THAT(Read("stdout"), HasSubstr("3 Platinen: 3 ok, 0 fehlgeschlagen"));
  const std::string err = Read("stderr");
  EXPECT_THAT(err, HasSubstr("Platine entfernt"));
  EXPECT_THAT(err, HasSubstr("Platine 3 ok, warte auf Entnahme"));

  const std::vector<Json> records = Records();
  ASSERT_EQ(records.size(), 3u);
  std::set<std::string> uids;
  for (uint32_t i = 0; i < 3; ++i) {
    const Json& r = records[i];
    EXPECT_EQ(r["boardRun"], i + 1);
    EXPECT_EQ(r["result"], "ok") << r.dump();
    EXPECT_EQ(r["uid"], UidOfBoard(kUid, i));
    EXPECT_EQ(r["run"], records[0]["run"]);
    uids.insert(r["uid"].get<std::string>());
  }
  EXPECT_EQ(uids.size(), 3u);
}

// A stop signal while a board is programmed lets that board finish: its record is a success, and
// the loop ends after it with the stop's exit code.
TEST_F(StationTest, LoopFinishesTheBoardInProgressOnTheFirstSignal) {
  const std::string device = StartChip({"--boards", "2:1500"});
  Write("fw.hex", HexImage(kImageBytes));
  auto run = Background({"--device", device, "--loop", "--report", "r.jsonl", "auto", "fw.hex"});
  ASSERT_TRUE(AwaitText("stderr", "Platine 1\n", 10s)) << Read("stderr");
  run->Signal(SIGINT);
  EXPECT_EQ(run->Wait(10s), 130) << Read("stderr");
  const std::vector<Json> records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["result"], "ok") << records[0].dump();
  EXPECT_TRUE(records[0]["step"].is_null());
  EXPECT_THAT(Read("stdout"), HasSubstr("1 Platinen: 1 ok, 0 fehlgeschlagen"));
  CheckImage(FinalFlash(0));
}

// Two slots loop each on its own; the records of both carry the one id of the invocation.
TEST_F(StationTest, TwoSlotsLoopInParallel) {
  const std::string a = StartChip({"--boards", "2:1500", "--uid", kUid});
  const std::string b = StartChip({"--boards", "2:1500", "--uid", "AABBCCDDEEFF001122334455"});
  Write("fw.hex", HexImage(kImageBytes));
  auto run =
      Background({"--device", a, "--device", b, "--loop", "--report", "r.jsonl", "auto", "fw.hex"});
  ASSERT_TRUE(AwaitRecords(4, 40s)) << Read("stderr");
  std::this_thread::sleep_for(500ms);
  run->Signal(SIGTERM);
  EXPECT_EQ(run->Wait(5s), 143) << Read("stderr");
  EXPECT_THAT(Read("stdout"), HasSubstr("2 Geräte, 4 Platinen: 4 ok, 0 fehlgeschlagen"));

  const std::vector<Json> records = Records();
  ASSERT_EQ(records.size(), 4u);
  std::map<std::string, std::vector<uint32_t>> runsOfSlot;
  std::set<std::string> uids;
  for (const Json& r : records) {
    EXPECT_EQ(r["result"], "ok") << r.dump();
    EXPECT_EQ(r["run"], records[0]["run"]);
    runsOfSlot[r["slot"].get<std::string>()].push_back(r["boardRun"].get<uint32_t>());
    uids.insert(r["uid"].get<std::string>());
  }
  EXPECT_EQ(runsOfSlot[a], (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(runsOfSlot[b], (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(uids.size(), 4u);
}

class LoopRefusedTest : public StationTest,
                        public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(LoopRefusedTest, OtherCommandsAreAWrongUse) {
  std::vector<std::string> args = {"--device", "sim", "--loop", "--report", "r.jsonl"};
  args.insert(args.end(), GetParam().begin(), GetParam().end());
  const auto r = Cli(args);
  EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
  EXPECT_THAT(r.err, HasSubstr("--loop gilt für auto, program, verify, erase und protect, nicht "
                               "für " +
                               GetParam().front()));
  EXPECT_FALSE(fs::exists(dir / "r.jsonl"));
}

INSTANTIATE_TEST_SUITE_P(Commands, LoopRefusedTest,
                         ::testing::Values(std::vector<std::string>{"identify"},
                                           std::vector<std::string>{"blank"},
                                           std::vector<std::string>{"read", "x.bin"},
                                           std::vector<std::string>{"unprotect", "--yes"},
                                           std::vector<std::string>{"go"}));

// --- --serial -----------------------------------------------------------------------------------

// Four boards at once take the numbers 1 to 4 from one file, each once, each in its own flash.
TEST_F(StationTest, FourParallelBoardsTakeOneToFourOnce) {
  std::vector<std::string> args;
  for (int k = 0; k < 4; ++k) {
    const std::string device = StartChip({});
    args.insert(args.end(), {"--device", device});
  }
  Write("fw.hex", HexImage(kImageBytes));
  args.insert(args.end(),
              {"--report", "r.jsonl", "--mode", "4", "auto", "fw.hex", "--serial", "n.txt@7FFC"});
  const auto r = Cli(args);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(Read("n.txt"), "5\n");

  const std::vector<Json> records = Records();
  ASSERT_EQ(records.size(), 4u);
  std::set<uint64_t> serials;
  for (const Json& record : records) serials.insert(record["serial"].get<uint64_t>());
  EXPECT_EQ(serials, (std::set<uint64_t>{1, 2, 3, 4}));
  for (size_t k = 0; k < 4; ++k) {
    const auto of = std::find_if(records.begin(), records.end(), [&](const Json& record) {
      return record["slot"] == chips[k]->DevicePath();
    });
    ASSERT_NE(of, records.end()) << chips[k]->DevicePath();
    const std::string flash = FinalFlash(k);
    CheckImage(flash);
    EXPECT_EQ(Word(flash, 0x7FFC), (*of)["serial"].get<uint64_t>()) << k;
    // Mode 4 erased the serial's page too: what lay there before is gone around it.
    EXPECT_EQ(static_cast<uint8_t>(flash[0x7FF8]), 0xFF);
  }
}

struct FormatCase {
  const char* name;
  std::string option;  // after --serial
  bool overwrite;
  std::string held;   // n.txt before
  uint32_t offset;    // where the value lies in the flash
  std::string bytes;  // what it is there
  uint64_t serial;    // the record's
};

void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << c.name;
}

class SerialFormatTest : public StationTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(SerialFormatTest, TheNumberLiesInTheFlashInItsFormatAndTheFileHoldsTheNext) {
  const FormatCase& c = GetParam();
  StartChip({});
  Write("fw.hex", HexImage(kImageBytes));
  if (!c.held.empty()) Write("n.txt", c.held);
  std::vector<std::string> args = {
      "--device", chips[0]->DevicePath(), "--report", "r.jsonl", "auto", "fw.hex", "--serial",
      c.option};
  if (c.overwrite) args.push_back("--serial-overwrite");
  const auto r = Cli(args);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(Records().back()["serial"], c.serial);
  EXPECT_EQ(Read("n.txt"), std::to_string(c.serial + 1) + "\n");
  const std::string flash = FinalFlash(0);
  EXPECT_EQ(flash.substr(c.offset, c.bytes.size()), c.bytes);
  // Every other byte of the file stays the file's.
  for (uint32_t i = 0; i < kImageBytes; ++i) {
    if (i < c.offset || i >= c.offset + c.bytes.size()) {
      ASSERT_EQ(static_cast<uint8_t>(flash[i]), (i * 7 + 3) & 0xFF) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SerialFormatTest,
    ::testing::Values(FormatCase{"MissingFileStartsAtOne", "n.txt@7FF0", false, "", 0x7FF0,
                                 std::string("\x01\x00\x00\x00", 4), 1},
                      FormatCase{"WordLittleEndian", "n.txt@0x08007FF0:u32", false, "305419896\n",
                                 0x7FF0, "\x78\x56\x34\x12", 0x12345678},
                      FormatCase{"EightDigits", "n.txt@7FE0:ascii8", false, "42", 0x7FE0,
                                 "00000042", 42},
                      FormatCase{"AsManyDigitsAsTheWidth", "n.txt@7FE0:ascii3", false, " 999 \n",
                                 0x7FE0, "999", 999},
                      FormatCase{"OverTheFilesBytes", "n.txt@0800", true, "7", 0x800,
                                 std::string("\x07\x00\x00\x00", 4), 7}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

struct WideCase {
  const char* name;
  std::string option;
  std::string held;
  uint64_t serial;
  const char* says;
};

void PrintTo(const WideCase& c, std::ostream* os) {
  *os << c.name;
}

class SerialTooWideTest : public StationTest, public ::testing::WithParamInterface<WideCase> {};

// A number too wide for its format fails the board before anything is erased or written; the
// board keeps it in its record and the file advances.
TEST_P(SerialTooWideTest, FailsTheBoardBeforeAnythingIsWritten) {
  const WideCase& c = GetParam();
  StartChip({});
  Write("fw.hex", HexImage(kImageBytes));
  Write("n.txt", c.held);
  const auto r = Cli({"--device", chips[0]->DevicePath(), "--report", "r.jsonl", "auto", "fw.hex",
                      "--serial", c.option});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_THAT(r.err, HasSubstr(c.says));
  const Json record = Records().back();
  EXPECT_EQ(record["serial"], c.serial);
  EXPECT_EQ(record["step"], "program");
  EXPECT_EQ(Read("n.txt"), std::to_string(c.serial + 1) + "\n");
  EXPECT_EQ(FinalFlash(0), std::string(kFlash, '\x5A'));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SerialTooWideTest,
    ::testing::Values(
        WideCase{"ThreeDigitsInTwo", "n.txt@7FE0:ascii2", "100", 100,
                 "Seriennummer 100 hat mehr als 2 Ziffern (ascii2); nichts geschrieben"},
        WideCase{"BeyondThirtyTwoBits", "n.txt@7FE0", "4294967296", 4294967296u,
                 "Seriennummer 4294967296 passt nicht in 32 Bit (u32)"}),
    [](const ::testing::TestParamInfo<WideCase>& info) { return std::string(info.param.name); });

// A board that fails after taking its number keeps it; the next board takes the next one.
TEST_F(StationTest, AFailedBoardKeepsItsNumber) {
  // The first Write Memory's data refused: programming fails, not to be sent again.
  StartChip({"--fault", "nak:31:2:1"});
  Write("fw.hex", HexImage(kImageBytes));
  const std::vector<std::string> args = {
      "--device",  chips[0]->DevicePath(), "--report", "r.jsonl", "auto", "fw.hex", "--serial",
      "n.txt@7FFC"};
  const auto failed = Cli(args);
  EXPECT_EQ(failed.exitCode, 1) << failed.out << failed.err;
  EXPECT_EQ(Read("n.txt"), "2\n");
  const auto next = Cli(args);
  EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
  EXPECT_EQ(Read("n.txt"), "3\n");

  const std::vector<Json> records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["serial"], 1);
  EXPECT_EQ(records[0]["step"], "program");
  EXPECT_EQ(records[1]["serial"], 2);
  const std::string flash = FinalFlash(0);
  CheckImage(flash);
  EXPECT_EQ(Word(flash, 0x7FFC), 2u);
}

struct RefusalCase {
  const char* name;
  std::string option;
  const char* says;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

class SerialRefusalTest : public StationTest, public ::testing::WithParamInterface<RefusalCase> {};

// Refused before the port is opened: the device does not exist, and no number is taken.
TEST_P(SerialRefusalTest, IsAWrongUseBeforeThePortOpens) {
  const RefusalCase& c = GetParam();
  Write("fw.hex", HexImage(kImageBytes));
  const auto r = Cli({"--device", (dir / "no-such-tty").string(), "--chip", kChipName, "--report",
                      "r.jsonl", "auto", "fw.hex", "--serial", c.option});
  EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
  EXPECT_THAT(r.err, HasSubstr(c.says));
  EXPECT_FALSE(fs::exists(dir / "n.txt"));
  EXPECT_THAT(Read("r.jsonl"), Not(HasSubstr("\"serial\":1")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SerialRefusalTest,
    ::testing::Values(
        RefusalCase{"NoAddress", "n.txt", "erwartet DATEI@ADRESSE[:FORMAT]"},
        RefusalCase{"NotAnAddress", "n.txt@xyz", "xyz"},
        RefusalCase{"UnknownFormat", "n.txt@7FFC:u16", "unbekanntes Format \"u16\""},
        RefusalCase{"WidthBeyondTwenty", "n.txt@7FE0:ascii21", "asciiN mit N von 1 bis 20"},
        RefusalCase{"OutsideTheFlash", "n.txt@8000", "--serial"},
        RefusalCase{"AcrossTheFlashsEnd", "n.txt@7FFE", "reichen über das Ende des Flash"},
        RefusalCase{"InTheFilesBytes", "n.txt@0FFE",
                    "liegt in den Bytes der Datei; mit --serial-overwrite dort schreiben"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// --- the record
// -----------------------------------------------------------------------------------

struct StepCase {
  const char* name;
  std::vector<std::string> chip;  // faults of the chip; "none": no chip, a device that is missing
  std::vector<std::string> command;
  const char* step;  // nullptr: null
  bool serialTaken;
  bool detected;  // uid and flashKiB read
};

void PrintTo(const StepCase& c, std::ostream* os) {
  *os << c.name;
}

class RecordFieldsTest : public StationTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(RecordFieldsTest, EveryFieldForASuccessAndAFailureAtEachStep) {
  const StepCase& c = GetParam();
  const bool noChip = c.chip.size() == 1 && c.chip[0] == "none";
  const std::string device = noChip ? (dir / "no-such-tty").string() : StartChip(c.chip, 0xFF);
  Write("fw.hex", HexImage(kImageBytes));
  std::vector<std::string> args = {"--device", device, "--report", "r.jsonl"};
  args.insert(args.end(), c.command.begin(), c.command.end());
  const auto before = std::chrono::system_clock::now();
  const auto r = Cli(args);
  EXPECT_EQ(r.exitCode, c.step ? 1 : 0) << r.out << r.err;

  const std::vector<Json> records = Records();
  ASSERT_EQ(records.size(), 1u);
  const Json& j = records[0];
  EXPECT_EQ(j["result"], c.step ? "failed" : "ok");
  if (c.step)
    EXPECT_EQ(j["step"], c.step) << j.dump();
  else
    EXPECT_TRUE(j["step"].is_null()) << j.dump();
  EXPECT_EQ(j["command"], c.command.front());
  EXPECT_TRUE(std::regex_match(j["run"].get<std::string>(), std::regex("[0-9a-f]{32}")))
      << j["run"];
  EXPECT_EQ(j["slot"], device);
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(j["host"], std::string(host));
  EXPECT_EQ(j["boardRun"], 1);
  const std::regex iso("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z");
  const std::string start = j["start"].get<std::string>();
  const std::string end = j["end"].get<std::string>();
  EXPECT_TRUE(std::regex_match(start, iso)) << start;
  EXPECT_TRUE(std::regex_match(end, iso)) << end;
  EXPECT_LE(start, end);
  // Within the second the test started it, at the earliest.
  const std::time_t t = std::chrono::system_clock::to_time_t(before);
  char earliest[32];
  std::strftime(earliest, sizeof earliest, "%Y-%m-%dT%H:%M:%S", std::gmtime(&t));
  EXPECT_GE(start, std::string(earliest));
  if (c.serialTaken)
    EXPECT_EQ(j["serial"], 1);
  else
    EXPECT_TRUE(j["serial"].is_null());
  if (c.detected) {
    EXPECT_EQ(j["uid"], kUid);
    EXPECT_EQ(j["flashKiB"], 32);
    EXPECT_EQ(j["chipId"], "0412");
  } else {
    EXPECT_TRUE(j["uid"].is_null());
    EXPECT_TRUE(j["flashKiB"].is_null());
  }
}

const std::vector<std::string> kUidArgs = {"--uid", kUid};
std::vector<std::string> ChipWith(std::vector<std::string> faults) {
  faults.insert(faults.begin(), kUidArgs.begin(), kUidArgs.end());
  return faults;
}
const std::vector<std::string> kAutoSerial = {"auto", "fw.hex", "--serial", "n.txt@7FFC"};
std::vector<std::string> AutoSerialAnd(std::vector<std::string> more) {
  std::vector<std::string> args = kAutoSerial;
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, RecordFieldsTest,
    ::testing::Values(
        StepCase{"Success", ChipWith({}), kAutoSerial, nullptr, true, true},
        StepCase{"Connect", {"none"}, kAutoSerial, "connect", false, false},
        // Get ID refused: the bootloader answered the sync.
        StepCase{"Detect", ChipWith({"--fault", "nak:02"}), kAutoSerial, "detect", false, false},
        // The whole flash refused, then all pages in one, then page 0.
        StepCase{"Erase", ChipWith({"--no-mass-erase", "--erase-one", "--fault", "nak:44:2:3"}),
                 kAutoSerial, "erase", true, true},
        StepCase{"Program", ChipWith({"--fault", "nak:31:2:1"}), kAutoSerial, "program", true,
                 true},
        // The erased chip does not hold the file.
        StepCase{"Verify", ChipWith({}), {"verify", "fw.hex"}, "verify", false, true},
        StepCase{"Protect", ChipWith({"--fault", "nak:82"}), AutoSerialAnd({"--protect"}),
                 "protect", true, true},
        StepCase{"Go",
                 ChipWith({"--fault", "nak:21"}),
                 {"program", "fw.hex", "--serial", "n.txt@7FFC", "--go"},
                 "go",
                 true,
                 true}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvane::testing
