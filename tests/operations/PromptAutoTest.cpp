// The command line's auto (erase, program, verify, start) on a board whose bootloader takes its
// time to listen after reset: every synchronisation sends its first 0x7F right after reset's end,
// whatever the boot delay, and the run succeeds.
#include <gmock/gmock.h>

#include <algorithm>

#include "OperationsFixture.h"

namespace morvane {
namespace {

struct AutoCase {
  const char* name;
  uint32_t bootDelayMs;
  uint32_t latencyUs;
  uint32_t usbPacket;
};

void PrintTo(const AutoCase& c, std::ostream* os) {
  *os << c.name;
}

class PromptAuto : public OperationsTest, public ::testing::WithParamInterface<AutoCase> {
 protected:
  void SetUp() override {
    OperationsTest::SetUp();
    IniRec.ApStart = 1;
  }
  // The port as the command line sets it up.
  void AsTheCommandLine() {
    port->SetWaitStrategy(TWaitStrategy::Block);
    port->SetWholeFrames(true);
    port->SetStrictReplies(true);
    port->SetPromptSync(true);
  }
  // For every reset after which the host sent something: the milliseconds from its end to that
  // first byte (its last bit on the wire), and whether it was a 0x7F.
  std::vector<std::pair<double, bool>> FirstBytesAfterResets() const {
    std::vector<std::pair<double, bool>> firsts;
    const auto& bytes = chip->HostBytes();
    for (uint64_t start : chip->BootStarts()) {
      const auto first = std::find_if(bytes.begin(), bytes.end(),
                                      [start](const sim::WireByte& b) { return b.timeUs > start; });
      if (first != bytes.end())
        firsts.emplace_back(static_cast<double>(first->timeUs - start) / 1000,
                            first->value == 0x7F);
    }
    return firsts;
  }
};

TEST_P(PromptAuto, SyncsAtOnceAfterEveryResetAndSucceeds) {
  std::vector<uint8_t> image(0x1234);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 29 + 7);
  WriteImage(image);
  sim::ChipConfig config;
  config.bootDelayMs = GetParam().bootDelayMs;
  config.replyLatencyUs = GetParam().latencyUs;
  config.usbPacket = GetParam().usbPacket;
  Connect(config);
  AsTheCommandLine();
  auto ops = Operations();
  ops.AutoButtonClick();

  EXPECT_TRUE(ops.Succeeded()) << view.text;
  EXPECT_TRUE(std::equal(image.begin(), image.end(), chip->Flash().begin()));
  // Started into its application once its boot is over.
  clock.Advance((GetParam().bootDelayMs + 1) * 1000);
  chip->NextEventUs();
  EXPECT_TRUE(chip->InApplication());
  const auto firsts = FirstBytesAfterResets();
  ASSERT_FALSE(firsts.empty());
  for (const auto& [ms, isSync] : firsts) {
    EXPECT_TRUE(isSync);
    EXPECT_GE(ms, 0);
    EXPECT_LE(ms, 3);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PromptAuto,
                         ::testing::Values(AutoCase{"Boot2ms", 2, 50, 0},
                                           AutoCase{"Boot50ms", 50, 50, 0},
                                           AutoCase{"Boot500ms", 500, 50, 0},
                                           AutoCase{"Boot50msLate100msBehindUsb", 50, 100'000, 62},
                                           AutoCase{"Boot500msBehindUsb", 500, 50, 62}),
                         [](const ::testing::TestParamInfo<AutoCase>& info) {
                           return std::string(info.param.name);
                         });

// The window's auto keeps its pauses: 100 ms from reset's end to the first 0x7F.
TEST_F(PromptAuto, TheWindowKeepsItsPauses) {
  WriteImage(std::vector<uint8_t>(0x100, 0x5A));
  Connect();
  auto ops = Operations();
  ops.AutoButtonClick();
  EXPECT_TRUE(ops.Succeeded()) << view.text;
  const auto firsts = FirstBytesAfterResets();
  ASSERT_FALSE(firsts.empty());
  for (const auto& [ms, isSync] : firsts) {
    EXPECT_TRUE(isSync);
    EXPECT_NEAR(ms, 100, 1);
  }
}

}  // namespace
}  // namespace morvane
