// The blocks that the command line writes: whole granules from FLASH over the file's ranges, at
// most 256 bytes within a 256-byte block, no granule in two blocks and none without a byte of the
// file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "OperationsFixture.h"
#include "bootloader/Bootloader.h"
#include "image/FlashImage.h"
#include "operations/OperationSteps.h"
#include "operations/Operations.h"
#include "settings/FlashLayout.h"

namespace morvane {
namespace {

std::string Show(const TImageBlock& b) {
  std::ostringstream text;
  text << std::hex << "block {0x" << b.Offset << ", 0x" << b.Count << "}";
  return text.str();
}

// What every list of blocks must hold for these ranges, whatever they are.
void ExpectSoundBlocks(const TImageRanges& ranges, uint32_t granule,
                       const std::vector<TImageBlock>& blocks) {
  uint64_t previousEnd = 0;
  for (const TImageBlock& b : blocks) {
    SCOPED_TRACE(Show(b));
    EXPECT_EQ(b.Offset % granule, 0u) << "starts off a granule";
    EXPECT_EQ(b.Count % granule, 0u) << "ends off a granule";
    EXPECT_GT(b.Count, 0u);
    EXPECT_LE(b.Count, 256u);
    EXPECT_EQ(b.Offset >> 8, (b.Offset + b.Count - 1) >> 8) << "crosses a 256-byte boundary";
    EXPECT_GE(b.Offset, previousEnd) << "overlaps the block before: a granule written twice";
    previousEnd = uint64_t{b.Offset} + b.Count;
    // Each granule holds a byte of the file: nothing lands where the file gave nothing.
    for (uint64_t g = b.Offset; g < previousEnd; g += granule) {
      const bool used = std::any_of(ranges.begin(), ranges.end(), [&](const TImageRange& r) {
        return r.Start < g + granule && r.End > g;
      });
      EXPECT_TRUE(used) << "granule at 0x" << std::hex << g << " holds no byte of the file";
    }
  }
  // Every byte of the file is in a block.
  for (const TImageRange& r : ranges) {
    for (uint64_t p = r.Start; p < r.End; ++p) {
      const bool covered = std::any_of(blocks.begin(), blocks.end(), [p](const TImageBlock& b) {
        return p >= b.Offset && p < uint64_t{b.Offset} + b.Count;
      });
      if (!covered) {
        ADD_FAILURE() << "byte at 0x" << std::hex << p << " is in no block";
        return;
      }
    }
  }
}

struct GranuleCase {
  const char* name;
  TImageRanges ranges;
  uint32_t granule;
  std::vector<TImageBlock> blocks;
};

void PrintTo(const GranuleCase& c, std::ostream* os) {
  *os << c.name;
}

class GranuleBlocksTest : public ::testing::TestWithParam<GranuleCase> {};

TEST_P(GranuleBlocksTest, CoverWholeGranulesOnce) {
  const GranuleCase& c = GetParam();
  const std::vector<TImageBlock> blocks = GranuleBlocks(c.ranges, c.granule);
  EXPECT_EQ(blocks, c.blocks);
  ExpectSoundBlocks(c.ranges, c.granule, blocks);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GranuleBlocksTest,
    ::testing::Values(
        GranuleCase{"Nothing", {}, 32, {}},
        // Two records of a HEX file inside one granule go out in one write.
        GranuleCase{"TwoRangesShareAGranule", {{0x10, 0x12}, {0x18, 0x1A}}, 32, {{0x00, 0x20}}},
        GranuleCase{
            "RangesInNeighbouringGranulesJoin", {{0x10, 0x12}, {0x30, 0x32}}, 32, {{0x00, 0x40}}},
        GranuleCase{"AGranuleBetweenThemIsLeftOut",
                    {{0x00, 0x04}, {0x40, 0x44}},
                    32,
                    {{0x00, 0x20}, {0x40, 0x20}}},
        GranuleCase{"AcrossA256ByteBoundary", {{0xF0, 0x110}}, 32, {{0xE0, 0x20}, {0x100, 0x20}}},
        GranuleCase{"ALongRangeAcrossBlocks",
                    {{0x1F0, 0x410}},
                    32,
                    {{0x1E0, 0x20}, {0x200, 0x100}, {0x300, 0x100}, {0x400, 0x20}}},
        // The GCC test image ends 44 bytes into its second block: the last write is whole
        // granules, 0x40 bytes, not the file's 44.
        GranuleCase{
            "ARangeEndingMidGranule", {{0x000, 0x12C}}, 32, {{0x000, 0x100}, {0x100, 0x40}}},
        // A binary at --address 0x08004010.
        GranuleCase{"AnOffsetNotOn32", {{0x4010, 0x4110}}, 32, {{0x4000, 0x100}, {0x4100, 0x20}}},
        GranuleCase{"AGranuleSharedAtTheEndOfABlock",
                    {{0xE0, 0xE4}, {0xFC, 0x104}},
                    32,
                    {{0xE0, 0x20}, {0x100, 0x20}}},
        GranuleCase{
            "TheLastGranuleOfTheImage", {{ImageSize - 3, ImageSize}}, 32, {{ImageSize - 32, 32}}},
        GranuleCase{"SixteenByteGranules", {{0x08, 0x0C}, {0x1C, 0x20}}, 16, {{0x00, 0x20}}},
        // A granule of one byte leaves the ranges as they are, cut at 256-byte boundaries.
        GranuleCase{"OneByteIsTheRangesThemselves",
                    {{0x10, 0x12}, {0xFF, 0x101}},
                    1,
                    {{0x10, 2}, {0xFF, 1}, {0x100, 1}}}),
    [](const ::testing::TestParamInfo<GranuleCase>& info) { return std::string(info.param.name); });

// Files of many scattered records, as a linker's HEX of several sections gives them.
TEST(GranuleBlocks, ScatteredRangesAreCoveredSoundly) {
  std::mt19937 random(20270102);
  for (int round = 0; round < 200; ++round) {
    std::vector<TImageRange> pieces;
    uint32_t at = std::uniform_int_distribution<uint32_t>(0, 0x40)(random);
    const int n = std::uniform_int_distribution<int>(1, 12)(random);
    for (int i = 0; i < n; ++i) {
      const uint32_t length = std::uniform_int_distribution<uint32_t>(1, 300)(random);
      pieces.push_back({at, at + length});
      at += length + std::uniform_int_distribution<uint32_t>(0, 80)(random);
    }
    const TImageRanges ranges = JoinRanges(pieces);
    for (const uint32_t granule : {4u, 8u, 16u, 32u}) {
      SCOPED_TRACE("round " + std::to_string(round) + ", granule " + std::to_string(granule));
      ExpectSoundBlocks(ranges, granule, GranuleBlocks(ranges, granule));
    }
  }
}

// --- programming and verifying over the file's ranges
// ---------------------------------------------

// The command line's options in mode 0: the file's ranges, whole granules, nothing left out.
class FileRangesTest : public OperationsTest {
 protected:
  void SetUp() override {
    OperationsTest::SetUp();
    IniRec.FLeng = 0x8000;
    view.eraseMode = 0;
    view.programOptions.fileRanges = true;
    view.programOptions.granule = StrictestFlashGranule;
    Connect();
  }
  // The Write Memory commands sent, as their offsets and lengths.
  std::vector<TImageBlock> WrittenBlocks() const {
    const std::vector<uint8_t> sent = chip->HostByteValues();
    std::vector<TImageBlock> blocks;
    for (size_t i = 0; i + 7 < sent.size(); ++i) {
      if (sent[i] != 0x31 || sent[i + 1] != 0xCE) continue;
      const uint32_t address = uint32_t{sent[i + 2]} << 24 | uint32_t{sent[i + 3]} << 16 |
                               uint32_t{sent[i + 4]} << 8 | sent[i + 5];
      blocks.push_back({address - IniRec.Flash, uint32_t{sent[i + 7]} + 1});
    }
    return blocks;
  }
};

// Two records in one granule, and a range across a 256-byte boundary that ends mid-granule:
// three writes, progress in the file's 0x24 bytes, and the verify reads exactly the file's bytes.
TEST_F(FileRangesTest, WritesWholeGranulesAndCountsTheFileBytes) {
  view.imageRanges = TImageRanges{{0x4010, 0x4012}, {0x4018, 0x401A}, {0x40F0, 0x4110}};
  for (const TImageRange& r : *view.imageRanges)
    for (uint32_t p = r.Start; p < r.End; ++p) FlashImage[p] = static_cast<uint8_t>(p * 3);
  std::fill(chip->Flash().begin(), chip->Flash().end(), uint8_t{0xFF});
  ASSERT_TRUE(SyncBootloader(*port));
  std::string result;
  ASSERT_TRUE(RunProgramStep(*port, view, result)) << result;
  EXPECT_EQ(result, "..ende, programmiert bis 0000411F");
  EXPECT_EQ(WrittenBlocks(),
            (std::vector<TImageBlock>{{0x4000, 0x20}, {0x40E0, 0x20}, {0x4100, 0x20}}));
  std::vector<uint32_t> done;
  for (const TProgressEvent& e : view.progress) {
    EXPECT_EQ(e.Total, 0x24u);
    done.push_back(e.Done);
  }
  EXPECT_EQ(done, (std::vector<uint32_t>{0, 4, 0x14, 0x24}));
  EXPECT_TRUE(std::equal(FlashImage.begin() + 0x4000, FlashImage.begin() + 0x4120,
                         chip->Flash().begin() + 0x4000));
  ASSERT_EQ(view.programBlocks.size(), 1u);
  EXPECT_EQ(view.programBlocks[0].written, 3u);

  chip->ClearWireLog();
  ASSERT_TRUE(RunVerifyStep(*port, view, result)) << result;
  EXPECT_EQ(result, "..ende, verifiziert bis $0000410F");
  EXPECT_EQ(CountSent({0x11, 0xEE}), 4u) << "the three ranges, the last cut at 0x4100";
}

struct ModeCase {
  const char* name;
  bool fileRanges;
  bool succeeded;
  std::string text;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
  *os << c.name;
}

class VerifyInModeZeroTest : public FileRangesTest,
                             public ::testing::WithParamInterface<ModeCase> {};

// An application at 0x4000 above a boot loader of the user's, verified in mode 0: over the file's
// ranges the boot loader is not compared.
TEST_P(VerifyInModeZeroTest, ComparesWhatTheFileGives) {
  const ModeCase& c = GetParam();
  view.programOptions.fileRanges = c.fileRanges;
  view.loadOptions = TImageLoadOptions{IniRec.Flash, IniRec.FLeng, 0x4000};
  std::vector<uint8_t> app(0x234);
  for (size_t i = 0; i < app.size(); ++i) app[i] = static_cast<uint8_t>(i * 11 + 1);
  WriteImage(app, "app.bin");
  auto& flash = chip->Flash();
  for (uint32_t i = 0; i < 0x4000; ++i) flash[i] = static_cast<uint8_t>(0xB0 ^ i);
  std::copy(app.begin(), app.end(), flash.begin() + 0x4000);
  auto ops = Operations();
  ops.VerifyButtonClick();
  EXPECT_EQ(ops.Succeeded(), c.succeeded);
  EXPECT_EQ(view.text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Options, VerifyInModeZeroTest,
    ::testing::Values(ModeCase{"FileRanges", true, true, "..ende, verifiziert bis $00004233"},
                      ModeCase{"FromTheFlashStart", false, false,
                               "Fehler bei 00000000 ist: B0 soll: FF"}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// --- on a chip with ECC granules and a write alignment -------------------------------------------

struct StrictCase {
  const char* name;
  uint32_t granule;  // TProgramOptions::granule
  bool succeeded;
  std::string text;
};

void PrintTo(const StrictCase& c, std::ostream* os) {
  *os << c.name;
}

// One Intel HEX data record at a 16-bit address.
std::string HexRecord(uint32_t address, const std::vector<uint8_t>& bytes) {
  char text[8];
  unsigned sum = static_cast<unsigned>(bytes.size() + (address >> 8 & 0xFF) + (address & 0xFF));
  std::snprintf(text, sizeof text, ":%02X%04X", static_cast<unsigned>(bytes.size()),
                static_cast<unsigned>(address & 0xFFFF));
  std::string line = std::string(text) + "00";
  for (uint8_t b : bytes) {
    sum += b;
    std::snprintf(text, sizeof text, "%02X", b);
    line += text;
  }
  std::snprintf(text, sizeof text, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
  return line + text;
}

class StrictChipTest : public OperationsTest, public ::testing::WithParamInterface<StrictCase> {
 protected:
  void SetUp() override {
    OperationsTest::SetUp();
    IniRec.FLeng = 0x80000;
    IniRec.Pages = 256;
    IniRec.PageTyp = 'P';
    view.eraseMode = EraseModeImageOnly;
    view.eraseOptions.sizedLimits = true;
    view.eraseOptions.layout = FlashLayout(IniRec.FLeng, IniRec.Pages, 'P', 0x414);
    sim::ChipConfig config;
    config.eccGranule = 32;
    config.writeAlignment = 16;
    config.strictFlash = true;
    Connect(config);
    std::fill(chip->Flash().begin(), chip->Flash().end(), uint8_t{0x33});
  }
};

// Two records of a HEX file inside one granule and a third across a 256-byte boundary, in mode
// 4: in whole words the first write starts off the chip's alignment; in whole granules all goes.
TEST_P(StrictChipTest, ModeFourOfRecordsSharingAGranule) {
  const StrictCase& c = GetParam();
  view.programOptions.granule = c.granule;
  view.programOptions.skipBlankBlocks = true;
  view.loadOptions = TImageLoadOptions{IniRec.Flash, IniRec.FLeng, 0};
  std::string hex;
  for (const TImageRange& r : TImageRanges{{0x4004, 0x4008}, {0x4014, 0x401C}, {0x40F8, 0x4108}}) {
    std::vector<uint8_t> bytes;
    for (uint32_t p = r.Start; p < r.End; ++p) bytes.push_back(static_cast<uint8_t>(p ^ 0x5A));
    hex += HexRecord(r.Start, bytes);
  }
  const std::string path = TempFile("fw.hex");
  std::ofstream(path) << hex << ":00000001FF\n";
  IniRec.Hex = path;
  auto ops = Operations();
  ops.AutoButtonClick();
  EXPECT_EQ(ops.Succeeded(), c.succeeded) << view.text;
  EXPECT_EQ(WithoutTimes(view.text), c.text);
  if (c.succeeded) {
    EXPECT_EQ(view.imageRanges->size(), 3u);
    EXPECT_EQ(chip->Flash()[0x4005], uint8_t{0x05 ^ 0x5A});
    EXPECT_TRUE(std::equal(FlashImage.begin() + 0x4000, FlashImage.begin() + 0x4800,
                           chip->Flash().begin() + 0x4000));
    EXPECT_EQ(chip->Flash()[0x4800], 0x33) << "the next page is not the file's";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, StrictChipTest,
    ::testing::Values(StrictCase{"WholeGranules", StrictestFlashGranule, true,
                                 "programmiert in N ms, ..ende, verifiziert bis $00004107 in N ms"},
                      StrictCase{"WholeWords", 0, false, "Fehler: 1F NAK bei $00004004"}),
    [](const ::testing::TestParamInfo<StrictCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvane
