// What the user meant, against morvane-chipsim on a pseudo-terminal: addresses read one way by
// every option, a file for erase only in mode 4, images and ranges checked against the flash
// before anything is erased or read, options on either side of the command, read to standard
// output and of any memory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "../bootloader/ChipsimProcess.h"
#include "CliFixture.h"
#include "ProcessRunner.h"

namespace morvane::testing {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr uint32_t kFlashSize = 0x80000;  // the chip model's STM32F103 of high density
const std::string kChip = "STM32F10x High-density (xE)";  // its entry in the catalogue
const std::string kNoPort = "/nonexistent/ttyUSB9";
const std::string kOutsideFlash =
    " liegt nicht im Flash ($08000000 bis $0807FFFF; als Offset 0 bis 7FFFF)";

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed ^ (i * 13));
  return v;
}

std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// An Intel HEX file of the bytes at that offset or address (extended linear address records).
std::string HexAt(uint32_t address, const std::vector<uint8_t>& bytes) {
  std::string text;
  char line[80];
  uint32_t upper = UINT32_MAX;
  for (size_t i = 0; i < bytes.size(); i += 16) {
    const uint32_t at = address + static_cast<uint32_t>(i);
    if (at >> 16 != upper) {
      upper = at >> 16;
      const unsigned sum = 2 + 4 + (upper >> 8) + (upper & 0xFF);
      std::snprintf(line, sizeof line, ":02000004%04X%02X\n", upper, (0x100 - (sum & 0xFF)) & 0xFF);
      text += line;
    }
    const size_t n = std::min<size_t>(16, bytes.size() - i);
    unsigned sum = static_cast<unsigned>(n + ((at >> 8) & 0xFF) + (at & 0xFF));
    std::snprintf(line, sizeof line, ":%02X%04X00", static_cast<unsigned>(n), at & 0xFFFF);
    text += line;
    for (size_t k = i; k < i + n; ++k) {
      sum += bytes[k];
      std::snprintf(line, sizeof line, "%02X", bytes[k]);
      text += line;
    }
    std::snprintf(line, sizeof line, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    text += line;
  }
  return text + ":00000001FF\n";
}

class CliArgumentsTest : public CliTest {
 protected:
  ChipsimProcess chip;
  std::vector<uint8_t> before = Pattern(kFlashSize, 0x5A);

  // The chip with the flash before (an older firmware everywhere); it writes down its erases
  // and its jumps.
  void StartChip(std::vector<std::string> args = {}) {
    Write("flash.bin", Text(before));
    args.insert(args.end(),
                {"--flash-file", (dir / "flash.bin").string(), "--erase-log",
                 (dir / "erased.txt").string(), "--go-log", (dir / "jumps.txt").string()});
    ASSERT_TRUE(chip.Start(MORVANE_CHIPSIM_PATH, args)) << chip.Error();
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
  // The flash expected after the bytes were programmed at offset over an erase of whole pages.
  std::vector<uint8_t> Programmed(uint32_t offset, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> flash = before;
    const uint32_t page = 0x800;
    const uint32_t first = offset / page * page;
    const uint32_t end = (offset + static_cast<uint32_t>(bytes.size()) + page - 1) / page * page;
    std::fill(flash.begin() + first, flash.begin() + end, 0xFF);
    std::copy(bytes.begin(), bytes.end(), flash.begin() + offset);
    return flash;
  }
  bool Exists(const std::string& name) { return std::filesystem::exists(dir / name); }
};

// --- erase FILE ------------------------------------------------------------------------------

class EraseFileModeTest : public CliArgumentsTest, public ::testing::WithParamInterface<int> {};

// Outside mode 4 erase takes the whole flash: a file given there would have cost the boot loader.
TEST_P(EraseFileModeTest, AFileOutsideModeFourIsRefusedBeforeTheChipIsAsked) {
  ASSERT_NO_FATAL_FAILURE(StartChip());
  Write("app.elf", "nicht gelesen");
  const std::string mode = std::to_string(GetParam());
  const auto r = Cli({"--mode", mode, "erase", "app.elf"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_THAT(r.out, IsEmpty());
  EXPECT_EQ(r.err,
            "erase app.elf: eine Datei gilt nur mit --mode 4 (nur die Pages oder Sektoren "
            "der Datei löschen); im Lösch-Modus " +
                mode + " löscht erase den ganzen Flash, ohne Datei aufrufen\n");
  EXPECT_TRUE(FinalFlash() == before) << "the flash changed";
  EXPECT_EQ(Read("erased.txt"), "");
  // Nothing went to the chip: not even the detection that every other run starts with.
  EXPECT_THAT(r.err, Not(HasSubstr("Chip ")));
}

INSTANTIATE_TEST_SUITE_P(Modes, EraseFileModeTest, ::testing::Values(0, 1, 2, 3));

TEST_F(CliArgumentsTest, EraseWithAFileInModeFourErasesItsPages) {
  ASSERT_NO_FATAL_FAILURE(StartChip());
  Write("app.hex", HexAt(0x08002800, Pattern(0x900, 1)));
  const auto r = Cli({"--mode", "4", "erase", "app.hex"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  chip.Stop();
  EXPECT_EQ(Read("erased.txt"), "5 6\n");
}

// --- one reading of every address -------------------------------------------------------------

class AddressSpellingTest : public CliArgumentsTest,
                            public ::testing::WithParamInterface<const char*> {};

TEST_P(AddressSpellingTest, EverySpellingPlacesTheSameBytes) {
  ASSERT_NO_FATAL_FAILURE(StartChip());
  const std::vector<uint8_t> app = Pattern(0x1000, 0xA7);
  Write("app.bin", Text(app));
  const auto r = Cli({"--mode", "4", "auto", "app.bin", "--address", GetParam()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(FinalFlash() == Programmed(0x2800, app)) << "not at 0x08002800";
  EXPECT_EQ(Read("erased.txt"), "5 6\n");
}

INSTANTIATE_TEST_SUITE_P(Spellings, AddressSpellingTest,
                         ::testing::Values("2800", "0x08002800", "$2800", "08002800", "0X2800"));

class UntilSpellingTest : public CliArgumentsTest,
                          public ::testing::WithParamInterface<const char*> {};

TEST_P(UntilSpellingTest, ReadsSixteenKibibytes) {
  ASSERT_NO_FATAL_FAILURE(StartChip());
  const auto r = Cli({"read", "out.bin", "--until", GetParam()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(WithoutTimes(r.out), "gelesen bis $00003FFF, fertig nach N ms.\n");
  EXPECT_EQ(Read("out.bin"), Text(before).substr(0, 0x4000));
}

INSTANTIATE_TEST_SUITE_P(Spellings, UntilSpellingTest,
                         ::testing::Values("08003FFF", "3FFF", "0x3fff", "$08003FFF"));

class GoSpellingTest : public CliArgumentsTest,
                       public ::testing::WithParamInterface<const char*> {};

TEST_P(GoSpellingTest, JumpsThere) {
  ASSERT_NO_FATAL_FAILURE(StartChip());
  const auto r = Cli({"go", GetParam()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Applikation mit Go ab $08002800 gestartet\n");
  chip.Stop();
  EXPECT_EQ(Read("jumps.txt"), "08002800\n");
}

INSTANTIATE_TEST_SUITE_P(Spellings, GoSpellingTest,
                         ::testing::Values("08002800", "2800", "0x08002800", "$2800"));

// --- addresses that cannot be meant --------------------------------------------------------------

struct WrongAddressCase {
  const char* name;
  std::vector<std::string> args;
  std::string message;
};

void PrintTo(const WrongAddressCase& c, std::ostream* os) {
  *os << c.name;
}

class WrongAddressTest : public CliArgumentsTest,
                         public ::testing::WithParamInterface<WrongAddressCase> {};

// With the chip to be detected the flash is known right after detection: the address is refused
// then, before a byte is read, erased, written or a jump made.
TEST_P(WrongAddressTest, RefusedAfterDetectionWithExitTwo) {
  const WrongAddressCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartChip());
  Write("app.bin", Text(Pattern(0x100, 3)));
  Write("app.hex", HexAt(0, Pattern(0x100, 3)));
  const auto r = Cli(c.args);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_THAT(r.out, IsEmpty());
  EXPECT_THAT(r.err, HasSubstr("Chip STM32F10x High-density (xE)"));
  EXPECT_THAT(r.err, EndsWith(c.message + "\n"));
  EXPECT_FALSE(Exists("out.bin"));
  EXPECT_FALSE(Exists("out.bin.teil"));
  EXPECT_TRUE(FinalFlash() == before) << "the flash changed";
  EXPECT_EQ(Read("erased.txt"), "");
  EXPECT_EQ(Read("jumps.txt"), "");
}

// With the chip given by --chip the flash is known at once: the same address is refused before
// the port is opened (the device here does not exist).
TEST_P(WrongAddressTest, RefusedBeforeThePortWhenTheChipIsGiven) {
  const WrongAddressCase& c = GetParam();
  Write("app.bin", Text(Pattern(0x100, 3)));
  Write("app.hex", HexAt(0, Pattern(0x100, 3)));
  std::vector<std::string> args{"--device", kNoPort, "--chip", kChip};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const auto r = Run(args);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_THAT(r.out, IsEmpty());
  EXPECT_EQ(r.err, c.message + "\n");
  EXPECT_FALSE(Exists("out.bin"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WrongAddressTest,
    ::testing::Values(
        WrongAddressCase{"UntilAtTheEndOfTheFlash",
                         {"read", "out.bin", "--until", "80000"},
                         "--until 80000" + kOutsideFlash},
        WrongAddressCase{"UntilBehindTheFlash",
                         {"read", "out.bin", "--until", "08080000"},
                         "--until 08080000" + kOutsideFlash},
        WrongAddressCase{"UntilInRam",
                         {"read", "out.bin", "--until", "0x20000000"},
                         "--until 0x20000000" + kOutsideFlash},
        WrongAddressCase{"AddressAtTheEndOfTheFlash",
                         {"--mode", "4", "auto", "app.bin", "--address", "80000"},
                         "--address 80000" + kOutsideFlash},
        WrongAddressCase{"GoToAThumbResetVector",
                         {"go", "08000001"},
                         "go 08000001: $08000001 ist kein Vielfaches von 4; Go nimmt den Anfang "
                         "der Vektortabelle, nicht den (ungeraden) Thumb-Reset-Vektor"},
        WrongAddressCase{"GoBetweenFlashAndRam",
                         {"go", "10000000"},
                         "go 10000000 liegt weder im Flash ($08000000 bis $0807FFFF; als Offset "
                         "0 bis 7FFFF) noch im RAM (ab $20000000)"},
        // Refused before the erase, not after the programming it would have ended.
        WrongAddressCase{"GoAfterAutoToAnOddOffset",
                         {"auto", "app.hex", "--go", "402"},
                         "--go 402: $08000402 ist kein Vielfaches von 4; Go nimmt den Anfang der "
                         "Vektortabelle, nicht den (ungeraden) Thumb-Reset-Vektor"},
        WrongAddressCase{"FromAfterUntil",
                         {"read", "out.bin", "--from", "1FFFF7F3", "--until", "1FFFF7E8"},
                         "--until 1FFFF7E8 ($1FFFF7E8) liegt vor --from 1FFFF7F3 ($1FFFF7F3)"},
        WrongAddressCase{"FromOutsideTheFlashWithoutEnd",
                         {"read", "out.bin", "--from", "1FFFF000"},
                         "--from 1FFFF000 liegt nicht im Flash: das Ende des Bereichs mit --until "
                         "angeben"},
        WrongAddressCase{"MoreThanTheReadBufferHolds",
                         {"read", "out.bin", "--from", "20000000", "--until", "20200000"},
                         "$20000000 bis $20200000 sind 2097153 Bytes; höchstens 2 MiB (200000) "
                         "auf einmal, der Rest mit einem weiteren read --from"}),
    [](const ::testing::TestParamInfo<WrongAddressCase>& info) {
      return std::string(info.param.name);
    });

// --- files checked against the flash -------------------------------------------------------------

struct ImageCase {
  const char* name;
  std::vector<std::string> args;
};

void PrintTo(const ImageCase& c, std::ostream* os) {
  *os << c.name;
}

class OffsetFileBeyondTheFlashTest : public CliArgumentsTest,
                                     public ::testing::WithParamInterface<ImageCase> {};

// An offset HEX is bounded by the chip's FLENG, not by what the image buffer holds: its byte at
// 0x90000 lies behind 512 KiB.
TEST_P(OffsetFileBeyondTheFlashTest, RefusedBeforeAnythingIsErased) {
  std::vector<uint8_t> bytes = Pattern(0x100, 9);
  std::string file = HexAt(0x1000, bytes);
  file.insert(file.rfind(":00000001FF"), ":020000040009F1\n:01000000AA55\n");  // 0x90000
  Write("off.hex", file);
  ASSERT_NO_FATAL_FAILURE(StartChip());
  const auto r = Cli(GetParam().args);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out, IsEmpty());
  EXPECT_THAT(r.err, EndsWith("off.hex: Offset 00090000 ($08090000) liegt ausserhalb des Flash "
                              "($08000000 bis $0807FFFF)\n"));
  EXPECT_TRUE(FinalFlash() == before) << "the flash changed";
  EXPECT_EQ(Read("erased.txt"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OffsetFileBeyondTheFlashTest,
    ::testing::Values(ImageCase{"AutoModeZero", {"--mode", "0", "auto", "off.hex"}},
                      ImageCase{"AutoModeFour", {"--mode", "4", "auto", "off.hex"}},
                      ImageCase{"EraseModeFour", {"--mode", "4", "erase", "off.hex"}},
                      ImageCase{"Program", {"program", "off.hex"}},
                      ImageCase{"ChipGiven", {"--chip", kChip, "--mode", "1", "auto", "off.hex"}}),
    [](const ::testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.name); });

TEST_F(CliArgumentsTest, AnOffsetFileIsRefusedBeforeThePortWhenTheChipIsGiven) {
  Write("off.hex", ":020000040009F1\n:01000000AA55\n:00000001FF\n");
  const auto r = Run({"--device", kNoPort, "--chip", kChip, "auto", "off.hex"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "off.hex: Offset 00090000 ($08090000) liegt ausserhalb des Flash ($08000000 bis "
            "$0807FFFF)\n");
}

struct EmptyImageCase {
  const char* name;
  const char* file;
  const char* content;
  std::vector<std::string> args;
};

void PrintTo(const EmptyImageCase& c, std::ostream* os) {
  *os << c.name;
}

class EmptyImageTest : public CliArgumentsTest,
                       public ::testing::WithParamInterface<EmptyImageCase> {};

// An image without a byte is refused before the port is opened, whether the chip is still to be
// detected or not: the device named here does not exist, and it is not what the run complains of.
TEST_P(EmptyImageTest, RefusedBeforeThePortIsOpened) {
  const EmptyImageCase& c = GetParam();
  Write(c.file, c.content);
  for (const bool chipGiven : {false, true}) {
    std::vector<std::string> args{"--device", kNoPort};
    if (chipGiven) args.insert(args.end(), {"--chip", kChip});
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(c.file);
    const auto r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << chipGiven;
    EXPECT_THAT(r.out, IsEmpty());
    EXPECT_EQ(r.err, std::string("keine Daten im Image ") + c.file + "\n") << chipGiven;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EmptyImageTest,
    ::testing::Values(
        EmptyImageCase{"HexWithItsEndRecordOnly", "leer.hex", ":00000001FF\n", {"auto"}},
        EmptyImageCase{"HexModeZero", "leer.hex", ":00000001FF\n", {"--mode", "0", "auto"}},
        EmptyImageCase{"EmptyBinary", "leer.bin", "", {"program"}},
        EmptyImageCase{
            "SRecordWithoutData", "leer.s19", "S00600004844521B\nS9030000FC\n", {"verify"}},
        EmptyImageCase{"EraseModeFour", "leer.hex", ":00000001FF\n", {"--mode", "4", "erase"}}),
    [](const ::testing::TestParamInfo<EmptyImageCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(CliArgumentsTest, AnEmptyImageErasesNothing) {
  ASSERT_NO_FATAL_FAILURE(StartChip());
  Write("leer.hex", ":00000001FF\n");
  for (const char* mode : {"0", "1", "2", "3", "4"}) {
    const auto r = Cli({"--mode", mode, "auto", "leer.hex"});
    EXPECT_EQ(r.exitCode, 1) << mode;
    EXPECT_EQ(r.err, "keine Daten im Image leer.hex\n") << mode;
  }
  EXPECT_TRUE(FinalFlash() == before) << "the flash changed";
  EXPECT_EQ(Read("erased.txt"), "");
}

// --- options on either side of the command ------------------------------------------------------

class OptionOrderTest : public CliArgumentsTest,
                        public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(OptionOrderTest, TheSameJobInEveryOrder) {
  ASSERT_NO_FATAL_FAILURE(StartChip());
  const std::vector<uint8_t> app = Pattern(0x900, 0x3C);
  Write("app.bin", Text(app));
  const auto r = Cli(GetParam());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("..ende, verifiziert bis $00003"));
  EXPECT_TRUE(FinalFlash() == Programmed(0x2800, app)) << "not at 0x08002800";
  EXPECT_EQ(Read("erased.txt"), "5 6\n");
}

INSTANTIATE_TEST_SUITE_P(
    Orders, OptionOrderTest,
    ::testing::Values(
        std::vector<std::string>{"--mode", "4", "--address", "0x08002800", "auto", "app.bin"},
        std::vector<std::string>{"--address", "2800", "--mode", "4", "auto", "app.bin"},
        std::vector<std::string>{"auto", "app.bin", "--mode", "4", "--address", "0x08002800"},
        std::vector<std::string>{"auto", "--mode", "4", "--address", "$2800", "app.bin"},
        std::vector<std::string>{"--address=0x08002800", "auto", "app.bin", "--mode=4"}));

struct GoOrderCase {
  const char* name;
  std::vector<std::string> args;
  std::string jumps;
};

void PrintTo(const GoOrderCase& c, std::ostream* os) {
  *os << c.name;
}

class GoOrderTest : public CliArgumentsTest, public ::testing::WithParamInterface<GoOrderCase> {};

// --go takes the next word only when it is an address; a file name after it stays the file.
TEST_P(GoOrderTest, TheFileStaysTheFile) {
  ASSERT_NO_FATAL_FAILURE(StartChip());
  Write("app.hex", HexAt(0x08000000, Pattern(0x800, 0x11)));
  const auto r = Cli(GetParam().args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Applikation mit Go ab $" + GetParam().jumps + " gestartet\n"));
  const std::vector<uint8_t> flash = FinalFlash();
  const std::vector<uint8_t> app = Pattern(0x800, 0x11);
  EXPECT_TRUE(std::equal(app.begin(), app.end(), flash.begin())) << "app.hex not programmed";
  EXPECT_EQ(Read("jumps.txt"), GetParam().jumps + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GoOrderTest,
    ::testing::Values(
        GoOrderCase{"GoBeforeTheFile", {"auto", "--go", "app.hex"}, "08000000"},
        GoOrderCase{"GoBeforeTheCommand", {"--go", "auto", "app.hex"}, "08000000"},
        GoOrderCase{
            "GoWithAnAddressBeforeTheFile", {"auto", "--go", "08000400", "app.hex"}, "08000400"},
        GoOrderCase{"GoWithAnOffsetAfterTheFile", {"auto", "app.hex", "--go", "400"}, "08000400"}),
    [](const ::testing::TestParamInfo<GoOrderCase>& info) { return std::string(info.param.name); });

// --- read to standard output and of any memory ---------------------------------------------------

TEST_F(CliArgumentsTest, ReadToStandardOutputGivesTheBytesOnly) {
  ASSERT_NO_FATAL_FAILURE(StartChip());
  const auto r = Cli({"read", "-", "--until", "FF"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.size(), 256u);
  EXPECT_EQ(r.out, Text(before).substr(0, 256));
  // The texts go to standard error, and no file is named "-".
  EXPECT_THAT(WithoutTimes(r.err), HasSubstr("gelesen bis $000000FF, fertig nach N ms.\n"));
  EXPECT_FALSE(Exists("-"));
}

// A read that fails gives nothing: a script that keeps the bytes never keeps half of them.
TEST_F(CliArgumentsTest, AFailedReadToStandardOutputGivesNothing) {
  // Block 0x200, after detection's read of the chip's registers, refused also when it is
  // read again twice.
  ASSERT_NO_FATAL_FAILURE(
      StartChip({"--fault", "nak:11:0:4", "--fault", "nak:11:0:5", "--fault", "nak:11:0:6"}));
  const auto r = Cli({"read", "-", "--until", "3FF"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out, IsEmpty());
  EXPECT_THAT(r.err, HasSubstr("Lesekommando nicht bestätigt bei $08000200\n"));
  EXPECT_THAT(r.err, HasSubstr("nichts auf die Standardausgabe geschrieben\n"));
  EXPECT_FALSE(Exists("-"));
  EXPECT_FALSE(Exists("-.teil"));
}

// The unique ID the chip model was given, as Read Memory returns it: byte 0 first.
TEST_F(CliArgumentsTest, ReadFromAnyMemoryPrintsTheUniqueId) {
  ASSERT_NO_FATAL_FAILURE(StartChip({"--uid", "0123456789ABCDEF10213243"}));
  const std::string expected = "\x01\x23\x45\x67\x89\xAB\xCD\xEF\x10\x21\x32\x43";
  const auto r = Cli({"read", "--from", "1FFFF7E8", "--until", "1FFFF7F3", "-"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, expected);
  EXPECT_THAT(WithoutTimes(r.err),
              HasSubstr("gelesen $1FFFF7E8 bis $1FFFF7F3, fertig nach N ms.\n"));
}

// With --from an offset still counts from FLASH, and a range inside the flash may start anywhere.
TEST_F(CliArgumentsTest, ReadFromInsideTheFlash) {
  ASSERT_NO_FATAL_FAILURE(StartChip());
  for (const char* from : {"0x08000123", "123"}) {
    const auto r = Cli({"read", "part.bin", "--from", from, "--until", "08000322"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(WithoutTimes(r.out), "gelesen $08000123 bis $08000322, fertig nach N ms.\n");
    EXPECT_EQ(Read("part.bin"), Text(before).substr(0x123, 0x200)) << from;
  }
  // Without --until to the end of the flash.
  const auto r = Cli({"read", "tail.bin", "--from", "7FF00"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Read("tail.bin"), Text(before).substr(0x7FF00));
}

}  // namespace
}  // namespace morvane::testing
