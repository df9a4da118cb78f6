// The one reading of every address option: the parser, and where the value lands for a flash.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "cli/Addresses.h"

namespace morvane::cli {
namespace {

struct ParseCase {
  std::string text;
  std::optional<uint32_t> value;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class ParseAddressTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseAddressTest, ReadsHexadecimalOnly) {
  EXPECT_EQ(ParseAddress(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Texts, ParseAddressTest,
                         ::testing::Values(
                             // Digits are hexadecimal with or without a prefix: "2800" is not two
                             // thousand eight hundred.
                             ParseCase{"2800", 0x2800}, ParseCase{"0x08002800", 0x08002800},
                             ParseCase{"0X8002800", 0x08002800}, ParseCase{"$4000", 0x4000},
                             ParseCase{"08003FFF", 0x08003FFF}, ParseCase{"deadBEEF", 0xDEADBEEF},
                             ParseCase{"ffffffff", 0xFFFFFFFF}, ParseCase{"0", 0},
                             ParseCase{"00000000", 0}, ParseCase{"$00000010", 0x10},
                             // Anything else is refused, not cut short or skipped over.
                             ParseCase{"", std::nullopt}, ParseCase{"0x", std::nullopt},
                             ParseCase{"$", std::nullopt}, ParseCase{"12G4", std::nullopt},
                             ParseCase{"123456789", std::nullopt},
                             ParseCase{"000000000", std::nullopt},
                             ParseCase{"0x123456789", std::nullopt}, ParseCase{"-4", std::nullopt},
                             ParseCase{"+4", std::nullopt}, ParseCase{" 4", std::nullopt},
                             ParseCase{"4 ", std::nullopt}, ParseCase{"0x$4", std::nullopt},
                             ParseCase{"$0x4", std::nullopt}, ParseCase{"4h", std::nullopt},
                             ParseCase{"bis 3FF", std::nullopt}, ParseCase{"08 00", std::nullopt},
                             ParseCase{"x10", std::nullopt}));

constexpr FlashSpan kFlash{0x08000000, 0x80000};  // 512 KiB at 0x08000000

const std::string kOutside =
    " liegt nicht im Flash ($08000000 bis $0807FFFF; als Offset 0 bis 7FFFF)";

struct PlaceCase {
  const char* name;
  std::string text;
  FlashSpan flash;
  std::optional<uint32_t> address;
  std::string fault;
};

void PrintTo(const PlaceCase& c, std::ostream* os) {
  *os << c.name;
}

class AddressInFlashTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(AddressInFlashTest, OffsetsBelowFlashAddressesFromIt) {
  const PlaceCase& c = GetParam();
  const FlashAddress at = AddressInFlash("--until", c.text, c.flash);
  EXPECT_EQ(at.address, c.address);
  EXPECT_EQ(at.fault, c.fault);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddressInFlashTest,
    ::testing::Values(
        PlaceCase{"Offset", "2800", kFlash, 0x08002800, ""},
        PlaceCase{"SameByteAsAnAddress", "0x08002800", kFlash, 0x08002800, ""},
        PlaceCase{"FirstByte", "0", kFlash, 0x08000000, ""},
        PlaceCase{"FlashStartItself", "08000000", kFlash, 0x08000000, ""},
        PlaceCase{"LastOffset", "7FFFF", kFlash, 0x0807FFFF, ""},
        PlaceCase{"LastAddress", "0807ffff", kFlash, 0x0807FFFF, ""},
        PlaceCase{"OffsetAtTheEnd", "80000", kFlash, std::nullopt, "--until 80000" + kOutside},
        PlaceCase{"AddressAtTheEnd", "08080000", kFlash, std::nullopt,
                  "--until 08080000" + kOutside},
        // Below FLASH every value is an offset, also one that looks like an address.
        PlaceCase{"LargeOffset", "07FFFFFF", kFlash, std::nullopt, "--until 07FFFFFF" + kOutside},
        PlaceCase{"AboveTheFlash", "$20000000", kFlash, std::nullopt,
                  "--until $20000000" + kOutside},
        PlaceCase{"NoAddress", "12G4", kFlash, std::nullopt,
                  "--until: \"12G4\" ist keine Adresse (hexadezimal, mit oder ohne 0x oder $, "
                  "höchstens 8 Stellen)"},
        // A flash at 0 has no offsets below it: every value is its own address.
        PlaceCase{"FlashAtZero", "100", FlashSpan{0, 0x10000}, 0x100, ""}),
    [](const auto& info) { return std::string(info.param.name); });

class GoTargetTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(GoTargetTest, FlashOrRamAndAWholeWord) {
  const PlaceCase& c = GetParam();
  const FlashAddress at = GoTargetAddress("go", c.text, c.flash, 0x20000000);
  EXPECT_EQ(at.address, c.address);
  EXPECT_EQ(at.fault, c.fault);
}

const std::string kNotAWord =
    " ist kein Vielfaches von 4; Go nimmt den Anfang der Vektortabelle, nicht den (ungeraden) "
    "Thumb-Reset-Vektor";

INSTANTIATE_TEST_SUITE_P(
    Cases, GoTargetTest,
    ::testing::Values(
        PlaceCase{"FlashAddress", "08002800", kFlash, 0x08002800, ""},
        PlaceCase{"Offset", "2800", kFlash, 0x08002800, ""},
        PlaceCase{"Ram", "20000000", kFlash, 0x20000000, ""},
        PlaceCase{"RamFurtherUp", "0x20004000", kFlash, 0x20004000, ""},
        PlaceCase{"ThumbResetVector", "08000001", kFlash, std::nullopt,
                  "go 08000001: $08000001" + kNotAWord},
        PlaceCase{"OddOffset", "2", kFlash, std::nullopt, "go 2: $08000002" + kNotAWord},
        PlaceCase{"BetweenFlashAndRam", "10000000", kFlash, std::nullopt,
                  "go 10000000 liegt weder im Flash ($08000000 bis $0807FFFF; als Offset 0 bis "
                  "7FFFF) noch im RAM (ab $20000000)"},
        PlaceCase{"BehindTheFlash", "08080000", kFlash, std::nullopt,
                  "go 08080000 liegt weder im Flash ($08000000 bis $0807FFFF; als Offset 0 bis "
                  "7FFFF) noch im RAM (ab $20000000)"},
        PlaceCase{"OffsetPastTheTop", "20000000", FlashSpan{0xF0000000, 0x10000}, std::nullopt,
                  "go 20000000 liegt als Offset ab $F0000000 hinter dem Adressraum"},
        PlaceCase{"NoAddress", "0x", kFlash, std::nullopt,
                  "go: \"0x\" ist keine Adresse (hexadezimal, mit oder ohne 0x oder $, höchstens "
                  "8 Stellen)"}),
    [](const auto& info) { return std::string(info.param.name); });

class ChipAddressTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(ChipAddressTest, AnyMemoryOffsetsStillFromFlash) {
  const PlaceCase& c = GetParam();
  const FlashAddress at = ChipAddress("--from", c.text, c.flash);
  EXPECT_EQ(at.address, c.address);
  EXPECT_EQ(at.fault, c.fault);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChipAddressTest,
    ::testing::Values(PlaceCase{"UniqueId", "1FFFF7E8", kFlash, 0x1FFFF7E8, ""},
                      PlaceCase{"OptionBytes", "$1FFFF800", kFlash, 0x1FFFF800, ""},
                      PlaceCase{"Offset", "100", kFlash, 0x08000100, ""},
                      PlaceCase{"PastTheFlash", "08080000", kFlash, 0x08080000, ""},
                      PlaceCase{"OffsetPastTheTop", "20000000", FlashSpan{0xF0000000, 0x10000},
                                std::nullopt,
                                "--from 20000000 liegt als Offset ab $F0000000 hinter dem "
                                "Adressraum"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvane::cli
