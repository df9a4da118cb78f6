#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>

#include "OperationsFixture.h"

namespace morvane {
namespace {

using ::testing::ElementsAreArray;

constexpr uint32_t kFlash = 0x08000000;

std::string Describe(const TProgressEvent& e) {
  const char* phase = "?";
  switch (e.Phase) {
    case TProgressPhase::Erase:
      phase = "erase";
      break;
    case TProgressPhase::Program:
      phase = "program";
      break;
    case TProgressPhase::Verify:
      phase = "verify";
      break;
    case TProgressPhase::BlankCheck:
      phase = "blank";
      break;
    case TProgressPhase::ReadOut:
      phase = "read";
      break;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%s %X/%X", phase, e.Done, e.Total);
  return text;
}

// What a phase of blocks reports: the bytes before each block of `step`, and the total once
// the last block succeeded (unless it stops after the block at stopAfter).
std::vector<std::string> Steps(const char* phase, uint32_t total, uint32_t step = 0x100,
                               uint32_t stopAfter = UINT32_MAX) {
  std::vector<std::string> steps;
  char text[64];
  for (uint32_t done = 0; done < total; done += step) {
    std::snprintf(text, sizeof text, "%s %X/%X", phase, done, total);
    steps.push_back(text);
    if (done == stopAfter) return steps;
  }
  std::snprintf(text, sizeof text, "%s %X/%X", phase, total, total);
  steps.push_back(text);
  return steps;
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<uint8_t> Image(size_t size) {
  std::vector<uint8_t> image(size);
  for (size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);
  return image;
}

class ProgressEventsTest : public OperationsTest {
 protected:
  void SetUp() override {
    OperationsTest::SetUp();
    IniRec.FLeng = 0x4000;
    IniRec.Pages = 4;
  }
  // Each event points at FLASH + its bytes, and within a phase the bytes only grow.
  void ExpectConsistent() const {
    for (size_t i = 0; i < view.progress.size(); ++i) {
      const TProgressEvent& e = view.progress[i];
      EXPECT_EQ(e.Address, kFlash + e.Done) << i;
      EXPECT_LE(e.Done, e.Total) << i;
      if (i > 0 && view.progress[i - 1].Phase == e.Phase) {
        EXPECT_GE(e.Done, view.progress[i - 1].Done) << i;
        EXPECT_EQ(e.Total, view.progress[i - 1].Total) << i;
      }
    }
  }
  std::vector<std::string> Described() const {
    std::vector<std::string> out;
    for (const TProgressEvent& e : view.progress) out.push_back(Describe(e));
    return out;
  }
};

TEST_F(ProgressEventsTest, ProgramReportsEachBlockAndTheRoundedEnd) {
  WriteImage(Image(0x2FF3));  // the used range ends at 0x2FF4
  Connect();
  Operations().ProgStartButtonClick();
  EXPECT_THAT(Described(), ElementsAreArray(Steps("program", 0x2FF4)));
  ExpectConsistent();
}

TEST_F(ProgressEventsTest, VerifyReportsTheComparedBytes) {
  const auto image = Image(0x2FF3);
  WriteImage(image);
  Connect();
  std::copy(image.begin(), image.end(), chip->Flash().begin());
  Operations().VerifyButtonClick();
  EXPECT_THAT(Described(), ElementsAreArray(Steps("verify", 0x2FF4)));
  ExpectConsistent();
}

TEST_F(ProgressEventsTest, AutoRunsEraseProgramAndVerifyInTurn) {
  WriteImage(Image(0x300));
  Connect();
  Operations().AutoButtonClick();
  EXPECT_THAT(Described(), ElementsAreArray(Join(
                               Join({"erase 0/4000", "erase 4000/4000"}, Steps("program", 0x300)),
                               Steps("verify", 0x300))));
  ExpectConsistent();
}

// A failing block ends the phase where it stood: no final event claims the total.
TEST_F(ProgressEventsTest, FailedProgrammingStopsAtTheFailingBlock) {
  WriteImage(Image(0x800));
  Connect();
  chip->InjectFault({sim::FaultKind::Nack, 0x31, 2, 3});
  Operations().ProgStartButtonClick();
  EXPECT_THAT(Described(), ElementsAreArray(Steps("program", 0x800, 0x100, 0x200)));
}

TEST_F(ProgressEventsTest, VerifyMismatchStopsAtItsBlock) {
  WriteImage(Image(0x400));
  Connect();
  std::fill(chip->Flash().begin(), chip->Flash().begin() + 0x200, uint8_t{1});
  const auto image = Image(0x400);
  std::copy(image.begin(), image.begin() + 0x100, chip->Flash().begin());
  Operations().VerifyButtonClick();
  EXPECT_THAT(Described(), ElementsAreArray(Steps("verify", 0x400, 0x100, 0x100)));
}

// FLENG not a multiple of 256: the last block reaches past it, the phase ends at FLENG.
TEST_F(ProgressEventsTest, BlankCheckCoversFleng) {
  IniRec.FLeng = 0x1080;
  Connect();
  Operations().LeertestButtonClick();
  EXPECT_THAT(Described(), ElementsAreArray(Steps("blank", 0x1080)));
  ExpectConsistent();
}

TEST_F(ProgressEventsTest, ReadOutCountsTheBytesOfTheFile) {
  view.readOutEnd = "bis 1000";
  view.readOutFile = TempFile("out.bin");
  Connect();
  Operations().AusleseButtonClick();
  EXPECT_THAT(Described(), ElementsAreArray(Steps("read", 0x1001)));
  ExpectConsistent();
}

// Page by page the erase reports the share of FLENG before each page.
TEST_F(ProgressEventsTest, PageEraseReportsEachPage) {
  view.eraseMode = 2;
  Connect();
  Operations().EraseAllButtonClick();
  EXPECT_THAT(Described(),
              ElementsAreArray({"erase 0/4000", "erase 0/4000", "erase 1000/4000",
                                "erase 2000/4000", "erase 3000/4000", "erase 4000/4000"}));
  ExpectConsistent();
}

TEST_F(ProgressEventsTest, IdentifyHandsOnTheChipId) {
  sim::ChipConfig config;
  config.productId = 0x0410;
  Connect(config);
  Operations().TestChipButtonClick();
  EXPECT_EQ(view.chipIds, std::vector<uint32_t>{0x0410});
  EXPECT_TRUE(view.progress.empty());
}

}  // namespace
}  // namespace morvane
