#include <gmock/gmock.h>

#include "OperationsFixture.h"
#include "bootloader/Bootloader.h"

namespace morvane {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

std::string Offset(const char* prefix, uint32_t value) {
  char text[48];
  std::snprintf(text, sizeof text, "%s%08X", prefix, value);
  return text;
}

// The image of the worked example: data with gaps, the last byte that is not 0xFF at 0x2FF2.
std::vector<uint8_t> ExampleImage() {
  std::vector<uint8_t> image(0x2FF3, 0xFF);
  for (size_t i = 0; i < image.size(); ++i)
    if (i < 0x1000 || i > 0x1800) image[i] = static_cast<uint8_t>(i * 7 + 1);
  image[0x2FF2] = 0x5A;
  return image;
}

class ProgramVerifyTest : public OperationsTest {};

TEST_F(ProgramVerifyTest, ProgramsTheBlockPlanOfTheWorkedExample) {
  const auto image = ExampleImage();
  WriteImage(image);
  Connect();
  auto ops = Operations();
  ops.ProgStartButtonClick();

  EXPECT_TRUE(ops.Succeeded());
  std::vector<std::string> expected = {"T:lese Hexdatei..", "R", "T:verbinde..", "R",
                                       "T:programmiere..",  "R"};
  for (uint32_t offset = 0; offset <= 0x2F00; offset += 0x100)
    expected.insert(expected.end(), {Offset("T:programmiere $", offset), "R"});
  expected.insert(expected.end(), {"T:..ende, programmiert bis 00002FF3", "R"});
  EXPECT_THAT(view.StatusEvents(), ElementsAreArray(expected));
  EXPECT_EQ(view.events.front(), "Button:3");
  EXPECT_THAT(beeps, ElementsAre(BeepKind::Ok));
  EXPECT_EQ(CountSent({0x31, 0xCE}), 48u);
  // The last block: address 0x08002F00 and 0xF4 bytes (length byte 0xF3).
  EXPECT_EQ(CountSent({0x08, 0x00, 0x2F, 0x00, 0x27, 0xF3}), 1u);
  const auto& flash = chip->Flash();
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
  EXPECT_EQ(flash[0x2FF3], 0xFF);
}

TEST_F(ProgramVerifyTest, VerifiesWithoutTheTwoRepaints) {
  const auto image = ExampleImage();
  WriteImage(image);
  Connect();
  std::copy(image.begin(), image.end(), chip->Flash().begin());
  auto ops = Operations();
  ops.VerifyButtonClick();

  EXPECT_TRUE(ops.Succeeded());
  std::vector<std::string> expected = {"T:lese Hexdatei..", "R", "T:verbinde.."};
  for (uint32_t offset = 0; offset <= 0x2F00; offset += 0x100)
    expected.insert(expected.end(), {Offset("T:vergleiche $", offset), "R"});
  expected.push_back("T:..ende, verifiziert bis $00002FF3");
  EXPECT_THAT(view.StatusEvents(), ElementsAreArray(expected));
  EXPECT_EQ(view.events.front(), "Button:4");
  EXPECT_THAT(beeps, ElementsAre(BeepKind::Ok));
  EXPECT_EQ(ReadBase, 0x08000000u);
}

TEST_F(ProgramVerifyTest, MismatchNamesOffsetAndBothBytes) {
  std::vector<uint8_t> image(0x20, 0xFF);
  image[0x10] = 0x12;
  WriteImage(image);
  Connect();
  auto ops = Operations();
  ops.VerifyButtonClick();
  EXPECT_FALSE(ops.Succeeded());
  EXPECT_EQ(view.text, "Fehler bei 00000010 ist: FF soll: 12");
  EXPECT_THAT(beeps, ElementsAre(BeepKind::IconWarning));
}

TEST_F(ProgramVerifyTest, RefusedReadNamesTheBlockWithoutBeep) {
  FlashImage[0] = 0x00;
  Connect();
  chip->InjectFault({sim::FaultKind::Nack, 0x11, 0, 1});
  ASSERT_TRUE(SyncBootloader(*port));
  std::string result;
  VerifyImage(*port, view, result);
  EXPECT_EQ(result, "Fehler bei $00000000");
  EXPECT_EQ(view.text, "Fehler bei $00000000");
  EXPECT_THAT(beeps, IsEmpty());
}

// A failed run still ends with the application started when APSTART is 1.
TEST_F(ProgramVerifyTest, RefusedBlockStopsWithWarningAndStillStartsTheApplication) {
  IniRec.ApStart = 1;
  std::vector<uint8_t> image(0x300, 0x00);
  WriteImage(image);
  Connect();
  chip->InjectFault({sim::FaultKind::Nack, 0x31, 2, 2});
  auto ops = Operations();
  ops.ProgStartButtonClick();
  EXPECT_FALSE(ops.Succeeded());
  EXPECT_EQ(view.text, "Fehler: 1F NAK bei $00000100");
  EXPECT_EQ(CountSent({0x31, 0xCE}), 2u);
  EXPECT_THAT(beeps, ElementsAre(BeepKind::IconWarning));
  EXPECT_FALSE(chip->InBootloader());
}

TEST_F(ProgramVerifyTest, NothingToDoForAnEmptyImage) {
  WriteImage({0xFF, 0xFF, 0xFF});
  Connect();
  std::string programmed, verified;
  ProgramImage(*port, view, programmed);
  VerifyImage(*port, view, verified);
  EXPECT_EQ(programmed, "nichts zu programmieren");
  EXPECT_EQ(verified, "nichts zu verifizieren");
  EXPECT_TRUE(chip->HostByteValues().empty());
  EXPECT_THAT(beeps, IsEmpty());
}

TEST_F(ProgramVerifyTest, UnreadableImageStopsBeforeTheChip) {
  IniRec.Hex = TempFile("missing.bin");
  Connect();
  auto ops = Operations();
  ops.ProgStartButtonClick();
  EXPECT_THAT(view.StatusEvents(), ElementsAre("T:lese Hexdatei..", "R", "T:keine Datei"));
  EXPECT_TRUE(chip->HostByteValues().empty());
}

TEST(UsedImageEndTest, RoundsUpToWholeWords) {
  struct Case {
    int64_t lastUsed;  // -1: none
    uint32_t end;
  };
  for (const Case c : {Case{-1, 0}, Case{0, 4}, Case{3, 4}, Case{0x100, 0x104},
                       Case{0x2FF2, 0x2FF4}, Case{ImageSize - 1, ImageSize}}) {
    FlashImage.fill(0xFF);
    if (c.lastUsed >= 0) FlashImage[static_cast<size_t>(c.lastUsed)] = 0x00;
    EXPECT_EQ(UsedImageEnd(), c.end) << c.lastUsed;
  }
  FlashImage.fill(0xFF);
}

}  // namespace
}  // namespace morvane
