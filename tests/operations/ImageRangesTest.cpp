// Mode 4 on what the file gave: the units its ranges touch are erased, only the blocks with its
// bytes are written, and exactly its bytes are compared; the rest of the flash is left alone.
#include <gmock/gmock.h>

#include <algorithm>
#include <ostream>

#include "OperationsFixture.h"
#include "bootloader/Bootloader.h"
#include "settings/FlashLayout.h"

namespace morvane {
namespace {

// --- blocks ------------------------------------------------------------------------------------

struct BlockCase {
  const char* name;
  TImageRanges ranges;
  std::vector<TImageBlock> program;
  std::vector<TImageBlock> verify;
};

void PrintTo(const BlockCase& c, std::ostream* os) {
  *os << c.name;
}

class BlocksTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(BlocksTest, CutAtBlockBoundariesAndWritesWholeWords) {
  EXPECT_EQ(ProgramBlocks(GetParam().ranges), GetParam().program);
  EXPECT_EQ(VerifyBlocks(GetParam().ranges), GetParam().verify);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlocksTest,
    ::testing::Values(
        BlockCase{"Nothing", {}, {}, {}},
        BlockCase{"OneWholeBlock", {{0x4000, 0x4100}}, {{0x4000, 0x100}}, {{0x4000, 0x100}}},
        BlockCase{"AcrossBlocks",
                  {{0x40F0, 0x4210}},
                  {{0x40F0, 0x10}, {0x4100, 0x100}, {0x4200, 0x10}},
                  {{0x40F0, 0x10}, {0x4100, 0x100}, {0x4200, 0x10}}},
        // Write Memory takes whole words: the bytes around an odd range are the image's 0xFF.
        BlockCase{"OddBytes", {{0x4001, 0x4006}}, {{0x4000, 8}}, {{0x4001, 5}}},
        BlockCase{"WordsThatMeetAreJoined",
                  {{0x10, 0x12}, {0x13, 0x15}},
                  {{0x10, 8}},
                  {{0x10, 2}, {0x13, 2}}},
        BlockCase{"AGapInABlockIsNotWritten",
                  {{0x00, 0x04}, {0x80, 0x84}},
                  {{0x00, 4}, {0x80, 4}},
                  {{0x00, 4}, {0x80, 4}}},
        BlockCase{"TheLastBlockOfTheImage",
                  {{ImageSize - 3, ImageSize}},
                  {{ImageSize - 4, 4}},
                  {{ImageSize - 3, 3}}}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

// --- flows -------------------------------------------------------------------------------------

// An F1 of 512 KiB in 2 KiB pages whose flash holds a boot loader of the user's below 0x4000 and
// an older application above it.
class ImageRangesTest : public OperationsTest {
 protected:
  void SetUp() override {
    OperationsTest::SetUp();
    IniRec.FLeng = 0x80000;
    IniRec.Pages = 256;
    IniRec.PageTyp = 'P';
    view.eraseMode = EraseModeImageOnly;
    view.eraseOptions.sizedLimits = true;
    view.eraseOptions.layout = FlashLayout(IniRec.FLeng, IniRec.Pages, 'P', 0x414);
    view.loadOptions = TImageLoadOptions{IniRec.Flash, IniRec.FLeng, 0};
    Connect();
    auto& flash = chip->Flash();
    for (uint32_t i = 0; i < 0x4000; ++i) flash[i] = static_cast<uint8_t>(0xB0 ^ i);
    std::fill(flash.begin() + 0x4000, flash.end(), uint8_t{0x33});
    bootLoader_.assign(flash.begin(), flash.begin() + 0x4000);
  }

  std::vector<uint32_t> ErasedPages() const {
    std::vector<uint32_t> pages;
    for (const sim::EraseRecord& e : chip->Erases()) {
      EXPECT_FALSE(e.wholeFlash);
      pages.insert(pages.end(), e.units.begin(), e.units.end());
    }
    return pages;
  }
  bool FlashHolds(uint32_t offset, const std::vector<uint8_t>& bytes) const {
    return std::equal(bytes.begin(), bytes.end(), chip->Flash().begin() + offset);
  }
  bool FlashIs(uint8_t value, uint32_t from, uint32_t to) const {
    return std::all_of(chip->Flash().begin() + from, chip->Flash().begin() + to,
                       [value](uint8_t b) { return b == value; });
  }

  std::vector<uint8_t> bootLoader_;
};

std::vector<uint8_t> Application(size_t n) {
  std::vector<uint8_t> app(n);
  for (size_t i = 0; i < n; ++i) app[i] = static_cast<uint8_t>(i * 13 + 7);
  return app;
}

TEST_F(ImageRangesTest, AnApplicationBehindABootLoaderLeavesTheBootLoaderAlone) {
  const std::vector<uint8_t> app = Application(0x1234);
  view.loadOptions->BinaryOffset = 0x4000;
  WriteImage(app, "app.bin");

  auto ops = Operations();
  ops.AutoButtonClick();

  EXPECT_TRUE(ops.Succeeded()) << view.text;
  EXPECT_EQ(WithoutTimes(view.text),
            "programmiert in N ms, ..ende, verifiziert bis $00005233 in N ms");
  EXPECT_EQ(ErasedPages(), (std::vector<uint32_t>{8, 9, 10}));
  EXPECT_TRUE(FlashHolds(0, bootLoader_));
  EXPECT_TRUE(FlashHolds(0x4000, app));
  EXPECT_TRUE(FlashIs(0xFF, 0x5234, 0x5800)) << "the rest of the last page, erased with it";
  EXPECT_TRUE(FlashIs(0x33, 0x5800, 0x80000));
  // Not one command for an address of the boot loader: the address frame of 0x08000000.
  EXPECT_EQ(CountSent({0x08, 0x00, 0x00, 0x00, 0x08}), 0u);
  EXPECT_EQ(CountSent({0x08, 0x00, 0x3F, 0x00, 0x37}), 0u);
}

// Explicit 0xFF at the end of a file are bytes of the file: the units under them are erased, so
// that no old byte is left where the file says 0xFF. The command line then leaves out the blocks
// of 0xFF, the erase has made them so; verify still compares them.
TEST_F(ImageRangesTest, AFileEndingInErasedBytesLeavesNoOldByteUnderThem) {
  std::vector<uint8_t> file(0x8000, 0xFF);
  std::fill(file.begin(), file.begin() + 0x4000, uint8_t{0x44});
  WriteImage(file);
  for (const bool skip : {false, true}) {
    SCOPED_TRACE(skip ? "blank blocks left out" : "every block written");
    Connect();
    std::fill(chip->Flash().begin(), chip->Flash().end(), uint8_t{0x33});
    view.programOptions.skipBlankBlocks = skip;
    view.programBlocks.clear();

    auto ops = Operations();
    ops.AutoButtonClick();

    EXPECT_TRUE(ops.Succeeded()) << view.text;
    EXPECT_TRUE(FlashHolds(0, file));
    EXPECT_EQ(ErasedPages().size(), 16u);
    EXPECT_EQ(ErasedPages().back(), 15u);
    EXPECT_EQ(chip->Flash()[0x8000], 0x33);
    ASSERT_EQ(view.programBlocks.size(), 1u);
    EXPECT_EQ(view.programBlocks[0].written, skip ? 0x40u : 0x80u);
    EXPECT_EQ(view.programBlocks[0].skipped, skip ? 0x40u : 0u);
    EXPECT_EQ(CountSent({0x11, 0xEE}), 0x80u);
  }
}

TEST_F(ImageRangesTest, VerifyComparesExactlyTheBytesOfTheFile) {
  const TImageRanges ranges{{0x4010, 0x4020}};
  for (uint32_t p = 0x4010; p < 0x4020; ++p) FlashImage[p] = chip->Flash()[p];
  FlashImage[0x400F] = 0x00;  // beside the file's bytes: the chip's 0x33 there does not count
  FlashImage[0x4020] = 0x00;
  ASSERT_TRUE(SyncBootloader(*port));
  std::string result;
  EXPECT_TRUE(RunVerifyBlocks(*port, view, VerifyBlocks(ranges), result));
  EXPECT_EQ(result, "..ende, verifiziert bis $0000401F");

  FlashImage[0x401F] = 0x34;
  EXPECT_FALSE(RunVerifyBlocks(*port, view, VerifyBlocks(ranges), result));
  EXPECT_EQ(result, "Fehler bei 0000401F ist: 33 soll: 34");
}

struct EraseCase {
  const char* name;
  TImageRanges ranges;
  bool erased;
  std::vector<uint32_t> pages;
  std::string result;
};

void PrintTo(const EraseCase& c, std::ostream* os) {
  *os << c.name;
}

class RangesEraseTest : public ImageRangesTest, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(RangesEraseTest, ErasesTheUnitsTheRangesTouch) {
  view.imageRanges = GetParam().ranges;
  auto ops = Operations();
  ops.EraseAllButtonClick();
  EXPECT_EQ(ops.Succeeded(), GetParam().erased);
  EXPECT_EQ(WithoutTimes(view.text), GetParam().result);
  EXPECT_EQ(ErasedPages(), GetParam().pages);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RangesEraseTest,
    ::testing::Values(
        EraseCase{"OnePage",
                  {{0x4000, 0x4001}},
                  true,
                  {8},
                  "OK, gelöscht, was das Image belegt: Page 8 (2 KiB) in N ms"},
        EraseCase{"ApartAndTogether",
                  {{0x10, 0x20}, {0x800, 0x1001}, {0x3000, 0x3010}},
                  true,
                  {0, 1, 2, 6},
                  "OK, gelöscht, was das Image belegt: Pages 0 bis 2, 6 (8 KiB) in N ms"},
        EraseCase{"UpToTheLastPage",
                  {{0x7F800, 0x80000}},
                  true,
                  {255},
                  "OK, gelöscht, was das Image belegt: Page 255 (2 KiB) in N ms"},
        EraseCase{"BeyondTheFlash",
                  {{0x7F800, 0x7F810}, {0x80000, 0x80010}},
                  false,
                  {},
                  "Offset 00080000 liegt hinter dem Ende des Flash, nichts gelöscht"},
        EraseCase{"NothingInTheFile", {}, false, {}, "nichts zu löschen: das Image ist leer"}),
    [](const ::testing::TestParamInfo<EraseCase>& info) { return std::string(info.param.name); });

// The other modes keep the range from offset 0, whatever the loader reports.
TEST_F(ImageRangesTest, OtherModesProgramFromOffsetZero) {
  view.eraseMode = 0;
  view.loadOptions->BinaryOffset = 0x4000;
  WriteImage(Application(0x100), "app.bin");

  auto ops = Operations();
  ops.AutoButtonClick();

  EXPECT_TRUE(ops.Succeeded()) << view.text;
  EXPECT_EQ(WithoutTimes(view.text),
            "programmiert in N ms, ..ende, verifiziert bis $000040FF in N ms");
  ASSERT_EQ(chip->Erases().size(), 1u);
  EXPECT_TRUE(chip->Erases()[0].wholeFlash);
  EXPECT_TRUE(FlashIs(0xFF, 0, 0x4000));
  EXPECT_GT(CountSent({0x08, 0x00, 0x00, 0x00, 0x08}), 0u);
}

}  // namespace
}  // namespace morvane
