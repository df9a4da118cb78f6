// The Cortex-M sample image as arm-none-eabi-gcc and objcopy write it: the command line's loader
// takes all three forms at their flash addresses, the window's readers keep to offsets.
#include <gmock/gmock.h>

#include "ImageFileFixture.h"
#include "image/ImageLoad.h"
#include "tests/support/Firmware.h"

namespace morvane {
namespace {

using testing::FirmwareBytes;
using testing::FirmwareFile;

class ToolchainImageTest : public ImageFileTest {
 protected:
  void SetUp() override {
    ImageFileTest::SetUp();
    IniRec.FLeng = 0x80000;
  }
  TImageLoadOptions options{0x08000000, 0x80000, 0};
};

TEST_F(ToolchainImageTest, ElfHexAndSRecordGiveTheFlashObjcopyWrites) {
  MORVANE_REQUIRE_FIRMWARE();
  const std::vector<uint8_t> expected = FirmwareBytes("image.bin");
  ASSERT_GT(expected.size(), 0x3000u) << "the constants lie at 0x08003000";
  std::vector<TImageRanges> ranges;
  for (const char* name : {"image.elf", "image.hex", "image.srec"}) {
    FlashImage.fill(kMarker);
    TImageLoadResult result;
    std::string message;
    ASSERT_TRUE(LoadToolchainImage(FirmwareFile(name), options, result, message))
        << name << ": " << message;
    EXPECT_EQ(ImageBytes(0, static_cast<uint32_t>(expected.size())), expected) << name;
    EXPECT_TRUE(ImageIs(0xFF, static_cast<uint32_t>(expected.size()))) << name;
    EXPECT_EQ(result.FlashAddresses, std::string(name) != "image.elf") << name;
    ranges.push_back(result.Ranges);
  }
  // Code with the data stored behind it, then the constants after the gap.
  ASSERT_EQ(ranges[0].size(), 2u);
  EXPECT_EQ(ranges[0].front().Start, 0u);
  EXPECT_EQ(ranges[0].back(), (TImageRange{0x3000, static_cast<uint32_t>(expected.size())}));
  EXPECT_EQ(ranges[1], ranges[0]);
  EXPECT_EQ(ranges[2], ranges[0]);
  // The gap between them is what --gap-fill put there.
  for (uint32_t p = ranges[0].front().End; p < 0x3000; ++p) ASSERT_EQ(expected[p], 0xFF) << p;
}

TEST_F(ToolchainImageTest, AnApplicationBehindABootLoaderLoadsBehindIt) {
  MORVANE_REQUIRE_FIRMWARE();
  const std::vector<uint8_t> expected = FirmwareBytes("app4000.bin");
  TImageLoadResult result;
  std::string message;
  ASSERT_TRUE(LoadToolchainImage(FirmwareFile("app4000.hex"), options, result, message)) << message;
  EXPECT_TRUE(ImageIs(0xFF, 0, 0x4000));
  EXPECT_EQ(ImageBytes(0x4000, static_cast<uint32_t>(expected.size())), expected);
  ASSERT_FALSE(result.Ranges.empty());
  EXPECT_EQ(result.Ranges.front().Start, 0x4000u);
}

TEST_F(ToolchainImageTest, TheWindowStillTakesOffsetsOnly) {
  MORVANE_REQUIRE_FIRMWARE();
  std::string message;
  EXPECT_FALSE(LoadImageFile(FirmwareFile("image.hex"), message));
  EXPECT_EQ(message, "ausserhalb: 08000000");
  for (const char* name : {"image.elf", "image.srec"}) {
    FlashImage.fill(kMarker);
    EXPECT_FALSE(LoadImageFile(FirmwareFile(name), message)) << name;
    EXPECT_EQ(message, "...falsche Datei-Endung") << name;
    EXPECT_TRUE(ImageIs(kMarker)) << name;
  }
}

}  // namespace
}  // namespace morvane
