// The command line against morvane-chipsim with the rules of real bootloaders that the chip facts
// answer: erases refused and their fallbacks, members of a line told apart by the flash-size
// register, the unique ID in the record.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "../bootloader/ChipsimProcess.h"
#include "CliFixture.h"
#include "ProcessRunner.h"

namespace morvane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Json = nlohmann::json;

class CliChipFactsTest : public CliTest {
 protected:
  ChipsimProcess chip;

  // The chip with this flash, padded with fill; it writes its erases into erased.txt.
  void StartChip(std::vector<std::string> args, uint32_t flashSize, uint8_t fill) {
    Write("flash.bin", std::string(flashSize, static_cast<char>(fill)));
    args.insert(args.end(),
                {"--flash-size", std::to_string(flashSize), "--flash-file",
                 (dir / "flash.bin").string(), "--erase-log", (dir / "erased.txt").string()});
    ASSERT_TRUE(chip.Start(MORVANE_CHIPSIM_PATH, args)) << chip.Error();
  }
  ProcessResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), {"--device", chip.DevicePath(), "--baud", "115200"});
    return RunProcess(cli, args, dir.string(), {}, 120000);
  }
  // The flash once the chip has ended and written it out.
  std::string FinalFlash() {
    EXPECT_TRUE(chip.Stop());
    return Read("flash.bin");
  }
  // The last record of r.jsonl.
  Json LastRecord() {
    std::ifstream in(dir / "r.jsonl", std::ios::binary);
    std::string line;
    std::string last;
    while (std::getline(in, line)) last = line;
    Json j = Json::parse(last, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << last;
    return j;
  }
  // The erases the chip carried out, one line each: "ganz" or the numbers of the units.
  std::vector<std::string> EraseLog() {
    std::istringstream in(Read("erased.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

// --- erase fallbacks --------------------------------------------------------------------------

// An F1 of low density (RM0008: 32 KiB in 1 KiB pages), the catalogue's line of ID 0412.
constexpr uint32_t kSmallFlash = 0x8000;
const std::vector<std::string> kSmallF1 = {"--pid", "0x412", "--page-size", "1024"};
constexpr uint32_t kImageBytes = 0x1000;  // pages 0 to 3

struct FallbackCase {
  const char* name;
  std::vector<std::string> rule;  // of the chip
  std::string mode;
  const char* fallback;  // the record's eraseFallback; nullptr: null
  const char* says;      // on standard output
  bool onePerLine;       // every erase the chip carried out names one unit
};

void PrintTo(const FallbackCase& c, std::ostream* os) {
  *os << c.name;
}

class EraseFallbackCliTest : public CliChipFactsTest,
                             public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(EraseFallbackCliTest, AutoSucceedsWithTheFlashExactAndTheRecordNamesTheFallback) {
  const FallbackCase& c = GetParam();
  std::vector<std::string> args = kSmallF1;
  args.insert(args.end(), c.rule.begin(), c.rule.end());
  StartChip(args, kSmallFlash, 0x5A);  // an older firmware everywhere
  Write("fw.hex", HexImage(kImageBytes));
  const auto r = Cli({"--mode", c.mode, "--report", "r.jsonl", "auto", "fw.hex"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr(c.says));

  const Json record = LastRecord();
  if (c.fallback)
    EXPECT_EQ(record["eraseFallback"], c.fallback);
  else
    EXPECT_TRUE(record["eraseFallback"].is_null()) << record.dump();

  const std::vector<std::string> erases = EraseLog();
  ASSERT_FALSE(erases.empty());
  if (c.onePerLine) {
    for (const std::string& line : erases) EXPECT_EQ(line.find(' '), std::string::npos) << line;
  }

  const std::string flash = FinalFlash();
  ASSERT_EQ(flash.size(), kSmallFlash);
  for (uint32_t i = 0; i < kImageBytes; ++i)
    ASSERT_EQ(static_cast<uint8_t>(flash[i]), (i * 7 + 3) & 0xFF) << i;
  // Mode 4 leaves the pages the file does not touch; the others erase the whole flash.
  const uint8_t rest = c.mode == "4" ? 0x5A : 0xFF;
  for (uint32_t i = kImageBytes; i < kSmallFlash; ++i)
    ASSERT_EQ(static_cast<uint8_t>(flash[i]), rest) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EraseFallbackCliTest,
    ::testing::Values(
        FallbackCase{"NoRefusal", {}, "0", nullptr, "..ende, verifiziert", false},
        FallbackCase{"NoMassEraseInModeZero",
                     {"--no-mass-erase"},
                     "0",
                     "units",
                     "Löschen des ganzen Flash abgelehnt, alle Pages gelöscht",
                     false},
        FallbackCase{"EraseOneInModeTwo",
                     {"--erase-one"},
                     "2",
                     "single",
                     "Löschen mehrerer Pages in einem Kommando abgelehnt, je eine gelöscht",
                     true},
        FallbackCase{"EraseOneInModeFour",
                     {"--erase-one"},
                     "4",
                     "single",
                     "Löschen mehrerer Pages in einem Kommando abgelehnt, je eine gelöscht",
                     true}),
    [](const ::testing::TestParamInfo<FallbackCase>& info) {
      return std::string(info.param.name);
    });

// A fallback refused too fails the run as a refused erase does.
TEST_F(CliChipFactsTest, ARefusedFallbackFailsTheErase) {
  std::vector<std::string> args = kSmallF1;
  // The whole flash refused, then all pages in one, then page 0.
  args.insert(args.end(), {"--no-mass-erase", "--erase-one", "--fault", "nak:44:2:3"});
  StartChip(args, kSmallFlash, 0x5A);
  const auto r = Cli({"--report", "r.jsonl", "erase"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_THAT(r.err, HasSubstr("NAK nach Löschen (ExtErase) Page 0"));
  EXPECT_EQ(LastRecord()["eraseFallback"], "single");
  EXPECT_EQ(FinalFlash(), std::string(kSmallFlash, '\x5A'));
}

// --- the variant by its flash size ------------------------------------------------------------

// A high-density F103 of 256 KiB shares its ID 0414 with the 512 KiB one (RM0008 §30).
constexpr uint32_t kXcFlash = 0x40000;
const char* const kXc = "STM32F10x High-density (xC)";
const char* const kXe = "STM32F10x High-density (xE)";

struct VariantCase {
  const char* name;
  std::string reg;  // --flash-size-register of the chip; empty: the model's own (its flash)
  uint32_t flashSize;
  const char* line;  // the line taken
  const char* hint;  // in the hint that names --chip; nullptr: no hint
  std::optional<int> flashKiB;
};

void PrintTo(const VariantCase& c, std::ostream* os) {
  *os << c.name;
}

class VariantBySizeTest : public CliChipFactsTest,
                          public ::testing::WithParamInterface<VariantCase> {};

TEST_P(VariantBySizeTest, TheLineOfTheRegistersSizeElseTheFirstWithAHint) {
  const VariantCase& c = GetParam();
  std::vector<std::string> args;
  if (!c.reg.empty()) args = {"--flash-size-register", c.reg};
  StartChip(args, c.flashSize, 0xFF);
  const auto blank = Cli({"--report", "r.jsonl", "blank"});
  EXPECT_THAT(blank.err, HasSubstr(std::string("Chip ") + c.line + " ("));
  if (c.hint) {
    EXPECT_THAT(blank.err, HasSubstr(c.hint));
    const std::string other = std::string("\"").append(c.line == kXe ? kXc : kXe).append("\"");
    EXPECT_THAT(blank.err, HasSubstr(other));
    EXPECT_THAT(blank.err, HasSubstr("den richtigen mit --chip NAME angeben"));
  } else {
    EXPECT_THAT(blank.err, Not(HasSubstr("--chip")));
  }
  // Blank succeeds where the line taken is the chip's size; the 512 KiB line taken for a smaller
  // chip fails where the chip's flash ends.
  const bool fits = c.flashSize == (c.line == kXe ? 0x80000u : kXcFlash);
  EXPECT_EQ(blank.exitCode, fits ? 0 : 1) << blank.out << blank.err;
  const Json record = LastRecord();
  EXPECT_EQ(record["chipName"], c.line);
  if (c.flashKiB)
    EXPECT_EQ(record["flashKiB"], *c.flashKiB);
  else
    EXPECT_TRUE(record["flashKiB"].is_null()) << record.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VariantBySizeTest,
    ::testing::Values(VariantCase{"Register256", "0x1FFFF7E0:256", kXcFlash, kXc, nullptr, 256},
                      VariantCase{"Register512", "", 0x80000, kXe, nullptr, 512},
                      VariantCase{"RegisterNone", "none", kXcFlash, kXe,
                                  "die Flash-Größe des Chips ist nicht lesbar", std::nullopt},
                      VariantCase{"RegisterOfNoLine", "0x1FFFF7E0:384", 0x60000, kXe,
                                  "die Flash-Größe des Chips, 384 KiB, hat keine davon", 384}),
    [](const ::testing::TestParamInfo<VariantCase>& info) { return std::string(info.param.name); });

TEST_F(CliChipFactsTest, A256KiBPartOfId0414IsReadWhole) {
  StartChip({"--flash-size-register", "0x1FFFF7E0:256"}, kXcFlash, 0xFF);
  const auto blank = Cli({"blank"});
  EXPECT_EQ(blank.exitCode, 0) << blank.out << blank.err;
  EXPECT_THAT(blank.out, HasSubstr("Chip ist leer bis $00040000"));
  const auto read = Cli({"read", "out.bin"});
  EXPECT_EQ(read.exitCode, 0) << read.out << read.err;
  EXPECT_EQ(Read("out.bin"), std::string(kXcFlash, '\xFF'));
}

// --chip still decides, whatever the register says.
TEST_F(CliChipFactsTest, ChipNamesTheLineWithoutARegister) {
  StartChip({"--flash-size-register", "none"}, kXcFlash, 0xFF);
  const auto named = Cli({"--chip", kXc, "blank"});
  EXPECT_EQ(named.exitCode, 0) << named.out << named.err;
  EXPECT_THAT(named.err, Not(HasSubstr("--chip")));
}

// --- the unique ID ---------------------------------------------------------------------------

TEST_F(CliChipFactsTest, TheRecordCarriesTheUidTheChipAnswers) {
  const std::string uid = "0123456789ABCDEF00FE55AA";
  StartChip({"--uid", uid}, 0x80000, 0xFF);
  Write("fw.hex", HexImage(0x400));
  const auto r = Cli({"--report", "r.jsonl", "--mode", "4", "auto", "fw.hex"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  const Json record = LastRecord();
  EXPECT_EQ(record["uid"], uid);
  EXPECT_EQ(record["flashKiB"], 512);
}

TEST_F(CliChipFactsTest, AProtectedChipGivesNoUid) {
  StartChip({"--uid", "0123456789ABCDEF00FE55AA", "--read-protected"}, 0x80000, 0xFF);
  const auto r = Cli({"--report", "r.jsonl", "blank"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  const Json record = LastRecord();
  EXPECT_TRUE(record["uid"].is_null()) << record.dump();
  EXPECT_TRUE(record["flashKiB"].is_null()) << record.dump();
}

}  // namespace
}  // namespace morvane::testing
