// Programming that leaves out the 256-byte blocks holding only 0xFF, as the command line runs it,
// beside the window's programming of every block.
#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <vector>

#include "OperationsFixture.h"

namespace morvane {
namespace {

using ::testing::ElementsAreArray;

constexpr uint32_t kFlash = 0x08000000;

// Blocks 0 and 1 and block 6 hold data; blocks 2 to 5 hold only 0xFF, so the used range is
// seven blocks. A byte 0xFF inside a data block does not make it blank.
std::vector<uint8_t> GappedImage() {
  std::vector<uint8_t> image(0x700, 0xFF);
  for (size_t i = 0; i < 0x200; ++i) image[i] = static_cast<uint8_t>(i * 5 + 3);
  for (size_t i = 0x600; i < 0x700; ++i) image[i] = static_cast<uint8_t>(i ^ 0x5A);
  image[0x610] = 0xFF;
  return image;
}

std::vector<uint8_t> AddressFrame(uint32_t address) {
  std::vector<uint8_t> f = {uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8),
                            uint8_t(address)};
  f.push_back(f[0] ^ f[1] ^ f[2] ^ f[3]);
  return f;
}

struct SkipCase {
  const char* name;
  bool skipBlankBlocks;
  std::vector<uint32_t> writtenBlocks;  // offsets of the blocks sent with Write Memory
  std::vector<uint32_t> programDone;    // Done of the program phase's progress events
};

void PrintTo(const SkipCase& c, std::ostream* os) {
  *os << c.name;
}

class BlankBlocks : public OperationsTest, public ::testing::WithParamInterface<SkipCase> {
 protected:
  void SetUp() override {
    OperationsTest::SetUp();
    IniRec.FLeng = 0x4000;
    IniRec.Pages = 8;
    view.programOptions.skipBlankBlocks = GetParam().skipBlankBlocks;
  }
  // Write Memory commands, and the blocks whose address went out right after one.
  std::vector<uint32_t> WrittenBlocks() const {
    std::vector<uint32_t> offsets;
    for (uint32_t offset = 0; offset < 0x700; offset += 0x100) {
      std::vector<uint8_t> frame = {0x31, 0xCE};
      const std::vector<uint8_t> address = AddressFrame(kFlash + offset);
      frame.insert(frame.end(), address.begin(), address.end());
      if (CountSent(frame) > 0) offsets.push_back(offset);
    }
    return offsets;
  }
  std::vector<uint32_t> ProgramDone() const {
    std::vector<uint32_t> done;
    for (const TProgressEvent& e : view.progress)
      if (e.Phase == TProgressPhase::Program) done.push_back(e.Done);
    return done;
  }
};

// After an erase: only the blocks with data are sent, verify still reads all seven, and the
// chip holds the whole image.
TEST_P(BlankBlocks, AutoWritesTheDataBlocksAndVerifiesAll) {
  const SkipCase& c = GetParam();
  const std::vector<uint8_t> image = GappedImage();
  WriteImage(image);
  Connect();
  auto ops = Operations();
  ops.AutoButtonClick();

  EXPECT_TRUE(ops.Succeeded()) << view.text;
  EXPECT_EQ(WithoutTimes(view.text),
            "programmiert in N ms, ..ende, verifiziert bis $000006FF in N ms");
  EXPECT_THAT(WrittenBlocks(), ElementsAreArray(c.writtenBlocks));
  EXPECT_EQ(CountSent({0x31, 0xCE}), c.writtenBlocks.size());
  EXPECT_EQ(CountSent({0x11, 0xEE}), 7u);
  ASSERT_EQ(view.programBlocks.size(), 1u);
  EXPECT_EQ(view.programBlocks[0].written, c.writtenBlocks.size());
  EXPECT_EQ(view.programBlocks[0].skipped, 7 - c.writtenBlocks.size());
  EXPECT_THAT(ProgramDone(), ElementsAreArray(c.programDone));
  EXPECT_TRUE(std::equal(image.begin(), image.end(), chip->Flash().begin()));
}

// Over flash that was not erased, where the image has its blank blocks: writing 0xFF would have
// changed no bit there, so verify fails at the first byte that differs, as it does when every
// block is written.
TEST_P(BlankBlocks, OverUnerasedFlashVerifyNamesTheFirstDifference) {
  WriteImage(GappedImage());
  Connect();
  std::fill(chip->Flash().begin() + 0x380, chip->Flash().begin() + 0x500, 0x5A);
  chip->Flash()[0x3A0] = 0x00;
  auto ops = Operations();
  ops.ProgStartButtonClick();
  EXPECT_TRUE(ops.Succeeded()) << view.text;
  EXPECT_EQ(view.text, "..ende, programmiert bis 000006FF");

  ops.VerifyButtonClick();
  EXPECT_FALSE(ops.Succeeded());
  EXPECT_EQ(view.text, "Fehler bei 00000380 ist: 5A soll: FF");
  EXPECT_EQ(beeps.back(), BeepKind::IconWarning);
}

INSTANTIATE_TEST_SUITE_P(
    Options, BlankBlocks,
    ::testing::Values(
        SkipCase{"CommandLineSkips", true, {0x000, 0x100, 0x600}, {0x000, 0x100, 0x600, 0x700}},
        SkipCase{"WindowWritesEveryBlock",
                 false,
                 {0x000, 0x100, 0x200, 0x300, 0x400, 0x500, 0x600},
                 {0x000, 0x100, 0x200, 0x300, 0x400, 0x500, 0x600, 0x700}}),
    [](const ::testing::TestParamInfo<SkipCase>& info) { return std::string(info.param.name); });

// The last block of a range that ends in the middle of a block holds fewer than 256 bytes; it is
// judged by those bytes alone.
TEST(SkipsBlock, OnlyWhenAskedAndEveryByteIsErased) {
  FlashImage.fill(0xFF);
  FlashImage[0x105] = 0x00;
  const TProgramOptions skip{true};
  EXPECT_TRUE(SkipsBlock(skip, 0x000, 0x100));
  EXPECT_FALSE(SkipsBlock(skip, 0x100, 0x100));
  EXPECT_TRUE(SkipsBlock(skip, 0x100, 4));
  EXPECT_FALSE(SkipsBlock(skip, 0x104, 4));
  EXPECT_FALSE(SkipsBlock({}, 0x000, 0x100));
  EXPECT_FALSE(SkipsBlock(skip, ImageSize - 4, 8));  // outside the image: never left out
  EXPECT_TRUE(SkipsBlock(skip, ImageSize - 0x100, 0x100));
  FlashImage.fill(0xFF);
}

}  // namespace
}  // namespace morvane
