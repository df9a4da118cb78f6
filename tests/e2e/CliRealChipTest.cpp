// The command line against morvane-chipsim holding the rules of real chips: aligned writes in
// whole ECC granules, each written once after its erase, no write over flash that is not erased;
// a link that flips a byte now and then; an application behind a boot loader of the user's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "../bootloader/ChipsimProcess.h"
#include "../support/Firmware.h"
#include "CliFixture.h"
#include "ProcessRunner.h"

namespace morvane::testing {
namespace {

using ::testing::HasSubstr;
using Json = nlohmann::json;

constexpr uint32_t kFlash = 0x08000000;
constexpr uint32_t kFlashSize = 0x80000;  // the chip model's STM32F103 of high density
constexpr uint32_t kPageSize = 0x800;

// What a chip with ECC flash and a write alignment refuses (AN2606, "Programming constraints").
const std::vector<std::string> kStrictChip = {"--granule", "32", "--align", "16", "--strict-flash"};

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed ^ (i * 5));
  return v;
}

// Intel HEX of pieces at flash addresses, 16 bytes a record, an extended linear address record
// before each piece.
std::string HexFile(const std::map<uint32_t, std::vector<uint8_t>>& pieces) {
  std::string text;
  char line[64];
  const auto record = [&](uint8_t type, uint16_t address, const uint8_t* data, size_t n) {
    unsigned sum = static_cast<unsigned>(n + (address >> 8) + (address & 0xFF) + type);
    std::snprintf(line, sizeof line, ":%02X%04X%02X", static_cast<unsigned>(n), address, type);
    text += line;
    for (size_t i = 0; i < n; ++i) {
      sum += data[i];
      std::snprintf(line, sizeof line, "%02X", data[i]);
      text += line;
    }
    std::snprintf(line, sizeof line, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    text += line;
  };
  for (const auto& [address, bytes] : pieces) {
    for (size_t at = 0; at < bytes.size(); at += 16) {
      const uint32_t a = address + static_cast<uint32_t>(at);
      const uint8_t upper[] = {static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(a >> 16)};
      record(0x04, 0, upper, 2);
      record(0x00, static_cast<uint16_t>(a), bytes.data() + at,
             std::min<size_t>(16, bytes.size() - at));
    }
  }
  return text + ":00000001FF\n";
}

class CliRealChipTest : public CliTest {
 protected:
  ChipsimProcess chip;

  // The chip with this flash (padded with 0xFF) and these rules; its erases go to erased.txt.
  void StartChip(std::vector<uint8_t> flash, std::vector<std::string> options = {}) {
    flash.resize(kFlashSize, 0xFF);
    Write("flash.bin", std::string(flash.begin(), flash.end()));
    options.insert(options.end(), {"--flash-file", (dir / "flash.bin").string(), "--erase-log",
                                   (dir / "erased.txt").string()});
    ASSERT_TRUE(chip.Start(MORVANE_CHIPSIM_PATH, options)) << chip.Error();
  }
  ProcessResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), {"--device", chip.DevicePath(), "--report", "r.jsonl"});
    return RunProcess(cli, args, dir.string(), {}, 60000);
  }
  // The flash once the chip has ended and written it out.
  std::vector<uint8_t> FinalFlash() {
    EXPECT_TRUE(chip.Stop());
    const std::string bytes = Read("flash.bin");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }
  // Pages erased by the runs: all of them after a whole-flash erase.
  std::vector<bool> ErasedPages() {
    std::vector<bool> erased(kFlashSize / kPageSize, false);
    const std::string log = Read("erased.txt");
    size_t at = 0;
    while (at < log.size()) {
      const size_t end = std::min(log.find_first_of(" \n", at), log.size());
      const std::string word = log.substr(at, end - at);
      if (word == "ganz") std::fill(erased.begin(), erased.end(), true);
      if (!word.empty() && word != "ganz") erased.at(std::stoul(word)) = true;
      at = end + 1;
    }
    return erased;
  }
  // The last record of r.jsonl.
  Json LastRecord() {
    const std::string text = Read("r.jsonl");
    const size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) return Json::object();
    const size_t start = text.rfind('\n', end);
    Json j = Json::parse(text.substr(start == std::string::npos ? 0 : start + 1), nullptr, false);
    EXPECT_TRUE(j.is_object()) << text;
    return j.is_object() ? j : Json::object();
  }
};

// --- auto on a strict chip
// -------------------------------------------------------------------------

struct StrictCase {
  const char* name;
  const char* file;
  std::vector<std::string> options;
  uint32_t bootLoader;  // bytes of the user's boot loader below the file (0: none)
};

void PrintTo(const StrictCase& c, std::ostream* os) {
  *os << c.name;
}

class StrictChipTest : public CliRealChipTest,
                       public ::testing::WithParamInterface<std::tuple<StrictCase, std::string>> {
 protected:
  // The file in the test folder, and what it places: its bytes from offset `at`, 0xFF in its
  // gaps (as objcopy's binary with --gap-fill 0xff), and how many bytes it gives where the test
  // knows it (0 for the ELF files).
  void WriteFile(const std::string& name, uint32_t& at, std::vector<uint8_t>& flat,
                 uint32_t& fileBytes) {
    fileBytes = 0;
    if (name == "image.elf" || name == "app4000.elf") {
      const std::vector<uint8_t> elf = FirmwareBytes(name);
      ASSERT_FALSE(elf.empty()) << name;
      Write(name, std::string(elf.begin(), elf.end()));
      at = name == "image.elf" ? 0 : 0x4000;
      flat = FirmwareBytes(name == "image.elf" ? "image.bin" : "app4000.bin");
    } else if (name == "shared.hex") {
      // Two records inside the granule at 0x4000 and one across the 256-byte boundary at 0x4100.
      const std::vector<uint8_t> a = Pattern(4, 0x21), b = Pattern(8, 0x42), c = Pattern(16, 0x63);
      Write(name, HexFile({{kFlash + 0x4004, a}, {kFlash + 0x4014, b}, {kFlash + 0x40F8, c}}));
      at = 0x4004;
      flat.assign(0x40F8 + 16 - at, 0xFF);
      std::copy(a.begin(), a.end(), flat.begin());
      std::copy(b.begin(), b.end(), flat.begin() + 0x10);
      std::copy(c.begin(), c.end(), flat.begin() + (0x40F8 - at));
      fileBytes = 4 + 8 + 16;
    } else {
      flat = Pattern(0x1234, 0x7B);
      Write(name, std::string(flat.begin(), flat.end()));
      at = 0x4010;
      fileBytes = 0x1234;
    }
  }
};

// The flash afterwards: in erased pages the file (0xFF where it gives nothing), elsewhere what was
// there; the boot loader is never erased in mode 4.
TEST_P(StrictChipTest, AutoLeavesTheFileAndTheBootLoader) {
  MORVANE_REQUIRE_FIRMWARE();
  const auto& [c, mode] = GetParam();
  uint32_t at = 0, fileBytes = 0;
  std::vector<uint8_t> flat;
  ASSERT_NO_FATAL_FAILURE(WriteFile(c.file, at, flat, fileBytes));
  std::vector<uint8_t> before = Pattern(kFlashSize, 0x33);
  const std::vector<uint8_t> bootLoader = Pattern(c.bootLoader, 0xB0);
  std::copy(bootLoader.begin(), bootLoader.end(), before.begin());
  ASSERT_NO_FATAL_FAILURE(StartChip(before, kStrictChip));

  std::vector<std::string> args = {"--mode", mode, "auto", c.file};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const auto r = Cli(args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("..ende, verifiziert bis $"));
  // The record counts the file's bytes, not the granules written.
  if (fileBytes != 0) {
    EXPECT_EQ(LastRecord().value("bytes", 0u), fileBytes);
  }

  const std::vector<uint8_t> flash = FinalFlash();
  ASSERT_EQ(flash.size(), kFlashSize);
  const std::vector<bool> erased = ErasedPages();
  std::vector<uint8_t> expected(kFlashSize);
  for (uint32_t p = 0; p < kFlashSize; ++p) {
    const bool inFile = p >= at && p - at < flat.size();
    expected[p] = !erased[p / kPageSize] ? before[p] : inFile ? flat[p - at] : 0xFF;
    if (inFile && flat[p - at] != 0xFF) {
      ASSERT_TRUE(erased[p / kPageSize])
          << "a byte of the file in page " << p / kPageSize << ", which was not erased";
    }
  }
  for (uint32_t page = 0; page < kFlashSize / kPageSize; ++page) {
    const auto from = static_cast<std::ptrdiff_t>(page * kPageSize);
    EXPECT_TRUE(
        std::equal(flash.begin() + from, flash.begin() + from + kPageSize, expected.begin() + from))
        << "page " << page;
  }
  if (mode == "4") {
    for (uint32_t page = 0; page < c.bootLoader / kPageSize; ++page)
      EXPECT_FALSE(erased[page]) << "boot loader page " << page << " erased";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, StrictChipTest,
    ::testing::Combine(
        ::testing::Values(
            StrictCase{"Elf", "image.elf", {}, 0},
            StrictCase{"ElfBehindABootLoader", "app4000.elf", {}, 0x4000},
            StrictCase{"HexSharingAGranule", "shared.hex", {}, 0x4000},
            StrictCase{"BinaryOffTheGranules", "app.bin", {"--address", "0x08004010"}, 0x4000}),
        ::testing::Values(std::string("0"), std::string("4"))),
    [](const ::testing::TestParamInfo<std::tuple<StrictCase, std::string>>& info) {
      return std::string(std::get<0>(info.param).name) + "_Mode" + std::get<1>(info.param);
    });

// --- program without an erase
// ----------------------------------------------------------------------

// Old bytes under a block of 0xFF: program alone writes it, and a chip that cannot turn a 0 bit
// into a 1 refuses it, so the run fails instead of leaving 0x11 where the file says 0xFF.
TEST_F(CliRealChipTest, ProgramOverOldDataWritesTheBlankBlockToo) {
  std::string file(0x100, '\xFF');
  file += std::string(0x100, '\x01');  // writable over 0x11: it only clears bits
  Write("fw.bin", file);
  ASSERT_NO_FATAL_FAILURE(StartChip(std::vector<uint8_t>(kFlashSize, 0x11), {"--strict-flash"}));
  const auto r = Cli({"program", "fw.bin"});
  EXPECT_NE(r.exitCode, 0) << r.out;
  EXPECT_THAT(r.err, HasSubstr("Daten abgelehnt (NAK) bei $08000000"));
  const Json record = LastRecord();
  EXPECT_EQ(record.value("blocksWritten", 99u), 0u);
  EXPECT_EQ(record.value("blocksSkipped", 99u), 0u);
}

// --- a link that flips a byte
// ----------------------------------------------------------------------

struct FlipCase {
  const char* name;
  std::vector<int> reads;  // the reads of the second block (the 2nd to the 4th Read Memory) flipped
  int exitCode;
  unsigned retries;
};

void PrintTo(const FlipCase& c, std::ostream* os) {
  *os << c.name;
}

class FlippedByteTest : public CliRealChipTest, public ::testing::WithParamInterface<FlipCase> {};

// Byte 0x104 of a correctly programmed board comes flipped (Read Memory has no checksum): once,
// the block is read again and the board passes; on every read it fails, naming the byte.
TEST_P(FlippedByteTest, VerifyReadsTheBlockAgain) {
  const FlipCase& c = GetParam();
  Write("fw.hex", HexImage(0x300));
  std::vector<uint8_t> flash(0x300);
  for (size_t i = 0; i < flash.size(); ++i) flash[i] = static_cast<uint8_t>(i * 7 + 3);
  std::vector<std::string> options;
  // Byte 5 of the reply: its ACK, then data bytes 0x100 to 0x104. Detection reads the flash size
  // and the unique ID in one, verify block 0x000 next: block 0x100 is the third read.
  for (int n : c.reads)
    options.insert(options.end(), {"--fault", "falsch:11:2:" + std::to_string(n) + ":5"});
  ASSERT_NO_FATAL_FAILURE(StartChip(flash, options));
  const auto r = Cli({"verify", "fw.hex"});
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  const Json record = LastRecord();
  EXPECT_EQ(record.value("retries", 99u), c.retries);
  if (c.exitCode == 0) {
    EXPECT_EQ(r.out, "..ende, verifiziert bis $000002FF\n");
  } else {
    char text[64];
    std::snprintf(text, sizeof text, "Flash weicht ab bei $08000104: gelesen %02X, erwartet %02X\n",
                  static_cast<unsigned>(flash[0x104] ^ 0xFF), static_cast<unsigned>(flash[0x104]));
    EXPECT_THAT(r.err, HasSubstr(text));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FlippedByteTest,
                         ::testing::Values(FlipCase{"Never", {}, 0, 0}, FlipCase{"Once", {3}, 0, 1},
                                           FlipCase{"OnEveryRead", {3, 4, 5}, 1, 2}),
                         [](const ::testing::TestParamInfo<FlipCase>& info) {
                           return std::string(info.param.name);
                         });

// --- an application behind a boot loader -------------------------------------------------------

// Written in mode 4 above a boot loader of 10 KiB; verified in mode 0, which compares the file's
// bytes only and not the boot loader from the flash start.
TEST_F(CliRealChipTest, VerifyInModeZeroAfterModeFourAuto) {
  const std::vector<uint8_t> app = Pattern(0x1000, 0x5C);
  Write("app.hex", HexFile({{kFlash + 0x2800, app}}));
  std::vector<uint8_t> before = Pattern(kFlashSize, 0x33);
  const std::vector<uint8_t> bootLoader = Pattern(0x2800, 0xB0);
  std::copy(bootLoader.begin(), bootLoader.end(), before.begin());
  ASSERT_NO_FATAL_FAILURE(StartChip(before));
  const auto a = Cli({"--mode", "4", "auto", "app.hex"});
  ASSERT_EQ(a.exitCode, 0) << a.err;
  const auto v = Cli({"--mode", "0", "-q", "verify", "app.hex"});
  EXPECT_EQ(v.exitCode, 0) << v.err;
  EXPECT_EQ(v.out, "..ende, verifiziert bis $000037FF\n");
  const std::vector<uint8_t> flash = FinalFlash();
  ASSERT_EQ(flash.size(), kFlashSize);
  EXPECT_TRUE(std::equal(bootLoader.begin(), bootLoader.end(), flash.begin()))
      << "the boot loader changed";
  EXPECT_TRUE(std::equal(app.begin(), app.end(), flash.begin() + 0x2800));
}

}  // namespace
}  // namespace morvane::testing
