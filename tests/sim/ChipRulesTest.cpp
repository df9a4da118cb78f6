// The rules of real chips that the model can be switched to: write alignment, ECC granules, no
// write over unerased flash, refused erases, the flash-size and unique-ID registers, the
// bootloader's quirks, and a production line of boards.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/VirtualClock.h"
#include "sim/SimulatedChip.h"
#include "tests/sim/SimBench.h"

namespace morvane::sim {
namespace {

const Bytes kGetIdReply = {ACK, 0x01, 0x04, 0x14, ACK};

Bytes Pattern(size_t length, uint8_t seed) {
  Bytes b(length);
  for (size_t i = 0; i < length; ++i) b[i] = static_cast<uint8_t>(seed + i * 37);
  return b;
}

class RulesBench : public Bench {
 protected:
  using Bench::Bench;

  // Runs the chip on for `us` of virtual time with nothing sent.
  void RunFor(uint64_t us) {
    clock_.Advance(us);
    uint32_t n = 0;
    driver_->QueueLength(n);
  }
  Bytes Erase(uint8_t command, const Bytes& frame) {
    EXPECT_EQ(Exchange({command, uint8_t(~command)}), Bytes{ACK});
    return Exchange(frame, 1'000'000);
  }
  // The replies to a Read Memory after its command: to the address, then (once that is
  // acknowledged) to the length, all in one.
  Bytes ReadReplies(uint32_t address, int length) {
    EXPECT_EQ(Exchange({0x11, 0xEE}), Bytes{ACK});
    Bytes got = Exchange(Address(address));
    if (got == Bytes{ACK}) {
      const Bytes data = Exchange(LengthFrame(length), 60'000);
      got.insert(got.end(), data.begin(), data.end());
    }
    return got;
  }
  Bytes FlashAt(uint32_t offset, size_t length) {
    const auto& f = chip_.Flash();
    return Bytes(f.begin() + offset, f.begin() + offset + length);
  }
};

// ---- write alignment ----

struct AlignCase {
  const char* name;
  uint32_t alignment;
  uint32_t address;  // of the first write
  Bytes reply;
  Bytes laterReply;  // to an aligned flash write after it
};

void PrintTo(const AlignCase& c, std::ostream* os) {
  *os << c.name;
}

class WriteAlignmentTest : public RulesBench, public ::testing::WithParamInterface<AlignCase> {
 protected:
  static ChipConfig Config(const AlignCase& c) {
    ChipConfig config;
    config.writeAlignment = c.alignment;
    return config;
  }
  WriteAlignmentTest() : RulesBench(Config(GetParam())) {}
};

// An unaligned write into flash is refused, and the flash controller's error then refuses every
// later flash write until a reset clears it.
TEST_P(WriteAlignmentTest, UnalignedFlashWriteFailsUntilReset) {
  const AlignCase& c = GetParam();
  Sync();
  const Bytes data = Pattern(8, 0x21);
  EXPECT_EQ(WriteMem(c.address, data), c.reply);
  EXPECT_EQ(ReadMem(c.address, 8), c.reply == Bytes{ACK} ? data : Bytes(8, 0xFF));

  const Bytes later = Pattern(8, 0x52);
  EXPECT_EQ(WriteMem(0x08000100, later), c.laterReply);
  EXPECT_EQ(FlashAt(0x100, 8), c.laterReply == Bytes{ACK} ? later : Bytes(8, 0xFF));

  Sync();
  EXPECT_EQ(WriteMem(0x08000200, later), Bytes{ACK});
  EXPECT_EQ(FlashAt(0x200, 8), later);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, WriteAlignmentTest,
    ::testing::Values(AlignCase{"AnyAddressWithoutTheRule", 0, 0x08000003, {ACK}, {ACK}},
                      AlignCase{"Aligned", 8, 0x08000008, {ACK}, {ACK}},
                      AlignCase{"UnalignedThenAllFlashWritesFail", 8, 0x08000004, {NACK}, {NACK}},
                      AlignCase{"HalfAlignedOnSixteen", 16, 0x08000008, {NACK}, {NACK}},
                      AlignCase{"RamIsNotFlash", 8, 0x20000004, {ACK}, {ACK}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- ECC granules ----

struct GranuleCase {
  const char* name;
  uint32_t granule;
  uint32_t flashBase;
  uint32_t offset;  // from flashBase
  uint32_t length;
  Bytes reply;
};

void PrintTo(const GranuleCase& c, std::ostream* os) {
  *os << c.name;
}

class GranuleShapeTest : public RulesBench, public ::testing::WithParamInterface<GranuleCase> {
 protected:
  static ChipConfig Config(const GranuleCase& c) {
    ChipConfig config;
    config.eccGranule = c.granule;
    config.flashBase = c.flashBase;
    return config;
  }
  GranuleShapeTest() : RulesBench(Config(GetParam())) {}
};

TEST_P(GranuleShapeTest, WritesCoverWholeGranules) {
  const GranuleCase& c = GetParam();
  Sync();
  const Bytes data = Pattern(c.length, 0x10);
  EXPECT_EQ(WriteMem(c.flashBase + c.offset, data), c.reply);
  EXPECT_EQ(FlashAt(c.offset, c.length), c.reply == Bytes{ACK} ? data : Bytes(c.length, 0xFF));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, GranuleShapeTest,
    ::testing::Values(GranuleCase{"WholeGranule", 32, 0x08000000, 0, 32, {ACK}},
                      GranuleCase{"TwoGranules", 32, 0x08000000, 64, 64, {ACK}},
                      GranuleCase{"ShortOfAGranule", 32, 0x08000000, 0, 16, {NACK}},
                      GranuleCase{"StartInsideAGranule", 32, 0x08000000, 16, 32, {NACK}},
                      GranuleCase{"EndInsideAGranule", 32, 0x08000000, 32, 48, {NACK}},
                      GranuleCase{"EightByteGranules", 8, 0x08000000, 8, 24, {ACK}},
                      GranuleCase{"NoGranules", 0, 0x08000000, 16, 12, {ACK}},
                      // counted from the flash's start, not from address 0
                      GranuleCase{"FromTheFlashBase", 32, 0x08000010, 0, 32, {ACK}},
                      GranuleCase{"NotFromAddressZero", 32, 0x08000010, 16, 32, {NACK}}),
    [](const auto& info) { return std::string(info.param.name); });

struct SecondWriteCase {
  const char* name;
  uint32_t offset;
  uint32_t length;
  Bytes reply;
};

void PrintTo(const SecondWriteCase& c, std::ostream* os) {
  *os << c.name;
}

class GranuleOnceTest : public RulesBench, public ::testing::WithParamInterface<SecondWriteCase> {
 protected:
  static ChipConfig Config() {
    ChipConfig config;
    config.eccGranule = 32;
    return config;
  }
  GranuleOnceTest() : RulesBench(Config()) {}
};

// Granule 1 (0x20..0x3F) has been written, the granule at 0x100 holds a byte put in from outside;
// a second write into either is refused and leaves all bytes as they were, until an erase.
TEST_P(GranuleOnceTest, EachGranuleTakesOneWriteAfterItsErase) {
  const SecondWriteCase& c = GetParam();
  Sync();
  chip_.Flash()[0x105] = 0x7E;
  const Bytes first = Pattern(32, 0xF1);
  ASSERT_EQ(WriteMem(0x08000020, first), Bytes{ACK});

  const Bytes before = chip_.Flash();
  const Bytes second(c.length, 0x00);
  EXPECT_EQ(WriteMem(0x08000000 + c.offset, second), c.reply);
  Bytes expected = before;
  if (c.reply == Bytes{ACK}) std::fill_n(expected.begin() + c.offset, c.length, uint8_t{0x00});
  EXPECT_EQ(chip_.Flash(), expected);
  EXPECT_EQ(FlashAt(0x20, 32), first);  // no accepted write reaches the written granule

  // Erasing page 0 makes every granule in it writable again.
  ASSERT_EQ(Erase(0x44, ExtendedPages({0})), Bytes{ACK});
  EXPECT_EQ(WriteMem(0x08000000 + c.offset, second), Bytes{ACK});
  EXPECT_EQ(FlashAt(c.offset, c.length), second);
}

INSTANTIATE_TEST_SUITE_P(
    SecondWrites, GranuleOnceTest,
    ::testing::Values(SecondWriteCase{"SameGranule", 0x20, 32, {NACK}},
                      SecondWriteCase{"WrittenAndFreshTogether", 0x20, 64, {NACK}},
                      SecondWriteCase{"FreshAndWrittenTogether", 0x00, 64, {NACK}},
                      SecondWriteCase{"FreshNeighbourAfter", 0x40, 32, {ACK}},
                      SecondWriteCase{"FreshNeighbourBefore", 0x00, 32, {ACK}},
                      SecondWriteCase{"ProgrammedFromOutside", 0x100, 32, {NACK}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- no write over unerased flash ----

struct StrictCase {
  const char* name;
  bool strict;
  Bytes before;
  Bytes data;
  Bytes reply;
  Bytes after;
};

void PrintTo(const StrictCase& c, std::ostream* os) {
  *os << c.name;
}

class StrictFlashTest : public RulesBench, public ::testing::WithParamInterface<StrictCase> {
 protected:
  static ChipConfig Config(const StrictCase& c) {
    ChipConfig config;
    config.strictFlash = c.strict;
    return config;
  }
  StrictFlashTest() : RulesBench(Config(GetParam())) {}
};

TEST_P(StrictFlashTest, ProgrammingNeverSetsABit) {
  const StrictCase& c = GetParam();
  Sync();
  std::copy(c.before.begin(), c.before.end(), chip_.Flash().begin() + 0x10);
  EXPECT_EQ(WriteMem(0x08000010, c.data), c.reply);
  EXPECT_EQ(FlashAt(0x10, c.after.size()), c.after);
  EXPECT_EQ(chip_.Flash()[0x14], 0xFF);
}

INSTANTIATE_TEST_SUITE_P(
    Contents, StrictFlashTest,
    ::testing::Values(
        StrictCase{"OverErased",
                   true,
                   Bytes(4, 0xFF),
                   {0x12, 0x34, 0x56, 0x78},
                   {ACK},
                   {0x12, 0x34, 0x56, 0x78}},
        StrictCase{"ZerosOverZeros", true, Bytes(4, 0x00), Bytes(4, 0x00), {ACK}, Bytes(4, 0x00)},
        StrictCase{"OneBitUpOverZeros",
                   true,
                   Bytes(4, 0x00),
                   {0x00, 0x01, 0x00, 0x00},
                   {NACK},
                   Bytes(4, 0x00)},
        StrictCase{"OnlyClearingBits",
                   true,
                   {0xF0, 0xFF, 0x0F, 0xAA},
                   {0x30, 0x0F, 0x0F, 0x00},
                   {ACK},
                   {0x30, 0x0F, 0x0F, 0x00}},
        StrictCase{"OneOfManyBitsUp",
                   true,
                   {0xF0, 0xFF, 0x0F, 0xAA},
                   {0x30, 0x0F, 0x1F, 0x00},
                   {NACK},
                   {0xF0, 0xFF, 0x0F, 0xAA}},
        StrictCase{
            "AndWithoutTheRule", false, Bytes(4, 0x00), Bytes(4, 0xFF), {ACK}, Bytes(4, 0x00)},
        StrictCase{"AndMixesWithoutTheRule",
                   false,
                   {0xF0, 0x0F, 0xAA, 0x55},
                   {0x3C, 0xFF, 0xFF, 0x00},
                   {ACK},
                   {0x30, 0x0F, 0xAA, 0x00}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- refused erases ----

struct EraseCase {
  const char* name;
  uint8_t command;
  bool refuseMass;
  bool onePage;
  bool dualBank;
  Bytes frame;
  Bytes reply;
  uint32_t erasedFrom, erasedTo;  // the pages erased
};

void PrintTo(const EraseCase& c, std::ostream* os) {
  *os << c.name;
}

class EraseRuleTest : public RulesBench, public ::testing::WithParamInterface<EraseCase> {
 protected:
  static ChipConfig Config(const EraseCase& c) {
    ChipConfig config;
    config.eraseCommand = c.command;
    config.refuseMassErase = c.refuseMass;
    config.eraseOnePage = c.onePage;
    config.dualBank = c.dualBank;
    return config;
  }
  EraseRuleTest() : RulesBench(Config(GetParam())) {}
};

TEST_P(EraseRuleTest, RefusedErasesEraseNothing) {
  const EraseCase& c = GetParam();
  Sync();
  auto& f = chip_.Flash();
  std::fill(f.begin(), f.end(), uint8_t{0x00});
  EXPECT_EQ(Erase(c.command, c.frame), c.reply);
  const uint32_t pages = chip_.Config().flashSize / chip_.Config().pageSize;
  for (uint32_t p = 0; p < pages; ++p) {
    const bool erased = p >= c.erasedFrom && p < c.erasedTo;
    const auto page = f.begin() + p * chip_.Config().pageSize;
    EXPECT_EQ(std::count(page, page + chip_.Config().pageSize, erased ? 0xFF : 0x00),
              static_cast<long>(chip_.Config().pageSize))
        << "page " << p;
  }
  EXPECT_EQ(chip_.Erases().size(), c.reply == Bytes{ACK} ? 1u : 0u);
  // Still in step: the next command is answered.
  EXPECT_EQ(Exchange({0x02, 0xFD}), kGetIdReply);
}

INSTANTIATE_TEST_SUITE_P(
    Erases, EraseRuleTest,
    ::testing::Values(
        EraseCase{
            "ExtendedMassRefused", 0x44, true, false, false, ExtendedSpecial(0xFFFF), {NACK}, 0, 0},
        EraseCase{
            "FirstBankRefused", 0x44, true, false, true, ExtendedSpecial(0xFFFE), {NACK}, 0, 0},
        EraseCase{
            "SecondBankRefused", 0x44, true, false, true, ExtendedSpecial(0xFFFD), {NACK}, 0, 0},
        EraseCase{"GlobalEraseRefused", 0x43, true, false, false, {0xFF, 0x00}, {NACK}, 0, 0},
        EraseCase{
            "ExtendedPageUnderMassRule", 0x44, true, false, false, ExtendedPages({3}), {ACK}, 3, 4},
        EraseCase{"PageUnderMassRule", 0x43, true, false, false, LegacyPages({3}), {ACK}, 3, 4},
        EraseCase{"ExtendedMassWithoutRules",
                  0x44,
                  false,
                  false,
                  false,
                  ExtendedSpecial(0xFFFF),
                  {ACK},
                  0,
                  256},
        EraseCase{"FirstBankWithoutRules",
                  0x44,
                  false,
                  false,
                  true,
                  ExtendedSpecial(0xFFFE),
                  {ACK},
                  0,
                  128},
        EraseCase{"ExtendedTwoPagesRefused",
                  0x44,
                  false,
                  true,
                  false,
                  ExtendedPages({2, 5}),
                  {NACK},
                  0,
                  0},
        EraseCase{"ExtendedOnePage", 0x44, false, true, false, ExtendedPages({5}), {ACK}, 5, 6},
        EraseCase{"TwoPagesRefused", 0x43, false, true, false, LegacyPages({2, 5}), {NACK}, 0, 0},
        EraseCase{"OnePage", 0x43, false, true, false, LegacyPages({5}), {ACK}, 5, 6},
        // a mass erase names no unit
        EraseCase{"MassUnderOnePageRule",
                  0x44,
                  false,
                  true,
                  false,
                  ExtendedSpecial(0xFFFF),
                  {ACK},
                  0,
                  256},
        EraseCase{"ExtendedTwoPagesWithoutRules",
                  0x44,
                  false,
                  false,
                  false,
                  ExtendedPages({2, 3}),
                  {ACK},
                  2,
                  4}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- flash-size and unique-ID registers ----

using ConfigEdit = void (*)(ChipConfig&);

struct RegisterCase {
  const char* name;
  ConfigEdit edit;
  uint32_t address;
  int length;
  Bytes replies;  // to the address, then to the length with the data
};

void PrintTo(const RegisterCase& c, std::ostream* os) {
  *os << c.name;
}

const std::array<uint8_t, 12> kOtherUid = {0xA0, 0xA1, 0xA2, 0xA3, 0xB4, 0xB5,
                                           0xB6, 0xB7, 0xC8, 0xC9, 0xCA, 0xCB};

Bytes Acked(std::initializer_list<uint8_t> data) {
  Bytes b = {ACK, ACK};
  b.insert(b.end(), data.begin(), data.end());
  return b;
}
Bytes AckedRange(const std::array<uint8_t, 12>& uid, size_t from, size_t to) {
  Bytes b = {ACK, ACK};
  b.insert(b.end(), uid.begin() + static_cast<std::ptrdiff_t>(from),
           uid.begin() + static_cast<std::ptrdiff_t>(to));
  return b;
}

class RegisterTest : public RulesBench, public ::testing::WithParamInterface<RegisterCase> {
 protected:
  static ChipConfig Config(const RegisterCase& c) {
    ChipConfig config;
    c.edit(config);
    return config;
  }
  RegisterTest() : RulesBench(Config(GetParam())) {}
};

TEST_P(RegisterTest, ReadMemoryReadsTheRegisters) {
  const RegisterCase& c = GetParam();
  Sync();
  EXPECT_EQ(ReadReplies(c.address, c.length), c.replies);
  EXPECT_EQ(Exchange({0x02, 0xFD}), kGetIdReply);
}

INSTANTIATE_TEST_SUITE_P(
    Registers, RegisterTest,
    ::testing::Values(
        // 512 KiB of flash: 0x0200, low byte first
        RegisterCase{"FlashSizeFromTheFlash", [](ChipConfig&) {}, 0x1FFFF7E0, 2,
                     Acked({0x00, 0x02})},
        RegisterCase{"FlashSizeGiven", [](ChipConfig& c) { c.flashSizeKiB = 64; }, 0x1FFFF7E0, 2,
                     Acked({0x40, 0x00})},
        RegisterCase{"FlashSizeHighByteAlone", [](ChipConfig& c) { c.flashSizeKiB = 0x1234; },
                     0x1FFFF7E1, 1, Acked({0x12})},
        RegisterCase{"FlashSizeOutsideTheMemories",
                     [](ChipConfig& c) {
                       c.flashSizeAddress = 0x1FFF7A22;
                       c.flashSizeKiB = 1024;
                     },
                     0x1FFF7A22, 2, Acked({0x00, 0x04})},
        RegisterCase{"PastTheRegisterIntoNothing",
                     [](ChipConfig& c) { c.flashSizeAddress = 0x1FFF7A22; },
                     0x1FFF7A22,
                     4,
                     {ACK, NACK}},
        RegisterCase{"UidAsConfigured", [](ChipConfig&) {}, 0x1FFFF7E8, 12,
                     AckedRange(ChipConfig{}.uid, 0, 12)},
        RegisterCase{"UidElsewhere",
                     [](ChipConfig& c) {
                       c.uidAddress = 0x1FFF7A10;
                       c.uid = kOtherUid;
                     },
                     0x1FFF7A10, 12, AckedRange(kOtherUid, 0, 12)},
        RegisterCase{"UidMiddleWord",
                     [](ChipConfig& c) {
                       c.uidAddress = 0x1FFF7A10;
                       c.uid = kOtherUid;
                     },
                     0x1FFF7A14, 4, AckedRange(kOtherUid, 4, 8)},
        RegisterCase{"UidRunningOffItsEnd",
                     [](ChipConfig& c) { c.uidAddress = 0x1FFF7A10; },
                     0x1FFF7A18,
                     8,
                     {ACK, NACK}},
        RegisterCase{"NoFlashSizeInSystemMemory",
                     [](ChipConfig& c) { c.flashSizeReadable = false; },
                     0x1FFFF7E0,
                     2,
                     {NACK}},
        RegisterCase{"NoFlashSizeOutsideTheMemories",
                     [](ChipConfig& c) {
                       c.flashSizeAddress = 0x1FFF7A22;
                       c.flashSizeReadable = false;
                     },
                     0x1FFF7A22,
                     2,
                     {NACK}},
        RegisterCase{"BlockTouchingNoFlashSize",
                     [](ChipConfig& c) { c.flashSizeReadable = false; },
                     0x1FFFF7D0,
                     17,
                     {ACK, NACK}},
        RegisterCase{"UidWithNoFlashSize", [](ChipConfig& c) { c.flashSizeReadable = false; },
                     0x1FFFF7E8, 12, AckedRange(ChipConfig{}.uid, 0, 12)}),
    [](const auto& info) { return std::string(info.param.name); });

// Over system memory the registers replace just their own bytes: a block across both reads what a
// chip with the registers elsewhere reads, but for them.
TEST_F(RulesBench, RegistersOverlaySystemMemory) {
  ChipConfig moved;
  moved.flashSizeAddress = 0x1FFF7A22;
  moved.uidAddress = 0x1FFF7A10;
  SimulatedChip other(moved);
  std::unique_ptr<SerialDriver> otherDriver = other.MakeDriver();
  ASSERT_TRUE(otherDriver->Open("COM2"));

  Sync();
  const Bytes overlaid = ReadMem(0x1FFFF7D8, 32);
  driver_.swap(otherDriver);
  SetLine(115200, 2);
  Sync();
  const Bytes plain = ReadMem(0x1FFFF7D8, 32);
  driver_.swap(otherDriver);

  ASSERT_EQ(overlaid.size(), 32u);
  ASSERT_EQ(plain.size(), 32u);
  const auto uid = ChipConfig{}.uid;
  for (size_t i = 0; i < 32; ++i) {
    const uint32_t address = 0x1FFFF7D8 + static_cast<uint32_t>(i);
    if (address == 0x1FFFF7E0)
      EXPECT_EQ(overlaid[i], 0x00) << i;
    else if (address == 0x1FFFF7E1)
      EXPECT_EQ(overlaid[i], 0x02) << i;
    else if (address >= 0x1FFFF7E8 && address < 0x1FFFF7F4)
      EXPECT_EQ(overlaid[i], uid[address - 0x1FFFF7E8]) << i;
    else
      EXPECT_EQ(overlaid[i], plain[i]) << i;
  }
}

// ---- two NACKs while protected ----

struct ProtectedCase {
  const char* name;
  bool doubleNack;
  bool readProtected;
  Bytes command;
  Bytes reply;
};

void PrintTo(const ProtectedCase& c, std::ostream* os) {
  *os << c.name;
}

class ProtectedRefusalTest : public RulesBench,
                             public ::testing::WithParamInterface<ProtectedCase> {
 protected:
  static ChipConfig Config(const ProtectedCase& c) {
    ChipConfig config;
    config.rdpDoubleNack = c.doubleNack;
    config.readProtected = c.readProtected;
    return config;
  }
  ProtectedRefusalTest() : RulesBench(Config(GetParam())) {}
};

TEST_P(ProtectedRefusalTest, RefusalsUnderReadProtection) {
  const ProtectedCase& c = GetParam();
  Sync();
  EXPECT_EQ(Exchange(c.command), c.reply);
  // An address in no memory ends an accepted command.
  if (c.reply == Bytes{ACK}) {
    EXPECT_EQ(Exchange(Address(0x40000000)), Bytes{NACK});
  }
  EXPECT_EQ(Exchange({0x02, 0xFD}), kGetIdReply);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ProtectedRefusalTest,
    ::testing::Values(ProtectedCase{"ReadRefusedTwice", true, true, {0x11, 0xEE}, {NACK, NACK}},
                      ProtectedCase{"WriteRefusedTwice", true, true, {0x31, 0xCE}, {NACK, NACK}},
                      ProtectedCase{"EraseRefusedTwice", true, true, {0x44, 0xBB}, {NACK, NACK}},
                      ProtectedCase{"GoRefusedTwice", true, true, {0x21, 0xDE}, {NACK, NACK}},
                      ProtectedCase{"ReadRefusedOnce", false, true, {0x11, 0xEE}, {NACK}},
                      ProtectedCase{"ReadAllowedUnprotected", true, false, {0x11, 0xEE}, {ACK}},
                      ProtectedCase{"GetIdAllowedProtected", true, true, {0x02, 0xFD}, kGetIdReply},
                      // not refused for the protection
                      ProtectedCase{"BadComplementOnce", true, true, {0x11, 0xEF}, {NACK}},
                      ProtectedCase{"UnknownCommandOnce", true, true, {0x55, 0xAA}, {NACK}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- two ACKs on the first synchronisation ----

struct SyncCase {
  const char* name;
  bool doubleAck;
  bool unwired;  // starts in its bootloader and restarts after Write Unprotect
  Bytes firstSync;
};

void PrintTo(const SyncCase& c, std::ostream* os) {
  *os << c.name;
}

class FirstSyncTest : public RulesBench, public ::testing::WithParamInterface<SyncCase> {
 protected:
  static ChipConfig Config(const SyncCase& c) {
    ChipConfig config;
    config.doubleSyncAck = c.doubleAck;
    if (c.unwired) {
      config.resetLineCode = 0;
      config.bootLineCode = 0;
      config.boot0Strap = true;
      config.startInBootloader = true;
    }
    return config;
  }
  FirstSyncTest() : RulesBench(Config(GetParam())) {}

  void Restart() {
    if (GetParam().unwired) {
      EXPECT_EQ(Exchange({0x73, 0x8C}, 100'000), (Bytes{ACK, ACK}));
    } else {
      ResetInto(true);
    }
    Collect(10'000);
  }
};

TEST_P(FirstSyncTest, FirstSyncAfterEachReset) {
  const SyncCase& c = GetParam();
  if (!c.unwired) {
    ResetInto(true);
    Collect(10'000);
  }
  EXPECT_EQ(Exchange({0x7F}), c.firstSync);
  EXPECT_TRUE(chip_.Synchronised());
  EXPECT_EQ(Exchange({0x02, 0xFD}), kGetIdReply);
  Restart();
  EXPECT_EQ(Exchange({0x7F}), c.firstSync);
  EXPECT_EQ(Exchange({0x02, 0xFD}), kGetIdReply);
}

INSTANTIATE_TEST_SUITE_P(
    Bootloaders, FirstSyncTest,
    ::testing::Values(SyncCase{"OneAckAfterLineReset", false, false, {ACK}},
                      SyncCase{"TwoAcksAfterLineReset", true, false, {ACK, ACK}},
                      SyncCase{"OneAckAfterRestart", false, true, {ACK}},
                      SyncCase{"TwoAcksAtPowerUpAndAfterRestart", true, true, {ACK, ACK}}),
    [](const auto& info) { return std::string(info.param.name); });

// A refused first synchronisation still counts as the first: the next one draws one ACK.
TEST(FirstSync, TheQuirkBelongsToTheFirstSyncByteOnly) {
  VirtualClock clock{10};
  ScopedClock scoped{clock};
  ChipConfig config;
  config.doubleSyncAck = true;
  config.resetLineCode = 0;
  config.bootLineCode = 0;
  config.boot0Strap = true;
  config.startInBootloader = true;
  SimulatedChip chip(config);
  chip.InjectFault({FaultKind::Nack, 0x7F, 0, 1});
  auto driver = chip.MakeDriver();
  ASSERT_TRUE(driver->Open("COM1"));
  DeviceState s;
  ASSERT_TRUE(driver->GetState(s));
  s.BaudRate = 115200;
  s.Parity = 2;
  ASSERT_TRUE(driver->SetState(s));
  const auto exchange = [&](uint8_t b) {
    uint32_t written = 0;
    driver->Write(&b, 1, written);
    clock.Advance(20'000);
    uint32_t n = 0;
    driver->QueueLength(n);
    Bytes got(n);
    uint32_t read = 0;
    driver->Read(got.data(), n, read);
    got.resize(read);
    return got;
  };
  EXPECT_EQ(exchange(0x7F), Bytes{NACK});
  EXPECT_EQ(exchange(0x7F), Bytes{ACK});
}

// ---- a production line ----

class LineTest : public RulesBench {
 protected:
  static constexpr uint64_t kGapUs = 500'000;
  static ChipConfig Config() {
    ChipConfig config;
    config.boards = 3;
    config.boardGapMs = 500;
    config.massEraseMs = 800;  // longer than the gap
    return config;
  }
  LineTest() : RulesBench(Config()) {}

  Bytes Uid() { return ReadMem(0x1FFFF7E8, 12); }
};

TEST_F(LineTest, BoardsAreTakenAwayAndPutInInVirtualTime) {
  const auto uid = ChipConfig{}.uid;
  EXPECT_EQ(chip_.BoardsSeen(), 1u);
  EXPECT_TRUE(chip_.BoardPresent());
  Sync();
  // Synchronisation bytes alone, however long, do not count as work on a board.
  for (int i = 0; i < 20; ++i) {
    Send({0x7F});
    Collect(100'000);
  }
  RunFor(kGapUs + 100'000);
  EXPECT_TRUE(chip_.BoardPresent());

  ASSERT_EQ(WriteMem(0x08000000, {1, 2, 3, 4}), Bytes{ACK});
  EXPECT_EQ(Uid(), Bytes(uid.begin(), uid.end()));
  // The erase outlasts the gap; the board stays until it has answered.
  EXPECT_EQ(Exchange({0x44, 0xBB}), Bytes{ACK});
  EXPECT_EQ(Exchange(ExtendedSpecial(0xFFFF), 900'000), Bytes{ACK});
  ASSERT_EQ(WriteMem(0x08000100, {5, 6, 7, 8}), Bytes{ACK});  // answered within the last 20 ms
  RunFor(kGapUs - 30'000);
  EXPECT_TRUE(chip_.BoardPresent());
  RunFor(40'000);
  EXPECT_FALSE(chip_.BoardPresent());
  EXPECT_FALSE(chip_.InBootloader());
  EXPECT_TRUE(Exchange({0x7F}).empty());
  EXPECT_TRUE(Exchange({0x02, 0xFD}).empty());
  EXPECT_EQ(chip_.BoardsSeen(), 1u);

  // The second board, a gap later: in its bootloader, erased, the next unique ID.
  RunFor(kGapUs);
  EXPECT_TRUE(chip_.BoardPresent());
  EXPECT_EQ(chip_.BoardsSeen(), 2u);
  EXPECT_TRUE(chip_.InBootloader());
  EXPECT_FALSE(chip_.Synchronised());
  EXPECT_EQ(Exchange({0x7F}), Bytes{ACK});
  EXPECT_EQ(ReadMem(0x08000100, 4), Bytes(4, 0xFF));
  EXPECT_EQ(std::count(chip_.Flash().begin(), chip_.Flash().end(), 0xFF),
            static_cast<long>(chip_.Flash().size()));
  Bytes next(uid.begin(), uid.end());
  next[8] = static_cast<uint8_t>(next[8] + 1);
  EXPECT_EQ(Uid(), next);

  // Protected on the line; the third board comes unprotected.
  EXPECT_EQ(Exchange({0x82, 0x7D}, 100'000), (Bytes{ACK, ACK}));
  Collect(10'000);
  EXPECT_EQ(Exchange({0x7F}), Bytes{ACK});
  EXPECT_TRUE(chip_.ReadProtected());
  EXPECT_EQ(Exchange({0x11, 0xEE}), Bytes{NACK});
  RunFor(2 * kGapUs + 10'000);
  EXPECT_EQ(chip_.BoardsSeen(), 3u);
  EXPECT_FALSE(chip_.ReadProtected());
  EXPECT_EQ(Exchange({0x7F}), Bytes{ACK});
  EXPECT_EQ(ReadMem(0x08000000, 4), Bytes(4, 0xFF));

  // A host polling for the next board with 0x7F does not keep this one in place; after the last
  // board no other comes.
  for (int i = 0; i < 6; ++i) {
    Send({0x7F});
    Collect(100'000);
  }
  EXPECT_FALSE(chip_.BoardPresent());
  RunFor(10 * kGapUs);
  EXPECT_FALSE(chip_.BoardPresent());
  EXPECT_EQ(chip_.BoardsSeen(), 3u);
  EXPECT_TRUE(Exchange({0x7F}).empty());
}

TEST_F(RulesBench, WithoutAGapTheBoardStays) {
  Sync();
  EXPECT_EQ(Exchange({0x02, 0xFD}), kGetIdReply);
  RunFor(60'000'000);
  EXPECT_TRUE(chip_.BoardPresent());
  EXPECT_EQ(chip_.BoardsSeen(), 1u);
  EXPECT_EQ(Exchange({0x02, 0xFD}), kGetIdReply);
}

struct BoardUidCase {
  const char* name;
  std::array<uint8_t, 4> word;  // bytes 8..11 of the configured ID
  uint32_t board;
  std::array<uint8_t, 4> expected;
};

void PrintTo(const BoardUidCase& c, std::ostream* os) {
  *os << c.name;
}

class BoardUidTest : public RulesBench, public ::testing::WithParamInterface<BoardUidCase> {
 protected:
  static ChipConfig Config(const BoardUidCase& c) {
    ChipConfig config;
    config.boards = 4;
    config.boardGapMs = 100;
    std::copy(c.word.begin(), c.word.end(), config.uid.begin() + 8);
    return config;
  }
  BoardUidTest() : RulesBench(Config(GetParam())) {}
};

TEST_P(BoardUidTest, EachBoardCountsItsIdOn) {
  const BoardUidCase& c = GetParam();
  Sync();
  for (uint32_t b = 1; b < c.board; ++b) {
    EXPECT_EQ(Exchange({0x02, 0xFD}), kGetIdReply);
    RunFor(210'000);
    ASSERT_EQ(chip_.BoardsSeen(), b + 1);
    EXPECT_EQ(Exchange({0x7F}), Bytes{ACK});
  }
  const Bytes got = ReadMem(0x1FFFF7E8, 12);
  Bytes expected(chip_.Config().uid.begin(), chip_.Config().uid.begin() + 8);
  expected.insert(expected.end(), c.expected.begin(), c.expected.end());
  EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Ids, BoardUidTest,
    ::testing::Values(
        BoardUidCase{"FirstAsConfigured", {0xFF, 0xFF, 0xFF, 0xFF}, 1, {0xFF, 0xFF, 0xFF, 0xFF}},
        BoardUidCase{"SecondPlusOne", {0x10, 0x00, 0x00, 0x00}, 2, {0x11, 0x00, 0x00, 0x00}},
        BoardUidCase{"FourthPlusThree", {0x10, 0x00, 0x00, 0x00}, 4, {0x13, 0x00, 0x00, 0x00}},
        BoardUidCase{"CarryIntoTheNextByte", {0xFF, 0x00, 0x00, 0x00}, 2, {0x00, 0x01, 0x00, 0x00}},
        BoardUidCase{"LittleEndianWord", {0xFE, 0xFF, 0x12, 0x00}, 3, {0x00, 0x00, 0x13, 0x00}},
        BoardUidCase{
            "WrapsAtThirtyTwoBits", {0xFF, 0xFF, 0xFF, 0xFF}, 2, {0x00, 0x00, 0x00, 0x00}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvane::sim
