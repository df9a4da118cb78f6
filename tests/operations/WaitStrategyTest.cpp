#include <gmock/gmock.h>

#include <utility>

#include "OperationsFixture.h"
#include "serial/ForwardingDriver.h"

namespace morvane {
namespace {

// Passes everything on and counts how often the host asks for the queue length.
class QueryCounter final : public ForwardingDriver {
 public:
  using ForwardingDriver::ForwardingDriver;
  bool QueueLength(uint32_t& n) override {
    ++queries;
    return Inner().QueueLength(n);
  }
  size_t queries = 0;
};

// What a run shows of itself: everything but the way its waits spent their time.
struct Outcome {
  std::vector<std::string> texts;  // status texts and repaints, times as "N ms"
  std::vector<BeepKind> beeps;
  bool succeeded = false;
  std::vector<uint8_t> wire;  // all the host sent
  double ms = 0;              // virtual time the flow took
  size_t queries = 0;
};

struct StrategyCase {
  const char* name;
  void (TOperations::*flow)();
  int eraseMode;
  bool protectedChip;
  std::vector<sim::Fault> faults;
};

void PrintTo(const StrategyCase& c, std::ostream* os) {
  *os << c.name;
}

class WaitStrategyTest : public OperationsTest, public ::testing::WithParamInterface<StrategyCase> {
 protected:
  Outcome Run(TWaitStrategy strategy) {
    const StrategyCase& c = GetParam();
    std::vector<uint8_t> image(0x500);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 5 + 3);
    WriteImage(image);
    view = RecordingView{};
    view.eraseMode = c.eraseMode;
    view.readOutFile = TempFile("out.bin");
    view.readOutEnd = "bis 7FF";
    beeps.clear();
    sim::ChipConfig config;
    config.readProtected = c.protectedChip;
    config.writeProtected = c.protectedChip;
    chip = std::make_unique<sim::SimulatedChip>(config);
    for (const sim::Fault& f : c.faults) chip->InjectFault(f);
    auto counter = std::make_unique<QueryCounter>(chip->MakeDriver());
    QueryCounter& queries = *counter;
    port = std::make_unique<TComPort>(std::move(counter));
    port->SetWaitStrategy(strategy);
    port->SetBaud(IniRec.Baud);
    port->SetParity(2);
    port->Open();

    const uint64_t start = clock.PeekUs();
    TOperations ops(*port, view);
    (ops.*c.flow)();
    Outcome out;
    out.ms = static_cast<double>(clock.PeekUs() - start) / 1000.0;
    out.texts = view.StatusEvents();
    out.beeps = beeps;
    out.succeeded = ops.Succeeded();
    out.wire = chip->HostByteValues();
    out.queries = queries.queries;
    port.reset();
    return out;
  }
};

// The same flow twice on a fresh chip: polling and blocking waits give the same texts, beeps,
// outcome and bytes on the wire, in the same time, while the blocking one asks the port for its
// queue only a fraction as often.
TEST_P(WaitStrategyTest, SameResultsSameBytesSameTime) {
  const Outcome busy = Run(TWaitStrategy::BusyPoll);
  const Outcome block = Run(TWaitStrategy::Block);
  EXPECT_EQ(block.texts, busy.texts);
  EXPECT_EQ(block.beeps, busy.beeps);
  EXPECT_EQ(block.succeeded, busy.succeeded);
  EXPECT_EQ(block.wire, busy.wire);
  EXPECT_NEAR(block.ms, busy.ms, 2.0 + busy.ms * 0.005);
  EXPECT_LT(block.queries * 5, busy.queries);
}

INSTANTIATE_TEST_SUITE_P(
    Flows, WaitStrategyTest,
    ::testing::Values(
        StrategyCase{"AutoOnAProtectedChip", &TOperations::AutoButtonClick, 1, true, {}},
        StrategyCase{"PageErase", &TOperations::EraseAllButtonClick, 2, false, {}},
        StrategyCase{"Identify", &TOperations::TestChipButtonClick, 0, false, {}},
        StrategyCase{"ReadOut", &TOperations::AusleseButtonClick, 0, false, {}},
        StrategyCase{"BlankCheck", &TOperations::LeertestButtonClick, 0, false, {}},
        // Time limits: a data block without reply (2 s), a read block that stops short (2 s),
        // a chip that never answers the synchronisation (10 x 30 ms).
        StrategyCase{"WriteDataUnanswered",
                     &TOperations::ProgStartButtonClick,
                     0,
                     false,
                     {{sim::FaultKind::Silence, 0x31, 2, 2}}},
        StrategyCase{"ReadBlockCutShort",
                     &TOperations::VerifyButtonClick,
                     0,
                     false,
                     {{sim::FaultKind::ResetMidTransfer, 0x11, 2, 1, 100}}},
        StrategyCase{"NoSynchronisation",
                     &TOperations::ProgStartButtonClick,
                     0,
                     false,
                     {{sim::FaultKind::Silence, 0x7F, 0, 1},
                      {sim::FaultKind::Silence, 0x7F, 0, 2},
                      {sim::FaultKind::Silence, 0x7F, 0, 3},
                      {sim::FaultKind::Silence, 0x7F, 0, 4},
                      {sim::FaultKind::Silence, 0x7F, 0, 5},
                      {sim::FaultKind::Silence, 0x7F, 0, 6},
                      {sim::FaultKind::Silence, 0x7F, 0, 7},
                      {sim::FaultKind::Silence, 0x7F, 0, 8},
                      {sim::FaultKind::Silence, 0x7F, 0, 9},
                      {sim::FaultKind::Silence, 0x7F, 0, 10}}}),
    [](const ::testing::TestParamInfo<StrategyCase>& info) {
      return std::string(info.param.name);
    });

// Sleeps that end early (below 1 ms on Windows, a signal) change nothing: the waits and the
// simulated chip go on from where the clock really is.
class EarlySleepClock final : public ClockSource {
 public:
  uint64_t NowUs() override { return now_ += 20; }
  void SleepUs(uint64_t us) override { now_ += us / 2; }

 private:
  uint64_t now_ = 1'000'000;
};

TEST_F(OperationsTest, BlockingWaitsBearSleepsThatEndEarly) {
  EarlySleepClock early;
  SetClockSource(&early);
  std::vector<uint8_t> image(0x500);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 5 + 3);
  WriteImage(image);
  Connect();
  port->SetWaitStrategy(TWaitStrategy::Block);
  auto ops = Operations();
  ops.AutoButtonClick();
  SetClockSource(&clock);
  EXPECT_TRUE(ops.Succeeded()) << view.text;
  EXPECT_TRUE(std::equal(image.begin(), image.end(), chip->Flash().begin()));
}

}  // namespace
}  // namespace morvane
