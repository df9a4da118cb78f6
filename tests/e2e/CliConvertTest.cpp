// morvane-cli convert: every image the command line takes becomes a file that the window's own
// reader takes, with the same flash contents; and the way from a GCC build into the window that
// the documents show, run as they show it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../support/Firmware.h"
#include "CliFixture.h"
#include "ProcessRunner.h"
#include "image/FlashImage.h"
#include "image/ImageLoad.h"
#include "settings/Settings.h"

namespace morvane::testing {
namespace {

using ::testing::HasSubstr;

constexpr uint32_t kFlash = 0x08000000;

// A pattern with a run of 0xFF inside, which a file gives as bytes of its own.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 13 + (i >> 8) + 1);
  std::fill(v.begin() + static_cast<std::ptrdiff_t>(n / 3),
            v.begin() + static_cast<std::ptrdiff_t>(n / 3 + 300), 0xFF);
  return v;
}

class ConvertTest : public CliTest {
 protected:
  // What the command line's loader makes of a file: the flash image and the ranges it gave.
  struct Loaded {
    bool ok = false;
    std::string message;
    std::vector<uint8_t> image;
    TImageRanges ranges;
  };
  Loaded CommandLineImage(const std::string& name, uint32_t binaryOffset) {
    Loaded loaded;
    TImageLoadResult result;
    loaded.ok = LoadToolchainImage((dir / name).string(), {kFlash, ImageSize, binaryOffset}, result,
                                   loaded.message);
    loaded.image.assign(FlashImage.begin(), FlashImage.end());
    loaded.ranges = result.Ranges;
    return loaded;
  }
  // What the window's reader makes of a file, with the settings of a chip of 512 KiB from
  // 08000000.
  Loaded WindowImage(const std::string& name) {
    ClearIniRec();
    ApplyDefaults();
    IniRec.Flash = kFlash;
    IniRec.FLeng = 0x80000;
    Loaded loaded;
    loaded.ok = morvane::LoadImageFile((dir / name).string(), loaded.message);
    loaded.image.assign(FlashImage.begin(), FlashImage.end());
    return loaded;
  }
  void CopyFirmware(const std::string& name) {
    const std::vector<uint8_t> bytes = FirmwareBytes(name);
    ASSERT_FALSE(bytes.empty()) << name;
    Write(name, std::string(bytes.begin(), bytes.end()));
  }
  // A binary turned into HEX or S-records at offsets, as objcopy writes them (its HEX with
  // segment records, type 02).
  void Objcopy(const std::string& format, uint32_t offset, const std::string& name) {
    Write("pattern.bin", Bytes(Pattern(0x11000)));
    const ProcessResult r = RunProcess(MORVANE_ARM_OBJCOPY,
                                       {"-I", "binary", "-O", format, "--change-section-address",
                                        ".data+" + std::to_string(offset), "pattern.bin", name},
                                       dir.string());
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  static std::string Bytes(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
  }
  std::vector<std::string> Lines(const std::string& name) {
    std::vector<std::string> lines;
    std::istringstream in(Read(name));
    for (std::string line; std::getline(in, line);) {
      EXPECT_TRUE(!line.empty() && line.back() == '\r') << "CR LF: " << line;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }
  // Records 00 and 04 only, in upper case, the end record 01 last.
  void ExpectWindowHex(const std::string& name) {
    const std::vector<std::string> lines = Lines(name);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), ":00000001FF");
    const std::regex record(":([0-9A-F]{2})[0-9A-F]{4}(00|04)([0-9A-F]{2})*");
    for (size_t i = 0; i + 1 < lines.size(); ++i)
      EXPECT_TRUE(std::regex_match(lines[i], record)) << "line " << i + 1 << ": " << lines[i];
  }
  // Data records of one width (S1, S2 or S3) in upper case, then their end record alone.
  void ExpectWindowSRecords(const std::string& name) {
    const std::vector<std::string> lines = Lines(name);
    ASSERT_GE(lines.size(), 2u);
    const char width = lines.front()[1];
    ASSERT_TRUE(width >= '1' && width <= '3') << lines.front();
    const std::regex data(std::string("S") + width + "([0-9A-F]{2})+");
    for (size_t i = 0; i + 1 < lines.size(); ++i)
      EXPECT_TRUE(std::regex_match(lines[i], data)) << "line " << i + 1 << ": " << lines[i];
    const std::string end(1, static_cast<char>('0' + 10 - (width - '0')));
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex("S" + end + "([0-9A-F]{2})+")))
        << lines.back();
  }
};

// --- every input kind into every kind the window reads ------------------------------------------

struct InputCase {
  const char* name;
  const char* file;
  const char* address;    // --address for a binary; nullptr: none
  uint32_t binaryOffset;  // where that puts it
  // How the test makes the file: a firmware file of tests/firmware, or objcopy at an offset.
  const char* firmware;
  const char* objcopyFormat;
  uint32_t objcopyOffset;
};

struct ConvertCase {
  InputCase input;
  const char* output;
};

void PrintTo(const ConvertCase& c, std::ostream* os) {
  *os << c.input.name << " -> " << c.output;
}

class ConvertEachKind : public ConvertTest, public ::testing::WithParamInterface<ConvertCase> {
 protected:
  void MakeInput(const InputCase& in) {
    if (in.firmware != nullptr) {
      CopyFirmware(in.firmware);
    } else if (in.objcopyFormat != nullptr) {
      Objcopy(in.objcopyFormat, in.objcopyOffset, in.file);
    } else {
      Write(in.file, Bytes(Pattern(0x11000)));
    }
  }
};

TEST_P(ConvertEachKind, TheWindowReadsTheSameFlashFromTheOutput) {
  MORVANE_REQUIRE_FIRMWARE();
  const ConvertCase& c = GetParam();
  MakeInput(c.input);
  const Loaded input = CommandLineImage(c.input.file, c.input.binaryOffset);
  ASSERT_TRUE(input.ok) << input.message;
  ASSERT_FALSE(input.ranges.empty());

  std::vector<std::string> args = {"convert", c.input.file, c.output};
  if (c.input.address != nullptr) args.insert(args.end(), {"--address", c.input.address});
  const ProcessResult r = Run(args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr(std::string(c.output) + " geschrieben: "));

  const Loaded window = WindowImage(c.output);
  ASSERT_TRUE(window.ok) << window.message;
  EXPECT_TRUE(window.image == input.image) << "the window's image differs from the input's";

  const std::string ext = std::string(c.output).substr(std::string(c.output).rfind('.'));
  if (ext == ".hex") ExpectWindowHex(c.output);
  if (ext == ".s19") ExpectWindowSRecords(c.output);
  if (ext == ".bin") {
    EXPECT_EQ(Read(c.output).size(), input.ranges.back().End) << "from offset 0";
  }
}

const InputCase kInputs[] = {
    {"elf", "image.elf", nullptr, 0, "image.elf", nullptr, 0},
    {"elf_behind_a_bootloader", "app4000.elf", nullptr, 0, "app4000.elf", nullptr, 0},
    {"hex_at_flash_addresses", "app4000.hex", nullptr, 0, "app4000.hex", nullptr, 0},
    {"srec_at_flash_addresses", "image.srec", nullptr, 0, "image.srec", nullptr, 0},
    {"hex_at_offsets_across_64k", "offsets.hex", nullptr, 0, nullptr, "ihex", 0xFF80},
    {"srec_at_offsets", "offsets.s19", nullptr, 0, nullptr, "srec", 0x12340},
    {"bin_at_a_flash_address", "pattern.bin", "0x08010000", 0x10000, nullptr, nullptr, 0},
    {"bin_at_an_offset", "pattern.bin", "0x4000", 0x4000, nullptr, nullptr, 0},
    {"bin_from_the_flash_start", "pattern.bin", nullptr, 0, nullptr, nullptr, 0},
};

std::vector<ConvertCase> AllCases() {
  std::vector<ConvertCase> cases;
  for (const InputCase& in : kInputs)
    for (const char* out : {"out.hex", "out.s19", "out.bin"}) cases.push_back({in, out});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, ConvertEachKind, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<ConvertCase>& info) {
                           const std::string out = info.param.output;
                           return std::string(info.param.input.name) + "_to_" +
                                  out.substr(out.rfind('.') + 1);
                         });

// --- what is refused, and the old file then stays ------------------------------------------------

struct RefusedCase {
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  const char* message;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.name;
}

class ConvertRefused : public ConvertTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(ConvertRefused, NamesTheReasonAndLeavesTheOldFile) {
  const RefusedCase& c = GetParam();
  Write("pattern.bin", Bytes(Pattern(0x11000)));
  Write("empty.hex", ":00000001FF\r\n");
  Write("small.bin", Bytes(Pattern(0x2000)));
  Write("small.cfp", "FLASH   4096\r\nFLENG   65536\r\n");
  for (const char* old : {"old.hex", "old.s19", "old.bin", "old.srec"}) Write(old, "alt\n");
  const auto before = [this] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> files = before();

  const ProcessResult r = Run(c.args);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  EXPECT_THAT(r.err, HasSubstr(c.message));
  EXPECT_EQ(r.out, "");
  for (const char* old : {"old.hex", "old.s19", "old.bin", "old.srec"})
    EXPECT_EQ(Read(old), "alt\n") << old;
  EXPECT_EQ(before(), files) << "no file made, none left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConvertRefused,
    ::testing::Values(
        RefusedCase{"an_extension_the_window_does_not_read",
                    {"convert", "pattern.bin", "old.srec"},
                    2,
                    ".hex, .s19 oder .bin"},
        RefusedCase{"an_image_without_a_byte",
                    {"convert", "empty.hex", "old.bin"},
                    1,
                    "keine Daten im Image empty.hex"},
        RefusedCase{
            "a_missing_image", {"convert", "fehlt.elf", "old.hex"}, 1, "fehlt.elf gibt es nicht"},
        RefusedCase{"a_chip_it_cannot_ask",
                    {"--chip", "auto", "convert", "pattern.bin", "old.hex"},
                    2,
                    "--chip NAME oder --config DATEI"},
        RefusedCase{
            "an_image_larger_than_the_chip",
            {"--chip", "STM32F10x Medium-density (x8)", "convert", "pattern.bin", "old.bin"},
            1,
            "zu groß für diesen Chip"},
        RefusedCase{"offsets_that_reach_flash_in_a_hex_file",
                    {"--config", "small.cfp", "convert", "small.bin", "old.hex"},
                    1,
                    ".s19 oder .bin geht"},
        RefusedCase{"an_address_for_a_file_that_brings_its_own",
                    {"convert", "empty.hex", "old.bin", "--address", "0x4000"},
                    2,
                    "--address gilt nur für .bin-Dateien"},
        RefusedCase{
            "several_devices",
            {"--device", "sim", "--device", "/dev/null", "convert", "pattern.bin", "old.hex"},
            2,
            "convert öffnet keinen Port"},
        RefusedCase{"a_record",
                    {"--report", "r.jsonl", "convert", "pattern.bin", "old.hex"},
                    2,
                    "--report geht hier nicht"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// --chip names the flash the file is placed in; no port is opened for it.
TEST_F(ConvertTest, AChipFromTheCatalogueGivesTheFlash) {
  Write("pattern.bin", Bytes(Pattern(0x11000)));
  const ProcessResult r =
      Run({"--chip", "STM32F10x High-density (xE)", "convert", "pattern.bin", "out.s19"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("out.s19 geschrieben: 69632 Bytes, Offsets 00000000 bis 00010FFF "
                               "ab FLASH $08000000"));
  const Loaded window = WindowImage("out.s19");
  ASSERT_TRUE(window.ok) << window.message;
  std::vector<uint8_t> expected = Pattern(0x11000);
  expected.resize(window.image.size(), 0xFF);
  EXPECT_TRUE(window.image == expected);
}

// --- from a GCC build into the window, as the documents show it ---------------------------------

// The two lines from the compiler to the window's file: a compiler line that writes app.elf and,
// as the next line, the convert line. In a manual page "\-" is a hyphen.
std::vector<std::string> GccLines(const std::string& text) {
  std::istringstream in(text);
  std::string compile;
  for (std::string line; std::getline(in, line);) {
    line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
    line = std::regex_replace(line, std::regex("^\\s+|\\s+$"), "");
    if (line.empty()) continue;
    if (!compile.empty() && line.rfind("morvane-cli convert ", 0) == 0) return {compile, line};
    const bool compiles =
        line.rfind("arm-none-eabi-gcc ", 0) == 0 && line.find("-o app.elf") != std::string::npos;
    compile = compiles ? line : std::string();
  }
  return {};
}

TEST_F(ConvertTest, TheDocumentsShowTheWayFromAGccBuildIntoTheWindowAndItWorks) {
  MORVANE_REQUIRE_FIRMWARE();
  const auto text = [](const std::string& path) {
    std::ifstream in(std::string(MORVANE_SOURCE_DIR) + "/" + path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  const std::vector<std::string> lines = GccLines(text("README.md"));
  ASSERT_EQ(lines.size(), 2u) << "README.md shows no compiler line with a convert line after it";
  EXPECT_THAT(lines[1], HasSubstr("morvane-cli convert app.elf app.hex"));
  for (const char* doc :
       {"packaging/windows/LIESMICH.txt", "docs/man/morvane.1.in", "docs/man/morvane-cli.1.in"})
    EXPECT_EQ(GccLines(text(doc)), lines) << doc << " shows other lines than README.md";

  // The project as the line expects it: the test firmware's source and linker script.
  Write("main.c", text("tests/firmware/Firmware.c"));
  const std::vector<uint8_t> script = FirmwareBytes("image.ld");
  ASSERT_FALSE(script.empty());
  Write("app.ld", Bytes(script));
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const ProcessResult r =
        RunProcess("/bin/sh", {"-c", "PATH=\"$PWD:$PATH\"; " + line}, dir.string(), {}, 60000);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  }
  const Loaded elf = CommandLineImage("app.elf", 0);
  ASSERT_TRUE(elf.ok) << elf.message;
  const Loaded window = WindowImage("app.hex");
  ASSERT_TRUE(window.ok) << window.message;
  EXPECT_TRUE(window.image == elf.image) << "app.hex in the window is not app.elf";
  EXPECT_TRUE(
      std::any_of(window.image.begin(), window.image.end(), [](uint8_t b) { return b != 0xFF; }));
}

}  // namespace
}  // namespace morvane::testing
