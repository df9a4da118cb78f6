// The registers of the device electronic signature that detection reads: the flash size and the
// unique ID, each with one Read Memory at the address the chip facts give for the product ID, or
// both with one where they lie close together.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "OperationsFixture.h"
#include "bootloader/Bootloader.h"
#include "operations/ChipDetection.h"

namespace morvane {
namespace {

constexpr std::array<uint8_t, 12> kUid = {0x30, 0x00, 0x3F, 0x00, 0x12, 0x51,
                                          0x34, 0x36, 0x38, 0x39, 0x47, 0xAB};

struct RegisterCase {
  const char* name;
  uint16_t productId;    // the chip's, and the one the facts are looked up for
  uint32_t sizeAddress;  // where the model keeps the flash-size register
  uint32_t flashSize;    // bytes
  uint16_t sizeKiB;      // the register's value; 0: flashSize / 1024
  bool sizeReadable;
  uint32_t uidAddress;
  bool readProtected;
  std::optional<uint32_t> expectedKiB;
  std::optional<std::string> expectedUid;
  size_t reads;           // Read Memory commands sent, one register at a time
  size_t signatureReads;  // the same, both registers at once
};

void PrintTo(const RegisterCase& c, std::ostream* os) {
  *os << c.name;
}

class ChipRegistersTest : public OperationsTest,
                          public ::testing::WithParamInterface<RegisterCase> {
 protected:
  // A synchronised chip of the case's line, with its registers where the case puts them.
  void ConnectToTheCase() {
    const RegisterCase& c = GetParam();
    sim::ChipConfig config;
    config.productId = c.productId;
    config.flashSize = c.flashSize;
    config.flashSizeAddress = c.sizeAddress;
    config.flashSizeKiB = c.sizeKiB;
    config.flashSizeReadable = c.sizeReadable;
    config.uidAddress = c.uidAddress;
    config.uid = kUid;
    config.readProtected = c.readProtected;
    Connect(config);
    ASSERT_TRUE(SyncBootloader(*port));
  }
};

TEST_P(ChipRegistersTest, OneReadEachWhereTheLineHasTheRegister) {
  const RegisterCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(ConnectToTheCase());
  // Whatever a read-out left in the read-back buffer stays there.
  for (size_t i = 0; i < 64; ++i) ReadBackImage[i] = static_cast<uint8_t>(i * 3);
  ReadBase = 0x08000000;

  EXPECT_EQ(ReadFlashSizeKiB(*port, c.productId), c.expectedKiB);
  EXPECT_EQ(ReadUniqueId(*port, c.productId), c.expectedUid);

  EXPECT_EQ(CountSent({0x11, 0xEE}), c.reads);
  EXPECT_EQ(ReadBase, 0x08000000u);
  for (size_t i = 0; i < 64; ++i) ASSERT_EQ(ReadBackImage[i], static_cast<uint8_t>(i * 3)) << i;
  // The link is still usable: the next command is answered as ever.
  EXPECT_EQ(IdAnswerFault(CmdGetId(*port)), "");
}

// Read together, the registers give what they give one by one. A refused whole falls back to
// one read each, so that a size the bootloader will not read still leaves the unique ID.
TEST_P(ChipRegistersTest, TheSignatureGivesTheSameWithFewerReads) {
  const RegisterCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(ConnectToTheCase());
  const TChipSignature signature = ReadChipSignature(*port, c.productId);
  EXPECT_EQ(signature.flashKiB, c.expectedKiB);
  EXPECT_EQ(signature.uid, c.expectedUid);
  EXPECT_EQ(CountSent({0x11, 0xEE}), c.signatureReads);
  EXPECT_EQ(IdAnswerFault(CmdGetId(*port)), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChipRegistersTest,
    ::testing::Values(
        // RM0008: F_SIZE at 0x1FFFF7E0, U_ID at 0x1FFFF7E8.
        RegisterCase{"F103xE", 0x414, 0x1FFFF7E0, 0x80000, 0, true, 0x1FFFF7E8, false, 512,
                     "30003F0012513436383947AB", 2, 1},
        RegisterCase{"F103xCInTheSameDie", 0x414, 0x1FFFF7E0, 0x40000, 256, true, 0x1FFFF7E8, false,
                     256, "30003F0012513436383947AB", 2, 1},
        // RM0394: FLASH_SIZE at 0x1FFF75E0, UID at 0x1FFF7590.
        RegisterCase{"L43x", 0x435, 0x1FFF75E0, 0x40000, 0, true, 0x1FFF7590, false, 256,
                     "30003F0012513436383947AB", 2, 2},
        RegisterCase{"SizeUnreadable", 0x414, 0x1FFFF7E0, 0x80000, 0, false, 0x1FFFF7E8, false,
                     std::nullopt, "30003F0012513436383947AB", 2, 3},
        RegisterCase{"ReadProtected", 0x414, 0x1FFFF7E0, 0x80000, 0, true, 0x1FFFF7E8, true,
                     std::nullopt, std::nullopt, 2, 3},
        // RM0377: the size register, but no unique ID in one block.
        RegisterCase{"L0WithoutUid", 0x417, 0x1FF8007C, 0x10000, 0, true, 0x1FF80050, false, 64,
                     std::nullopt, 1, 1},
        // A product ID the facts do not know: nothing is asked.
        RegisterCase{"UnknownLine", 0x999, 0x1FFFF7E0, 0x80000, 0, true, 0x1FFFF7E8, false,
                     std::nullopt, std::nullopt, 0, 0}),
    [](const ::testing::TestParamInfo<RegisterCase>& info) {
      return std::string(info.param.name);
    });

// The register holds what the chip's die says, not the model's flash: one that no line has is
// taken as it stands, and detection decides what to make of it.
TEST_F(OperationsTest, TheRegistersValueAsItStands) {
  sim::ChipConfig config;
  config.flashSizeKiB = 384;
  Connect(config);
  ASSERT_TRUE(SyncBootloader(*port));
  EXPECT_EQ(ReadFlashSizeKiB(*port, 0x414), 384u);
}

}  // namespace
}  // namespace morvane
