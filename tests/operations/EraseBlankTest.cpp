#include <gmock/gmock.h>

#include <algorithm>

#include "OperationsFixture.h"

namespace morvane {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

struct EraseCase {
  uint8_t eraseCommand;
  int mode;
  bool protectedChip;
  bool erased;
  std::string result;  // "N ms" for the times
};

void PrintTo(const EraseCase& c, std::ostream* os) {
  *os << std::hex << int{c.eraseCommand} << " mode " << c.mode
      << (c.protectedChip ? " protected" : " open");
}

class EraseModesTest : public OperationsTest, public ::testing::WithParamInterface<EraseCase> {};

constexpr int kPages = 3;
const std::string kSynced = "OK, Chip ist gelöscht, verbunden beim 1. Sync, nach N ms";
const std::string kPaged = "OK, Chip ist gelöscht, größte Löschzeit: N ms";

TEST_P(EraseModesTest, ErasesAsTheModeAndTheOfferedCommandSay) {
  const EraseCase& c = GetParam();
  sim::ChipConfig config;
  config.eraseCommand = c.eraseCommand;
  config.readProtected = c.protectedChip;
  config.writeProtected = c.protectedChip;
  IniRec.Pages = kPages;
  view.eraseMode = c.mode;
  Connect(config);
  std::fill(chip->Flash().begin(), chip->Flash().end(), uint8_t{0x00});
  view.text = "älterer Text";

  auto ops = Operations();
  ops.EraseAllButtonClick();

  EXPECT_EQ(WithoutTimes(view.text), c.result);
  EXPECT_EQ(ops.Succeeded(), c.erased);
  const bool unlock = c.mode == 1 || c.mode == 3;
  const bool paged = c.eraseCommand == 0x44 && (c.mode == 2 || c.mode == 3);
  std::vector<std::string> expected = {"T:", "T: verbinde", "R", "T:Lese Commands", "R"};
  if (unlock) {
    // After each unprotect the chip restarted and was found again at once.
    expected.insert(expected.end(), {"T:Disable ReadProtect", "R", "T:Disable WriteProtect", "R"});
  }
  expected.insert(expected.end(), {"T:Lösche", "R"});
  const int pagesTried = paged ? (c.erased ? kPages : 1) : 0;
  for (int p = 0; p < pagesTried; ++p)
    expected.insert(expected.end(), {"T:Lösche Page " + std::to_string(p), "R"});
  expected.push_back("T:" + c.result);
  EXPECT_THAT(view.StatusEvents(), ElementsAreArray(expected));

  const bool allErased =
      std::all_of(chip->Flash().begin(), chip->Flash().end(), [](uint8_t b) { return b == 0xFF; });
  const bool pagesErased =
      std::all_of(chip->Flash().begin(), chip->Flash().begin() + kPages * 0x800,
                  [](uint8_t b) { return b == 0xFF; }) &&
      chip->Flash()[kPages * 0x800] == 0x00;
  // Readout Unprotect erases the whole chip by itself, whatever the erase does afterwards.
  EXPECT_EQ(allErased, c.erased && (!paged || unlock));
  if (c.erased && paged && !unlock) {
    EXPECT_TRUE(pagesErased);
  }
  if (c.erased) {
    const std::vector<uint8_t> frame =
        c.eraseCommand == 0x43 ? std::vector<uint8_t>{0x43, 0xBC, 0xFF, 0x00}
        : paged                ? std::vector<uint8_t>{0x44, 0xBB, 0x00, 0x00, 0x00, 0x02, 0x02}
                               : std::vector<uint8_t>{0x44, 0xBB, 0xFF, 0xFF, 0x00};
    EXPECT_EQ(CountSent(frame), 1u);
  }
  EXPECT_EQ(CountSent({0x92, 0x6D}), unlock ? 1u : 0u);
  EXPECT_EQ(CountSent({0x73, 0x8C}), unlock ? 1u : 0u);
  EXPECT_THAT(beeps, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    AllModes, EraseModesTest,
    ::testing::Values(
        EraseCase{0x44, 0, false, true, kSynced}, EraseCase{0x44, 1, false, true, kSynced},
        EraseCase{0x44, 2, false, true, kPaged}, EraseCase{0x44, 3, false, true, kPaged},
        EraseCase{0x43, 0, false, true, kSynced}, EraseCase{0x43, 1, false, true, kSynced},
        EraseCase{0x43, 2, false, true, kSynced}, EraseCase{0x43, 3, false, true, kSynced},
        // A protected chip refuses the erase command unless it was unlocked first.
        EraseCase{0x44, 0, true, false, "NAK auf ExtErase Kommando "},
        EraseCase{0x44, 1, true, true, kSynced},
        EraseCase{0x44, 2, true, false, "NAK auf ExtErase Kommando "},
        EraseCase{0x44, 3, true, true, kPaged},
        EraseCase{0x43, 0, true, false, " NAK auf EraseMemory-Kommando "},
        EraseCase{0x43, 1, true, true, kSynced},
        EraseCase{0x43, 2, true, false, " NAK auf EraseMemory-Kommando "},
        EraseCase{0x43, 3, true, true, kSynced}));

// A write-protected chip acknowledges the command and refuses the erase itself.
TEST_F(OperationsTest, WriteProtectionRefusesTheEraseFrame) {
  sim::ChipConfig config;
  config.writeProtected = true;
  Connect(config);
  std::string result;
  EraseChip(*port, 0, 1, result, view);
  EXPECT_EQ(result, "NAK nach Löschen (ExtErase) ");
}

TEST_F(OperationsTest, ChipNotBackAfterUnprotectIsGivenUpAfterFourSynchronisations) {
  sim::ChipConfig config;
  config.readProtected = true;
  Connect(config);
  for (int n = 2; n <= 41; ++n) chip->InjectFault({sim::FaultKind::Silence, 0x7F, 0, n});
  std::string result;
  EraseChip(*port, 1, 1, result, view);
  EXPECT_EQ(result, "keine Verbindung zum Chip");
  EXPECT_EQ(view.text, "Disable ReadProtect");
  EXPECT_EQ(CountSent({0x7F}), 41u);
  EXPECT_EQ(CountSent({0x73, 0x8C}), 0u);
  EXPECT_EQ(CountSent({0x44, 0xBB}), 0u);
}

// A bootloader that offers neither erase command gets none sent, and no unprotect either.
TEST_F(OperationsTest, EraseIsRefusedWithoutAnOfferedEraseCommand) {
  sim::ChipConfig config;
  config.eraseCommand = 0x00;
  config.readProtected = true;
  Connect(config);
  std::string result;
  EraseChip(*port, 1, 1, result, view);
  EXPECT_EQ(result, "Bootlader bietet kein Löschkommando an (weder 43 noch 44), nichts gelöscht");
  const auto sent = chip->HostByteValues();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_THAT(std::vector<uint8_t>(sent.end() - 2, sent.end()), ElementsAre(0x00, 0xFF));
  EXPECT_TRUE(chip->ReadProtected());
}

TEST_F(OperationsTest, EraseWithoutChipReportsNoConnection) {
  Connect();
  for (int n = 1; n <= 10; ++n) chip->InjectFault({sim::FaultKind::Silence, 0x7F, 0, n});
  auto ops = Operations();
  ops.EraseAllButtonClick();
  EXPECT_EQ(view.text, "keine Verbindung zum Chip");
  EXPECT_FALSE(ops.Succeeded());
}

class BlankCheckTest : public OperationsTest {
 protected:
  void SetUp() override {
    OperationsTest::SetUp();
    IniRec.FLeng = 0x1000;
  }
};

TEST_F(BlankCheckTest, ErasedChipIsBlankUpToFleng) {
  IniRec.ApStart = 1;
  Connect();
  auto ops = Operations();
  ops.LeertestButtonClick();
  EXPECT_TRUE(ops.Succeeded());
  std::vector<std::string> expected = {"T:Bootlader ok."};
  for (uint32_t a = 0x08000000; a < 0x08001000; a += 0x100) {
    char text[32];
    std::snprintf(text, sizeof text, "T:teste $%08X", a);
    expected.insert(expected.end(), {text, "R"});
  }
  expected.push_back("T:Chip ist leer bis $00001000");
  EXPECT_THAT(view.StatusEvents(), ElementsAreArray(expected));
  EXPECT_THAT(beeps, IsEmpty());
  EXPECT_FALSE(chip->InBootloader());  // APSTART 1 started the application
}

// FLENG not a multiple of 256: the last block reaches past it and all of it is checked.
TEST_F(BlankCheckTest, UsedChipIsNotBlankAtItsFirstUsedByte) {
  IniRec.FLeng = 0x1001;
  Connect();
  chip->Flash()[0x10FE] = 0x00;
  std::string result;
  BlankCheck(*port, view, result);
  EXPECT_EQ(result, "Chip nicht leer bei $000010FE");
  EXPECT_THAT(beeps, ElementsAre(BeepKind::IconInformation));
  EXPECT_EQ(ReadBase, 0x08000000u);
}

TEST_F(BlankCheckTest, RefusedReadNamesTheBlockWithoutBeep) {
  Connect();
  chip->InjectFault({sim::FaultKind::Nack, 0x11, 0, 2});
  std::string result;
  BlankCheck(*port, view, result);
  EXPECT_EQ(result, "00000100 NAK auf Lesekommando ");
  EXPECT_THAT(beeps, IsEmpty());
}

TEST_F(BlankCheckTest, NoAnswerBeepsInformation) {
  Connect();
  for (int n = 1; n <= 10; ++n) chip->InjectFault({sim::FaultKind::Silence, 0x7F, 0, n});
  std::string result;
  BlankCheck(*port, view, result);
  EXPECT_EQ(result, "Bootlader reagiert nicht");
  EXPECT_THAT(beeps, ElementsAre(BeepKind::IconInformation));
}

// ReadBackImage holds 2 MiB: a longer flash is read up to there, and not called blank.
TEST_F(BlankCheckTest, FlashBeyondTheBufferIsCheckedUpToItAndNotCalledBlank) {
  IniRec.FLeng = 0x400000;
  // 2 MiB of reads, kept short: a fast line and a coarse clock.
  IniRec.Baud = 2000000;
  VirtualClock coarse(100);
  ScopedClock coarseClock(coarse);
  sim::ChipConfig config;
  config.flashSize = 0x400000;
  Connect(config);
  chip->Flash()[0x200000] = 0x00;  // beyond the buffer: never read
  auto ops = Operations();
  ops.LeertestButtonClick();
  EXPECT_FALSE(ops.Succeeded());
  EXPECT_EQ(view.text,
            "leer bis $00200000, Rest nicht geprüft: Flash größer als der 2-MiB-Lesepuffer");
  EXPECT_EQ(std::count(view.events.begin(), view.events.end(), "T:teste $081FFF00"), 1);
  EXPECT_EQ(std::count(view.events.begin(), view.events.end(), "T:teste $08200000"), 0);
}

}  // namespace
}  // namespace morvane
