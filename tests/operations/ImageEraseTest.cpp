// Erases where the front end chooses: limits sized to what is erased, and mode 4, which erases
// only the pages or sectors that the image covers.
#include <gmock/gmock.h>

#include <algorithm>
#include <ostream>

#include "OperationsFixture.h"
#include "settings/FlashLayout.h"

namespace morvane {
namespace {

using ::testing::Contains;
using ::testing::ElementsAreArray;

sim::ChipConfig F4Chip() {
  sim::ChipConfig c;
  c.productId = 0x413;
  c.flashSize = 0x100000;
  c.sectorSizes = {0x4000, 0x4000, 0x4000, 0x4000, 0x10000};
  c.sectorSizes.insert(c.sectorSizes.end(), 7, 0x20000);
  c.massEraseMs = 8000;
  c.pageEraseMs = 500;
  return c;
}

sim::ChipConfig F1Chip(uint8_t eraseCommand) {
  sim::ChipConfig c;  // 512 KiB in 2 KiB pages
  c.eraseCommand = eraseCommand;
  return c;
}

struct ImageCase {
  const char* name;
  sim::ChipConfig chip;
  char pageType;
  uint32_t imageBytes;
  std::vector<std::vector<uint32_t>> erases;  // what the chip erased, command by command
  std::string result;
  std::string status;  // the last "Lösche ..." text
};

void PrintTo(const ImageCase& c, std::ostream* os) {
  *os << c.name;
}

class ImageOnlyEraseTest : public OperationsTest, public ::testing::WithParamInterface<ImageCase> {
 protected:
  void Prepare(const ImageCase& c) {
    IniRec.FLeng = c.chip.flashSize;
    IniRec.PageTyp = c.pageType;
    IniRec.Pages =
        static_cast<int32_t>(c.chip.sectorSizes.empty() ? c.chip.flashSize / c.chip.pageSize
                                                        : c.chip.sectorSizes.size());
    view.eraseMode = EraseModeImageOnly;
    view.eraseOptions = {true,
                         FlashLayout(IniRec.FLeng, IniRec.Pages, c.pageType, c.chip.productId)};
    Connect(c.chip);
    std::fill(chip->Flash().begin(), chip->Flash().end(), uint8_t{0x00});
  }
};

TEST_P(ImageOnlyEraseTest, ErasesThePagesOrSectorsTheImageCoversAndNoMore) {
  const ImageCase& c = GetParam();
  Prepare(c);
  std::fill(FlashImage.begin(), FlashImage.begin() + c.imageBytes, uint8_t{0x5A});

  auto ops = Operations();
  ops.EraseAllButtonClick();

  EXPECT_TRUE(ops.Succeeded());
  EXPECT_EQ(WithoutTimes(view.text), c.result);
  std::vector<std::vector<uint32_t>> erased;
  for (const sim::EraseRecord& e : chip->Erases()) {
    EXPECT_FALSE(e.wholeFlash);
    erased.push_back(e.units);
  }
  EXPECT_THAT(erased, ElementsAreArray(c.erases));
  ASSERT_FALSE(erased.empty());
  const TEraseUnit last = view.eraseOptions.layout[erased.back().back()];
  const uint32_t erasedEnd = last.Offset + last.Size;
  const auto& f = chip->Flash();
  EXPECT_TRUE(std::all_of(f.begin(), f.begin() + erasedEnd, [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(f[erasedEnd], 0x00);  // the rest keeps its contents
  EXPECT_THAT(view.StatusEvents(), Contains("T:" + c.status));
  EXPECT_EQ(CountSent({0x92, 0x6D}), 0u);  // mode 4 unprotects nothing
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageOnlyEraseTest,
    ::testing::Values(
        ImageCase{"F4SixtyFourKiB",
                  F4Chip(),
                  'S',
                  0x10000,
                  {{0, 1, 2, 3}},
                  "OK, gelöscht, was das Image belegt: Sektoren 0 bis 3 (64 KiB) in N ms",
                  "Lösche Sektoren 0 bis 3"},
        ImageCase{"F4OneWordMore",
                  F4Chip(),
                  'S',
                  0x10001,
                  {{0, 1, 2, 3, 4}},
                  "OK, gelöscht, was das Image belegt: Sektoren 0 bis 4 (128 KiB) in N ms",
                  "Lösche Sektoren 0 bis 4"},
        ImageCase{"F4OneByte",
                  F4Chip(),
                  'S',
                  1,
                  {{0}},
                  "OK, gelöscht, was das Image belegt: Sektor 0 (16 KiB) in N ms",
                  "Lösche Sektor 0"},
        ImageCase{"PagesInOneExtendedErase",
                  F1Chip(0x44),
                  'P',
                  0x1400,
                  {{0, 1, 2}},
                  "OK, gelöscht, was das Image belegt: Pages 0 bis 2 (6 KiB) in N ms",
                  "Lösche Pages 0 bis 2"},
        // The plain Erase command takes a page at a time.
        ImageCase{"PagesOneByOneWithErase",
                  F1Chip(0x43),
                  'P',
                  0x1400,
                  {{0}, {1}, {2}},
                  "OK, gelöscht, was das Image belegt: Pages 0 bis 2 (6 KiB) in N ms",
                  "Lösche Page 2"}),
    [](const ::testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.name); });

TEST_F(OperationsTest, AutoInModeFourErasesWhatItProgramsThenVerifies) {
  IniRec.FLeng = 0x100000;
  IniRec.Pages = 12;
  IniRec.PageTyp = 'S';
  view.eraseMode = EraseModeImageOnly;
  view.eraseOptions = {true, FlashLayout(0x100000, 12, 'S', 0x413)};
  Connect(F4Chip());
  std::fill(chip->Flash().begin(), chip->Flash().end(), uint8_t{0x00});
  WriteImage(std::vector<uint8_t>(0x6000, 0x42));

  auto ops = Operations();
  ops.AutoButtonClick();

  EXPECT_TRUE(ops.Succeeded()) << view.text;
  EXPECT_EQ(WithoutTimes(view.text),
            "programmiert in N ms, ..ende, verifiziert bis $00005FFF in N ms");
  ASSERT_EQ(chip->Erases().size(), 1u);
  EXPECT_EQ(chip->Erases()[0].units, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(chip->Flash()[0x7FFF], 0xFF);  // the rest of sector 1, erased with it
  EXPECT_EQ(chip->Flash()[0x8000], 0x00);
}

struct RefusalCase {
  const char* name;
  sim::ChipConfig chip;
  bool layout;
  uint32_t imageBytes;
  const char* result;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

class ImageOnlyRefusalTest : public OperationsTest,
                             public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ImageOnlyRefusalTest, ErasesNothing) {
  const RefusalCase& c = GetParam();
  IniRec.FLeng = c.chip.flashSize;
  IniRec.Pages = static_cast<int32_t>(c.chip.flashSize / c.chip.pageSize);
  IniRec.PageTyp = 'P';
  view.eraseMode = EraseModeImageOnly;
  view.eraseOptions.sizedLimits = true;
  if (c.layout) view.eraseOptions.layout = FlashLayout(IniRec.FLeng, IniRec.Pages, 'P', 0);
  std::fill(FlashImage.begin(), FlashImage.begin() + c.imageBytes, uint8_t{0x5A});
  Connect(c.chip);

  auto ops = Operations();
  ops.EraseAllButtonClick();

  EXPECT_FALSE(ops.Succeeded());
  EXPECT_EQ(view.text, c.result);
  EXPECT_TRUE(chip->Erases().empty());
}

sim::ChipConfig LegacyChipOf512Pages() {
  sim::ChipConfig c = F1Chip(0x43);
  c.flashSize = 0x100000;  // an F1 of XL density: 512 pages of 2 KiB
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageOnlyRefusalTest,
    ::testing::Values(
        RefusalCase{"NoLayout", F1Chip(0x44), false, 0x100,
                    "Aufteilung des Flash in Pages oder Sektoren unbekannt, nichts gelöscht"},
        RefusalCase{"EmptyImage", F1Chip(0x44), true, 0, "nichts zu löschen: das Image ist leer"},
        RefusalCase{"PageBeyondTheEraseCommand", LegacyChipOf512Pages(), true, 0x80004,
                    "Page 256 ist mit dem Erase-Kommando (43) nicht erreichbar, nichts gelöscht"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// A 1 MiB chip whose whole-flash erase takes 8 s: the fixed limits of the window give up, limits
// sized to the flash wait for it.
struct SlowEraseCase {
  const char* name;
  int mode;
  bool protectedChip;
  bool sized;
  bool erased;
  const char* result;
};

void PrintTo(const SlowEraseCase& c, std::ostream* os) {
  *os << c.name;
}

class SlowWholeEraseTest : public OperationsTest,
                           public ::testing::WithParamInterface<SlowEraseCase> {};

TEST_P(SlowWholeEraseTest, LimitsDecide) {
  const SlowEraseCase& c = GetParam();
  sim::ChipConfig config = F4Chip();
  config.readProtected = c.protectedChip;
  IniRec.FLeng = config.flashSize;
  IniRec.Pages = 12;
  IniRec.PageTyp = 'S';
  view.eraseMode = c.mode;
  view.eraseOptions.sizedLimits = c.sized;
  Connect(config);
  chip->Flash()[0x80000] = 0x00;

  auto ops = Operations();
  ops.EraseAllButtonClick();

  EXPECT_EQ(ops.Succeeded(), c.erased);
  EXPECT_EQ(WithoutTimes(view.text), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SlowWholeEraseTest,
    ::testing::Values(SlowEraseCase{"FixedLimit", 0, false, false, false,
                                    "Timeout beim Löschen (ExtErase) "},
                      SlowEraseCase{"SizedLimit", 0, false, true, true,
                                    "OK, Chip ist gelöscht, verbunden beim 1. Sync, nach N ms"},
                      SlowEraseCase{"UnprotectFixedLimit", 1, true, false, false,
                                    "Fehler beim Readout Unprotect"},
                      SlowEraseCase{"UnprotectSizedLimit", 1, true, true, true,
                                    "OK, Chip ist gelöscht, verbunden beim 1. Sync, nach N ms"}),
    [](const ::testing::TestParamInfo<SlowEraseCase>& info) {
      return std::string(info.param.name);
    });

TEST(EraseLimitsTest, TwiceTheDataSheetTimes) {
  EXPECT_EQ(WholeFlashEraseLimitMs(0x100000), 32000u);
  EXPECT_EQ(WholeFlashEraseLimitMs(0x200000), 64000u);
  EXPECT_EQ(WholeFlashEraseLimitMs(0x8000), 1000u);
  EXPECT_EQ(WholeFlashEraseLimitMs(0x400), 700u);  // never below the fixed limit
  EXPECT_EQ(UnitsEraseLimitMs(0x10000, 4), 8000u);
  EXPECT_EQ(UnitsEraseLimitMs(0x100000, 12), 76000u);
  EXPECT_EQ(UnitsEraseLimitMs(0x800, 1), 5000u);  // never below the page limit
}

}  // namespace
}  // namespace morvane
