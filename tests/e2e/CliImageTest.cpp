// Images as a GCC build writes them, through morvane-cli against morvane-chipsim: the chip's flash
// afterwards, read from the file the chip model keeps it in, and what it erased.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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
using ::testing::IsEmpty;
using ::testing::Not;

constexpr uint32_t kFlashSize = 0x80000;  // the chip model's STM32F103 of high density
constexpr uint32_t kPageSize = 0x800;

class CliImageTest : public CliTest {
 protected:
  ChipsimProcess chip;

  // The chip with this flash (padded with 0xFF); it writes its erases into erased.txt.
  void StartChip(std::vector<uint8_t> flash = {}) {
    flash.resize(kFlashSize, 0xFF);
    Write("flash.bin", std::string(flash.begin(), flash.end()));
    ASSERT_TRUE(chip.Start(MORVANE_CHIPSIM_PATH, {"--flash-file", (dir / "flash.bin").string(),
                                                  "--erase-log", (dir / "erased.txt").string()}))
        << chip.Error();
  }
  ProcessResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), {"--device", chip.DevicePath()});
    return RunProcess(cli, args, dir.string(), {}, 60000);
  }
  // The flash once the chip has ended and written it out.
  std::vector<uint8_t> FinalFlash() {
    EXPECT_TRUE(chip.Stop());
    const std::string bytes = Read("flash.bin");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }
  // The pages erased, in order, one erase command per line.
  std::vector<uint32_t> ErasedPages() {
    std::vector<uint32_t> pages;
    const std::string log = Read("erased.txt");
    EXPECT_THAT(log, Not(HasSubstr("ganz")));
    size_t at = 0;
    while (at < log.size()) {
      const size_t end = log.find_first_of(" \n", at);
      if (end > at) pages.push_back(static_cast<uint32_t>(std::stoul(log.substr(at, end - at))));
      at = end + 1;
    }
    return pages;
  }
  void CopyFirmware(const std::string& name) {
    const std::vector<uint8_t> bytes = FirmwareBytes(name);
    ASSERT_FALSE(bytes.empty()) << name;
    Write(name, std::string(bytes.begin(), bytes.end()));
  }
};

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed ^ (i * 5));
  return v;
}

// --- each form of the GCC image ------------------------------------------------------------------

class ToolchainFileTest : public CliImageTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ToolchainFileTest, AutoLeavesTheFlashObjcopyWrites) {
  MORVANE_REQUIRE_FIRMWARE();
  const std::string name = GetParam();
  CopyFirmware(name);
  StartChip(Pattern(kFlashSize, 0x5A));  // an older firmware everywhere
  const auto r = Cli({"auto", name});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("..ende, verifiziert bis $"));
  const bool elf = name == "image.elf";
  EXPECT_EQ(r.err.find("Adressen ab $08000000: Flash-Adressen\n") != std::string::npos, !elf)
      << r.err;

  std::vector<uint8_t> expected = FirmwareBytes("image.bin");
  expected.resize(kFlashSize, 0xFF);
  EXPECT_TRUE(FinalFlash() == expected) << "the chip's flash differs from image.bin";
}

INSTANTIATE_TEST_SUITE_P(Forms, ToolchainFileTest,
                         ::testing::Values("image.elf", "image.hex", "image.srec"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           return name.substr(name.find('.') + 1);
                         });

// --- files that do not fit the chip ------------------------------------------------------------

struct RefusedCase {
  const char* name;
  const char* file;
  std::string message;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.name;
}

class RefusedFileTest : public CliImageTest, public ::testing::WithParamInterface<RefusedCase> {
 protected:
  // The sample ELF with the program header of its constants moved to another load address.
  void WriteElfWithConstantsAt(uint32_t address) {
    std::vector<uint8_t> f = FirmwareBytes("image.elf");
    ASSERT_GE(f.size(), 52u);
    auto u32 = [&f](size_t at) {
      return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<uint32_t>(f[at + 3]) << 24;
    };
    const uint32_t phoff = u32(28);
    const unsigned phnum = f[44] | f[45] << 8;
    bool moved = false;
    for (unsigned i = 0; i < phnum; ++i) {
      const size_t p = phoff + 32 * i;
      if (u32(p) != 1 || u32(p + 12) != 0x08003000) continue;
      for (int b = 0; b < 4; ++b) f[p + 12 + b] = static_cast<uint8_t>(address >> (8 * b));
      moved = true;
    }
    ASSERT_TRUE(moved) << "no segment at 0x08003000 in image.elf";
    Write(GetParam().file, std::string(f.begin(), f.end()));
  }
};

TEST_P(RefusedFileTest, ExitsOneAndErasesNothing) {
  MORVANE_REQUIRE_FIRMWARE();
  const RefusedCase& c = GetParam();
  const std::string name = c.name;
  std::string message = c.message;
  if (name == "HexBelowAndInTheFlash") {
    Write(c.file, ":0400000001020304F2\n:020000040800F2\n:0400000001020304F2\n:00000001FF\n");
  } else if (name == "ElfBeyondTheFlash") {
    WriteElfWithConstantsAt(0x08000000 + kFlashSize);
  } else {
    // Cut one byte into the segment whose bytes come last in the file, or one byte short of the
    // end, inside the section headers after every byte of the segments (an interrupted build):
    // the section headers, at the end of the file, are the first thing found missing.
    const std::vector<uint8_t> elf = FirmwareBytes("image.elf");
    const auto u32 = [&elf](size_t at) {
      return elf[at] | elf[at + 1] << 8 | elf[at + 2] << 16 |
             static_cast<uint32_t>(elf[at + 3]) << 24;
    };
    uint32_t last = 0;
    const unsigned count = elf[44] | elf[45] << 8u;
    for (unsigned i = 0; i < count; ++i) {
      const size_t p = u32(28) + 32 * i;
      if (u32(p) == 1 && u32(p + 16) > 0 && u32(p + 4) >= last) last = u32(p + 4);
    }
    const size_t size = name == "ElfCutInItsSegments" ? last + 1 : elf.size() - 1;
    ASSERT_LT(last + 1, u32(32)) << "the section headers follow the segments";
    Write(c.file, std::string(elf.begin(), elf.begin() + static_cast<std::ptrdiff_t>(size)));
    message = "ELF-Datei abgeschnitten: " + std::to_string(elf[48] | elf[49] << 8) +
              " Sektions-Header ab Offset " + std::to_string(u32(32)) +
              " reichen über das Dateiende (" + std::to_string(size) + " Bytes)";
    if (size <= u32(32))
      message = "ELF-Datei abgeschnitten: die Sektions-Header ab Offset " +
                std::to_string(u32(32)) + " reichen über das Dateiende (" + std::to_string(size) +
                " Bytes)";
  }
  const std::vector<uint8_t> before = Pattern(kFlashSize, 0x5A);
  StartChip(before);
  for (const char* mode : {"0", "4"}) {
    const auto r = Cli({"--mode", mode, "auto", c.file});
    EXPECT_EQ(r.exitCode, 1) << mode;
    EXPECT_THAT(r.out, IsEmpty()) << mode;
    EXPECT_THAT(r.err, HasSubstr(message + "\n")) << mode;
  }
  EXPECT_TRUE(FinalFlash() == before) << "the flash changed";
  EXPECT_EQ(Read("erased.txt"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedFileTest,
    ::testing::Values(
        RefusedCase{"HexBelowAndInTheFlash", "mixed.hex",
                    "Zeile 1: Adresse 00000000 liegt ausserhalb des Flash ($08000000 bis "
                    "$0807FFFF)"},
        RefusedCase{"ElfBeyondTheFlash", "beyond.elf",
                    "ELF: Sektion .fixed bei $08080000 (64 Bytes, Segment 2) liegt ausserhalb des "
                    "Flash ($08000000 bis $0807FFFF)"},
        RefusedCase{"ElfCutInItsSegments", "cut.elf", ""},
        RefusedCase{"ElfCutInItsSectionHeaders", "cut.elf", ""}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// --- mode 4 ------------------------------------------------------------------------------------

// 16 KiB of 0x44 and then 16 KiB of explicit 0xFF over a flash of 0x33: no old byte may stay
// where the file says 0xFF.
TEST_F(CliImageTest, ModeFourOverOldBytesLeavesTheFileWhereItEndsInErasedBytes) {
  std::string file(0x8000, '\xFF');
  std::fill(file.begin(), file.begin() + 0x4000, '\x44');
  Write("fw.bin", file);
  StartChip(std::vector<uint8_t>(kFlashSize, 0x33));
  const auto r = Cli({"--mode", "4", "auto", "fw.bin"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("..ende, verifiziert bis $00007FFF"));
  const std::vector<uint8_t> flash = FinalFlash();
  ASSERT_EQ(flash.size(), kFlashSize);
  EXPECT_TRUE(std::equal(file.begin(), file.end(), flash.begin(),
                         [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }));
  EXPECT_TRUE(
      std::all_of(flash.begin() + 0x8000, flash.end(), [](uint8_t b) { return b == 0x33; }));
  std::vector<uint32_t> pages(16);
  for (uint32_t i = 0; i < 16; ++i) pages[i] = i;
  EXPECT_EQ(ErasedPages(), pages);
}

struct ApplicationCase {
  const char* name;
  const char* file;
  std::vector<std::string> options;
  // The file gives every byte up to its end (a binary); else it leaves a gap between its code and
  // its constants, whose pages stay as they were.
  bool wholeFile;
};

void PrintTo(const ApplicationCase& c, std::ostream* os) {
  *os << c.name;
}

class BehindABootLoaderTest : public CliImageTest,
                              public ::testing::WithParamInterface<ApplicationCase> {};

TEST_P(BehindABootLoaderTest, ModeFourLeavesTheBootLoaderAndVerifiesTheApplication) {
  MORVANE_REQUIRE_FIRMWARE();
  const ApplicationCase& c = GetParam();
  CopyFirmware(c.file);
  std::vector<uint8_t> before = Pattern(kFlashSize, 0x33);
  const std::vector<uint8_t> bootLoader = Pattern(0x4000, 0xB0);
  std::copy(bootLoader.begin(), bootLoader.end(), before.begin());
  StartChip(before);
  std::vector<std::string> args{"--mode", "4", "auto", c.file};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const auto r = Cli(args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("..ende, verifiziert bis $00007"));

  const std::vector<uint8_t> flash = FinalFlash();
  ASSERT_EQ(flash.size(), kFlashSize);
  EXPECT_TRUE(std::equal(bootLoader.begin(), bootLoader.end(), flash.begin()))
      << "the boot loader changed";
  // The pages of the application's first and last bytes, and between them those the file gives
  // bytes for.
  std::vector<uint8_t> app = FirmwareBytes("app4000.bin");
  const uint32_t first = 0x4000 / kPageSize;
  const uint32_t last = static_cast<uint32_t>((0x4000 + app.size() - 1) / kPageSize);
  const std::vector<uint32_t> pages = ErasedPages();
  std::vector<uint32_t> expected{first, last};
  if (c.wholeFile)
    for (uint32_t p = first + 1; p < last; ++p) expected.insert(expected.end() - 1, p);
  EXPECT_EQ(pages, expected);
  // An erased page holds the application (0xFF where it has none), every other one what it held.
  app.resize(kFlashSize - 0x4000, 0xFF);
  for (uint32_t p = 0; p < kFlashSize / kPageSize; ++p) {
    const bool erased = std::find(pages.begin(), pages.end(), p) != pages.end();
    const auto at = static_cast<std::ptrdiff_t>(p * kPageSize);
    const auto& source = erased ? app : before;
    const auto from = source.begin() + (erased ? at - 0x4000 : at);
    EXPECT_TRUE(std::equal(from, from + kPageSize, flash.begin() + at)) << "page " << p;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, BehindABootLoaderTest,
    ::testing::Values(
        ApplicationCase{"Hex", "app4000.hex", {}, false},
        ApplicationCase{"Elf", "app4000.elf", {}, false},
        ApplicationCase{"BinaryAtAFlashAddress", "app4000.bin", {"--address", "0x08004000"}, true},
        ApplicationCase{"BinaryAtAnOffset", "app4000.bin", {"--address", "$4000"}, true}),
    [](const ::testing::TestParamInfo<ApplicationCase>& info) {
      return std::string(info.param.name);
    });

// An application linked at 0x08002800 with the linker's defaults: its first segment starts at
// 0x08002000 with the ELF headers, over the last 2 KiB of a 10 KiB boot loader. Only the sections
// go to the flash, as objcopy writes them, and only their pages are erased.
TEST_F(CliImageTest, AnElfWithItsHeadersInTheFirstSegmentLeavesTheBootLoader) {
  MORVANE_REQUIRE_FIRMWARE();
  CopyFirmware("app2800.elf");
  const std::vector<uint8_t> elf = FirmwareBytes("app2800.elf");
  ASSERT_GE(elf.size(), 52u + 32u);
  const uint32_t firstOffset = elf[56] | elf[57] << 8 | elf[58] << 16 | elf[59] << 24;
  const uint32_t firstAddress = elf[64] | elf[65] << 8 | elf[66] << 16 | elf[67] << 24;
  ASSERT_EQ(firstOffset, 0u) << "the first segment holds the headers";
  ASSERT_EQ(firstAddress, 0x08002000u);

  std::vector<uint8_t> before(kFlashSize, 0xFF);
  const std::vector<uint8_t> bootLoader = Pattern(0x2800, 0xB0);
  std::copy(bootLoader.begin(), bootLoader.end(), before.begin());
  StartChip(before);
  const auto r = Cli({"--mode", "4", "auto", "app2800.elf"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.err, Not(HasSubstr("Sektions-Header")));

  const std::vector<uint8_t> flash = FinalFlash();
  ASSERT_EQ(flash.size(), kFlashSize);
  EXPECT_TRUE(std::equal(bootLoader.begin(), bootLoader.end(), flash.begin()))
      << "the boot loader changed";
  std::vector<uint8_t> expected = before;
  const std::vector<uint8_t> app = FirmwareBytes("app2800.bin");
  ASSERT_GT(app.size(), 0x2800u) << "the constants lie at 0x08005000";
  std::copy(app.begin(), app.end(), expected.begin() + 0x2800);
  EXPECT_TRUE(flash == expected)
      << "the flash differs from objcopy's binary behind the boot loader";
  // The code's page and the constants' page.
  EXPECT_EQ(ErasedPages(), (std::vector<uint32_t>{0x2800 / kPageSize, 0x5000 / kPageSize}));
}

// The same file without its section headers (e_shoff 0, as a stripped or hand-made file may be):
// its segments go whole, headers and all, and standard error says so.
TEST_F(CliImageTest, AnElfWithoutSectionHeadersGivesItsSegmentsWholeWithANote) {
  MORVANE_REQUIRE_FIRMWARE();
  std::vector<uint8_t> elf = FirmwareBytes("app2800.elf");
  ASSERT_GE(elf.size(), 52u);
  std::fill(elf.begin() + 32, elf.begin() + 36, 0);
  Write("bare.elf", std::string(elf.begin(), elf.end()));
  StartChip();
  const auto r = Cli({"program", "bare.elf"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("bare.elf: keine Sektions-Header, die Segmente kommen ganz in den "
                               "Flash (mit allem, was der Linker darin abgelegt hat)\n"));
  const std::vector<uint8_t> flash = FinalFlash();
  ASSERT_EQ(flash.size(), kFlashSize);
  EXPECT_TRUE(std::equal(elf.begin(), elf.begin() + 0x800, flash.begin() + 0x2000))
      << "the first segment from its start at 0x08002000, the headers included";
}

// --- --address -------------------------------------------------------------------------------

TEST_F(CliImageTest, AddressIsForBinariesOnly) {
  Write("fw.hex", ":0400000001020304F2\n:00000001FF\n");
  const auto r = Run({"--device", "sim", "program", "fw.hex", "--address", "0x4000"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "--address gilt nur für .bin-Dateien; fw.hex bringt ihre Adressen selbst mit\n");
}

// A value at or above FLASH is an address, one below it an offset: either must name a byte of the
// flash, which the detected chip gives, before anything is erased.
TEST_F(CliImageTest, AnAddressOutsideTheFlashIsAUsageError) {
  Write("fw.bin", "abcd");
  StartChip();
  for (const char* address : {"0x09000000", "80000", "$80000"}) {
    const auto r = Cli({"auto", "fw.bin", "--address", address});
    EXPECT_EQ(r.exitCode, 2) << address;
    EXPECT_THAT(r.err, HasSubstr(std::string("--address ") + address +
                                 " liegt nicht im Flash ($08000000 bis $0807FFFF; als Offset 0 "
                                 "bis 7FFFF)\n"))
        << address;
  }
  chip.Stop();
  EXPECT_EQ(Read("erased.txt"), "");
}

TEST_F(CliImageTest, AnAddressThatIsNoNumberIsAUsageError) {
  Write("fw.bin", "abcd");
  for (const char* text : {"0x", "12G4", "$", "0x100000000", "123456789", "-4", "0x-4", "1 0"}) {
    const auto r = Run({"--device", "sim", "auto", "fw.bin", "--address", text});
    EXPECT_EQ(r.exitCode, 2) << text;
    EXPECT_THAT(r.err, HasSubstr("ist keine Adresse")) << text << ": " << r.err;
  }
}

}  // namespace
}  // namespace morvane::testing
