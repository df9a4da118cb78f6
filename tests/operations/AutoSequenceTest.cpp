#include <gmock/gmock.h>

#include <algorithm>

#include "OperationsFixture.h"

namespace morvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class AutoSequenceTest : public OperationsTest {
 protected:
  void SetUp() override {
    OperationsTest::SetUp();
    IniRec.ApStart = 1;
  }
  std::vector<uint8_t> Image(size_t size) {
    std::vector<uint8_t> image(size);
    for (size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(i * 13 + 5);
    return image;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const std::string& e : view.StatusEvents())
      if (e != "R") texts.push_back(e.substr(2));
    return texts;
  }
};

TEST_F(AutoSequenceTest, CompleteRunOnAProtectedChipInModeOne) {
  const auto image = Image(0x204);
  WriteImage(image);
  view.eraseMode = 1;
  sim::ChipConfig config;
  config.readProtected = true;
  config.writeProtected = true;
  Connect(config);
  auto ops = Operations();
  ops.AutoButtonClick();

  EXPECT_TRUE(ops.Succeeded());
  EXPECT_THAT(Texts(),
              ElementsAre("lese Hexdatei..", "Hexdatei gelesen,", "Hexdatei gelesen, verbinde",
                          "Lese Commands", "Disable ReadProtect", "Disable WriteProtect", "Lösche",
                          "OK, Chip ist gelöscht, verbunden beim 1. Sync, nach N ms",
                          "programmiere..", "programmiere $00000000", "programmiere $00000100",
                          "programmiere $00000200", "..ende, programmiert bis 00000203",
                          "vergleiche $00000000", "vergleiche $00000100", "vergleiche $00000200",
                          "programmiert in N ms, ..ende, verifiziert bis $00000203 in N ms"));
  EXPECT_THAT(beeps, ElementsAre(BeepKind::Ok, BeepKind::Ok));
  EXPECT_TRUE(std::equal(image.begin(), image.end(), chip->Flash().begin()));
  EXPECT_FALSE(chip->InBootloader());
}

TEST_F(AutoSequenceTest, UnreadableImageContactsNoChip) {
  IniRec.Hex = TempFile("fehlt.hex");
  Connect();
  auto ops = Operations();
  ops.AutoButtonClick();
  EXPECT_FALSE(ops.Succeeded());
  EXPECT_THAT(Texts(), ElementsAre("lese Hexdatei..", "keine Datei"));
  EXPECT_TRUE(chip->HostByteValues().empty());
}

TEST_F(AutoSequenceTest, FailedEraseStopsBeforeProgramming) {
  WriteImage(Image(0x10));
  Connect();
  chip->InjectFault({sim::FaultKind::Nack, 0x44, 0, 1});
  auto ops = Operations();
  ops.AutoButtonClick();
  EXPECT_FALSE(ops.Succeeded());
  EXPECT_EQ(view.text, "NAK auf ExtErase Kommando ");
  EXPECT_EQ(CountSent({0x31, 0xCE}), 0u);
  EXPECT_TRUE(chip->InBootloader());  // not started after an early stop
}

TEST_F(AutoSequenceTest, EmptyImageIsErasedThenStops) {
  WriteImage({0xFF, 0xFF});
  Connect();
  chip->Flash()[0x100] = 0x00;
  auto ops = Operations();
  ops.AutoButtonClick();
  EXPECT_FALSE(ops.Succeeded());
  EXPECT_EQ(view.text, "nichts zu programmieren");
  EXPECT_EQ(chip->Flash()[0x100], 0xFF);
  EXPECT_TRUE(chip->InBootloader());
  EXPECT_THAT(beeps, IsEmpty());
}

TEST_F(AutoSequenceTest, FailedProgrammingStopsWithoutVerify) {
  WriteImage(Image(0x10));
  Connect();
  chip->InjectFault({sim::FaultKind::Silence, 0x31, 2, 1});
  auto ops = Operations();
  ops.AutoButtonClick();
  EXPECT_FALSE(ops.Succeeded());
  EXPECT_EQ(view.text, "Fehler: 00 Timeout bei $00000000");
  EXPECT_EQ(CountSent({0x11, 0xEE}), 0u);
  EXPECT_TRUE(chip->InBootloader());
}

// A byte corrupted on its way back: the mismatch sits in the middle of the final text, a warning
// sounds, and APSTART 1 starts the application all the same.
TEST_F(AutoSequenceTest, VerifyMismatchStillStartsTheApplication) {
  const auto image = Image(0x20);
  WriteImage(image);
  Connect();
  sim::Fault corrupt{sim::FaultKind::CorruptByte, 0x11, 2, 1};
  corrupt.byteIndex = 1 + 0x10;  // after the acknowledge: data byte 0x10
  corrupt.corruptMask = 0x01;
  chip->InjectFault(corrupt);
  auto ops = Operations();
  ops.AutoButtonClick();
  EXPECT_FALSE(ops.Succeeded());
  char mismatch[64];
  std::snprintf(mismatch, sizeof mismatch, "Fehler bei 00000010 ist: %02X soll: %02X",
                image[0x10] ^ 0x01, image[0x10]);
  EXPECT_EQ(WithoutTimes(view.text), std::string("programmiert in N ms, ") + mismatch + " in N ms");
  EXPECT_THAT(beeps, ElementsAre(BeepKind::Ok, BeepKind::IconWarning));
  EXPECT_FALSE(chip->InBootloader());
}

}  // namespace
}  // namespace morvane
