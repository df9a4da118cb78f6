// Erases of the command line against bootloaders that refuse some erases: a mass erase refused
// is replaced by an erase of every unit, an erase of several units refused by one per command.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "OperationsFixture.h"
#include "settings/FlashLayout.h"

namespace morvane {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

constexpr uint32_t kFlash = 0x8000;  // 16 pages of 2 KiB: the one-per-command path stays short
constexpr uint32_t kPage = 0x800;
constexpr int kPages = static_cast<int>(kFlash / kPage);

std::vector<uint32_t> AllUnits() {
  std::vector<uint32_t> units(kPages);
  for (int i = 0; i < kPages; ++i) units[static_cast<size_t>(i)] = static_cast<uint32_t>(i);
  return units;
}

// Each erase the chip carried out: "ganz", or its units.
std::vector<std::vector<uint32_t>> EachOnePage(const std::vector<uint32_t>& pages) {
  std::vector<std::vector<uint32_t>> each;
  for (uint32_t p : pages) each.push_back({p});
  return each;
}

struct FallbackCase {
  const char* name;
  uint8_t eraseCommand;
  bool refuseMassErase;
  bool eraseOnePage;
  int mode;
  bool wholeFlash;                            // the chip erased its whole flash in one go
  std::vector<std::vector<uint32_t>> erases;  // else these erases, in order
  TEraseFallback fallback;
  const char* textHas;
};

void PrintTo(const FallbackCase& c, std::ostream* os) {
  *os << c.name;
}

class EraseFallbackTest : public OperationsTest,
                          public ::testing::WithParamInterface<FallbackCase> {
 protected:
  void Prepare(const FallbackCase& c) {
    sim::ChipConfig config;
    config.flashSize = kFlash;
    config.pageSize = kPage;
    config.eraseCommand = c.eraseCommand;
    config.refuseMassErase = c.refuseMassErase;
    config.eraseOnePage = c.eraseOnePage;
    Connect(config);
    std::fill(chip->Flash().begin(), chip->Flash().end(), uint8_t{0x00});
    IniRec.Flash = 0x08000000;
    IniRec.FLeng = kFlash;
    IniRec.Pages = kPages;
    IniRec.PageTyp = 'P';
    view.eraseMode = c.mode;
    view.eraseOptions = {true, FlashLayout(kFlash, kPages, 'P', 0x414)};
  }
};

TEST_P(EraseFallbackTest, ErasesTheWholeFlashAndSaysHow) {
  const FallbackCase& c = GetParam();
  Prepare(c);
  auto ops = Operations();
  ops.EraseAllButtonClick();

  EXPECT_TRUE(ops.Succeeded()) << view.text;
  EXPECT_THAT(view.text, HasSubstr("OK, Chip ist gelöscht"));
  EXPECT_THAT(view.text, HasSubstr(c.textHas));
  EXPECT_THAT(view.fallbacks, ElementsAre(c.fallback));
  std::vector<std::vector<uint32_t>> erased;
  bool whole = false;
  for (const sim::EraseRecord& e : chip->Erases()) {
    whole = whole || e.wholeFlash;
    if (!e.wholeFlash) erased.push_back(e.units);
  }
  EXPECT_EQ(whole, c.wholeFlash);
  EXPECT_THAT(erased, ElementsAreArray(c.erases));
  const auto& f = chip->Flash();
  EXPECT_TRUE(std::all_of(f.begin(), f.end(), [](uint8_t b) { return b == 0xFF; }));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EraseFallbackTest,
    ::testing::Values(
        FallbackCase{"MassEraseTaken", 0x44, false, false, 0, true, {}, TEraseFallback::None, ""},
        FallbackCase{"MassEraseRefusedUnitsInOneCommand",
                     0x44,
                     true,
                     false,
                     0,
                     false,
                     {AllUnits()},
                     TEraseFallback::Units,
                     "Löschen des ganzen Flash abgelehnt, alle Pages gelöscht"},
        FallbackCase{"MassAndSeveralRefused", 0x44, true, true, 0, false, EachOnePage(AllUnits()),
                     TEraseFallback::Single,
                     "Löschen des ganzen Flash und mehrerer Pages in einem Kommando abgelehnt, je "
                     "eine gelöscht"},
        FallbackCase{"ModeTwoInOneCommand",
                     0x44,
                     false,
                     false,
                     2,
                     false,
                     {AllUnits()},
                     TEraseFallback::None,
                     "Pages 0 bis 15"},
        FallbackCase{"ModeTwoSeveralRefused", 0x44, false, true, 2, false, EachOnePage(AllUnits()),
                     TEraseFallback::Single,
                     "Löschen mehrerer Pages in einem Kommando abgelehnt, je eine gelöscht"},
        // Erase (0x43) goes page by page when its whole-flash erase is refused.
        FallbackCase{"EraseCommandMassRefused", 0x43, true, false, 0, false,
                     EachOnePage(AllUnits()), TEraseFallback::Units,
                     "Löschen des ganzen Flash abgelehnt, alle Pages gelöscht"}),
    [](const ::testing::TestParamInfo<FallbackCase>& info) {
      return std::string(info.param.name);
    });

using EraseFallbackFailureTest = EraseFallbackTest;

// A fallback that the chip refuses too fails as an erase fails, naming the unit.
TEST_F(EraseFallbackFailureTest, ARefusedFallbackFailsNamingTheUnit) {
  Prepare({"", 0x44, true, true, 0, false, {}, TEraseFallback::Single, ""});
  // The whole-flash erase (1st), the erase of all pages (2nd), page 0 (3rd).
  chip->InjectFault({sim::FaultKind::Nack, 0x44, 2, 3});
  auto ops = Operations();
  ops.EraseAllButtonClick();
  EXPECT_FALSE(ops.Succeeded());
  EXPECT_EQ(view.text,
            "NAK nach Löschen (ExtErase) Page 0; nach abgelehntem Löschen des ganzen Flash und "
            "mehrerer Pages in einem Kommando");
  EXPECT_TRUE(chip->Erases().empty());
}

// The window keeps its fixed erase: a refused mass erase fails.
TEST_F(EraseFallbackFailureTest, TheWindowFallsBackToNothing) {
  Prepare({"", 0x44, true, false, 0, false, {}, TEraseFallback::None, ""});
  view.eraseOptions = {};
  auto ops = Operations();
  ops.EraseAllButtonClick();
  EXPECT_FALSE(ops.Succeeded());
  EXPECT_EQ(view.text, "NAK nach Löschen (ExtErase) ");
  EXPECT_THAT(view.fallbacks, ElementsAre(TEraseFallback::None));
  EXPECT_TRUE(chip->Erases().empty());
}

// Mode 4: the units the image covers, one per command after a refusal.
TEST_F(EraseFallbackFailureTest, ModeFourFallsBackToOnePagePerCommand) {
  Prepare({"", 0x44, false, true, 4, false, {}, TEraseFallback::Single, ""});
  view.imageRanges = TImageRanges{{0x100, 0x1804}};
  auto ops = Operations();
  ops.EraseAllButtonClick();
  EXPECT_TRUE(ops.Succeeded()) << view.text;
  EXPECT_EQ(WithoutTimes(view.text),
            "OK, gelöscht, was das Image belegt: Pages 0 bis 3 (8 KiB) in N ms; Löschen mehrerer "
            "Pages in einem Kommando abgelehnt, je eine gelöscht");
  std::vector<std::vector<uint32_t>> erased;
  for (const sim::EraseRecord& e : chip->Erases()) erased.push_back(e.units);
  EXPECT_THAT(erased,
              ElementsAre(ElementsAre(0u), ElementsAre(1u), ElementsAre(2u), ElementsAre(3u)));
  EXPECT_THAT(view.fallbacks, ElementsAre(TEraseFallback::Single));
  EXPECT_EQ(chip->Flash()[4 * kPage], 0x00);  // the page after stays
}

}  // namespace
}  // namespace morvane
