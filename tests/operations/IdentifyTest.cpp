#include <gmock/gmock.h>

#include "OperationsFixture.h"

namespace morvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A port that never opens: no board, no cable.
class DeadDriver final : public SerialDriver {
 public:
  bool Open(const std::string&) override { return false; }
  bool IsOpen() const override { return false; }
  void Close() override {}
  bool GetState(DeviceState&) override { return false; }
  bool SetState(const DeviceState&) override { return false; }
  bool EscapeFunction(int) override { return false; }
  bool QueueLength(uint32_t& n) override { return (n = 0), false; }
  bool Read(uint8_t*, uint32_t, uint32_t& got) override { return (got = 0), false; }
  bool Write(const uint8_t*, uint32_t, uint32_t& n) override { return (n = 0), false; }
  bool Purge() override { return false; }
};

class IdentifyTest : public OperationsTest {
 protected:
  void AddTarget(const std::string& name, uint32_t id, uint32_t end, int pages, char type) {
    TTargetRec& t = TargetTable[static_cast<size_t>(TargetCount++)];
    t = TTargetRec{};
    t.Name = name;
    t.ChipId = id;
    t.FlashStart = 0x08000000;
    t.FlashEnd = end;
    t.PageCount = pages;
    t.PageType = type;
    view.chipItems.push_back(TargetDisplayLine(t));
  }
  static sim::ChipConfig Example() {
    sim::ChipConfig config;
    config.bootloaderVersion = 0x22;
    config.productId = 0x0410;
    config.eraseCommand = 0x44;
    return config;
  }
};

TEST_F(IdentifyTest, WorkedExampleListsAnswersAndTakesTheCatalogueEntry) {
  AddTarget("Other", 0x0413, 0x080FFFFF, 4, 'S');
  AddTarget("STM32F103 medium", 0x0410, 0x0801FFFF, 128, 'P');
  AddTarget("Twin", 0x0410, 0x0800FFFF, 64, 'P');  // the first entry with the ID wins
  Connect(Example());
  auto ops = Operations();
  ops.TestChipButtonClick();

  EXPECT_TRUE(ops.Succeeded());
  EXPECT_THAT(view.answers,
              ElementsAre("Bootlader Version 2.2", "00 Get Commands", "01 Get Laderversion",
                          "02 Get Chip ID", "11 Read Memory", "21 Go Command", "31 Write Memory",
                          "44 Extended Erase Memory", "63 Write Protect",
                          "73 Disable Write Protect", "82 Enable Read Protect",
                          "92 Disable Read Protect", "Opts:22 00 00 ", "Chip ID: 0410"));
  EXPECT_THAT(view.StatusEvents(),
              ElementsAre("T:warte..", "R", "T:verbunden beim 1. Sync, nach N ms", "R",
                          "T:Len 11: 22 00 01 02 11 21 31 44 63 73 82 92  ack 22 00 00 "));
  EXPECT_EQ(view.events.front(), "Button:0");
  EXPECT_EQ(view.chipText, view.chipItems[1]);
  EXPECT_EQ(view.events.back(), "ShowChipInfo");
  EXPECT_EQ(IniRec.ChipNam, "STM32F103 medium");
  EXPECT_EQ(IniRec.FLeng, 0x20000u);
  EXPECT_EQ(IniRec.Pages, 128);
  EXPECT_EQ(IniRec.PageTyp, 'P');
  EXPECT_THAT(beeps, ElementsAre(BeepKind::Ok));
  // After the synchronisation: Get, Get Version and Get ID, nothing else.
  const auto sent = chip->HostByteValues();
  ASSERT_GE(sent.size(), 6u);
  EXPECT_THAT(std::vector<uint8_t>(sent.end() - 6, sent.end()),
              ElementsAre(0x00, 0xFF, 0x01, 0xFE, 0x02, 0xFD));
}

TEST_F(IdentifyTest, UnknownChipKeepsSettingsAndDoesNotBeep) {
  AddTarget("Other", 0x0413, 0x080FFFFF, 4, 'S');
  Connect(Example());
  auto ops = Operations();
  ops.TestChipButtonClick();
  EXPECT_TRUE(ops.Succeeded());
  EXPECT_EQ(view.answers.back(), "Chip ID: 0410");
  EXPECT_EQ(view.chipText, "suche..");
  EXPECT_EQ(IniRec.ChipNam, "STM32F???");
  EXPECT_EQ(IniRec.FLeng, 0x40000u);
  EXPECT_THAT(beeps, IsEmpty());
}

TEST_F(IdentifyTest, NoBoardLeavesListEmptyAndComboSearching) {
  port = std::make_unique<TComPort>(std::make_unique<DeadDriver>());
  auto ops = Operations();
  ops.TestChipButtonClick();
  EXPECT_FALSE(ops.Succeeded());
  EXPECT_EQ(view.text, "Bootlader reagiert nicht  Timeout beim Synchronisieren");
  EXPECT_THAT(view.answers, IsEmpty());
  EXPECT_EQ(view.chipText, "suche..");
  EXPECT_THAT(beeps, IsEmpty());
}

TEST_F(IdentifyTest, RefusedGetEndsWithoutSummary) {
  Connect(Example());
  chip->InjectFault({sim::FaultKind::Nack, 0x00, 0, 1});
  auto ops = Operations();
  ops.TestChipButtonClick();
  EXPECT_FALSE(ops.Succeeded());
  EXPECT_EQ(view.text, "kein Ack vom Bootlader");
  EXPECT_THAT(view.answers, IsEmpty());
}

// An unknown command code gets its own line; a Get answer cut short has its last byte judged as
// the acknowledge, so that byte shows only in the summary, behind a "?".
TEST_F(IdentifyTest, UnknownCommandAndCutShortAnswer) {
  Connect(Example());
  sim::Fault unknown{sim::FaultKind::CorruptByte, 0x00, 0, 1};
  unknown.byteIndex = 3;  // the first command code, 0x00
  unknown.corruptMask = 0xA1;
  chip->InjectFault(unknown);
  auto ops = Operations();
  ops.TestChipButtonClick();
  ASSERT_GE(view.answers.size(), 2u);
  EXPECT_EQ(view.answers[1], "A1 etc");
  EXPECT_EQ(view.answers[2], "01 Get Laderversion");

  sim::Fault cut{sim::FaultKind::DropByte, 0x00, 0, 1};
  cut.byteIndex = 14;  // the closing acknowledge
  chip->InjectFault(cut);
  ops.TestChipButtonClick();
  EXPECT_EQ(view.text, "Len 11: 22 00 01 02 11 21 31 44 63 73 82 ?9222 00 00 ");
  EXPECT_EQ(view.answers[10], "82 Enable Read Protect");
  EXPECT_EQ(view.answers[11], "Opts:22 00 00 ");
}

// Without both ID bytes there is no product ID: the line says so, and the catalogue (whose entry
// has the ID 0 that a missing answer would otherwise turn into) is not searched.
TEST_F(IdentifyTest, GetIdWithoutAnswerSkipsTheCatalogue) {
  AddTarget("Zero", 0x0000, 0x0801FFFF, 128, 'P');
  Connect(Example());
  chip->InjectFault({sim::FaultKind::Silence, 0x02, 0, 1});
  auto ops = Operations();
  ops.TestChipButtonClick();
  EXPECT_TRUE(ops.Succeeded());
  EXPECT_EQ(view.answers.back(), "Chip ID: Antwort zu kurz (0 Bytes)");
  EXPECT_EQ(view.text, "Len 11: 22 00 01 02 11 21 31 44 63 73 82 92  ack 22 00 00 ");
  EXPECT_EQ(view.chipText, "suche..");
  EXPECT_EQ(IniRec.ChipNam, "STM32F???");
  EXPECT_THAT(beeps, IsEmpty());
}

}  // namespace
}  // namespace morvane
