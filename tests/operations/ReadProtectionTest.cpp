// Setting and lifting the read protection against the simulated chip in virtual time, with the
// command line's port: whatever the replies were (lost, garbled, refused, cut by a stop), the
// state that the routines report is the chip's.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "operations/ReadProtection.h"
#include "platform/StopRequest.h"
#include "platform/VirtualClock.h"
#include "serial/ComPort.h"
#include "settings/Settings.h"
#include "sim/SimulatedChip.h"

namespace morvane {
namespace {

// Virtual time that asks for a stop once it reaches a given moment, as a signal would.
class StoppingClock final : public ClockSource {
 public:
  uint64_t NowUs() override {
    const uint64_t now = inner_.NowUs();
    if (stopAtUs_ && now >= *stopAtUs_) Stop();
    return now;
  }
  void SleepUs(uint64_t us) override { inner_.SleepUs(us); }
  uint64_t PeekUs() const { return inner_.PeekUs(); }
  void StopAt(uint64_t us) { stopAtUs_ = us; }

 private:
  void Stop() {
    stopAtUs_.reset();
    RequestStop();
  }

  VirtualClock inner_{20};
  std::optional<uint64_t> stopAtUs_;
};

enum class Change { Protect, Unprotect };

const char* StateName(TProtection state) {
  switch (state) {
    case TProtection::Protected:
      return "Protected";
    case TProtection::Unprotected:
      return "Unprotected";
    case TProtection::Unknown:
      break;
  }
  return "Unknown";
}

constexpr int64_t kNoStop = -1;
constexpr int64_t kStopFirst = -2;

struct ChangeCase {
  const char* name;
  Change change;
  bool protectedBefore;
  std::vector<sim::Fault> faults;
  int64_t stopAfterMs;  // from the start of the change; kNoStop, kStopFirst (before it)
  const char* state;    // StateName, which must also be the chip's
  double maxMs;
};

void PrintTo(const ChangeCase& c, std::ostream* os) {
  *os << c.name;
}

sim::Fault SecondReply(sim::FaultKind kind, uint8_t command) {
  return {kind, command, 2, 1, 0, 0xFF};
}

class ReadProtectionChange : public ::testing::TestWithParam<ChangeCase> {
 protected:
  void SetUp() override {
    ClearIniRec();
    ApplyDefaults();  // reset on DTR, BOOT0 on RTS, as the chip model is wired
    IniRec.Baud = 115200;
    IniRec.Flash = 0x08000000;
    IniRec.FLeng = 0x80000;
    IniRec.ApStart = 0;
    chip_ = std::make_unique<sim::SimulatedChip>();
    chip_->SetProtection(GetParam().protectedBefore, false);
    for (const sim::Fault& f : GetParam().faults) chip_->InjectFault(f);
    // As the command line has its port, but for the waits.
    port_ = std::make_unique<TComPort>(chip_->MakeDriver());
    port_->SetBaud(IniRec.Baud);
    port_->SetParity(2);
    // Polled, so that the stop lands at its moment: the model's driver sleeps through a signal.
    port_->SetWaitStrategy(TWaitStrategy::BusyPoll);
    port_->SetWholeFrames(true);
    port_->SetStrictReplies(true);
    ASSERT_TRUE(port_->Open());
    ASSERT_TRUE(SyncBootloader(*port_)) << LinkMessage;
  }
  void TearDown() override {
    port_.reset();
    ClearStopRequest();
  }

  StoppingClock clock_;
  ScopedClock scoped_{clock_};
  std::unique_ptr<sim::SimulatedChip> chip_;
  std::unique_ptr<TComPort> port_;
  size_t sentBefore_ = 0;
};

TEST_P(ReadProtectionChange, ReportsTheChipsState) {
  const ChangeCase& c = GetParam();
  sentBefore_ = chip_->HostBytes().size();
  const uint64_t start = clock_.PeekUs();
  if (c.stopAfterMs == kStopFirst) RequestStop();
  if (c.stopAfterMs >= 0) clock_.StopAt(start + static_cast<uint64_t>(c.stopAfterMs) * 1000);
  const TProtectionChange r =
      c.change == Change::Protect ? SetReadProtection(*port_) : LiftReadProtection(*port_, 19000);
  const double ms = static_cast<double>(clock_.PeekUs() - start) / 1000;

  EXPECT_EQ(StateName(r.state), std::string(c.state));
  EXPECT_LE(ms, c.maxMs);
  EXPECT_EQ(r.stopped, c.stopAfterMs >= 0);
  if (c.stopAfterMs == kStopFirst) {
    // Nothing goes out after a stop, so nothing is asked either.
    EXPECT_FALSE(r.sent);
    EXPECT_EQ(chip_->HostBytes().size(), sentBefore_);
    EXPECT_EQ(chip_->ReadProtected(), c.protectedBefore);
  } else {
    EXPECT_TRUE(r.sent);
    EXPECT_TRUE(r.listening);
    // What the routines report is the chip's own state.
    if (r.state != TProtection::Unknown) {
      EXPECT_EQ(StateName(r.state),
                std::string(StateName(chip_->ReadProtected() ? TProtection::Protected
                                                             : TProtection::Unprotected)))
          << "the chip's own state";
    }
  }
  EXPECT_EQ(StopRequested(), c.stopAfterMs != kNoStop) << "the stop stays for the front end";
  EXPECT_EQ(port_->InCount(), 0) << "a reply left for the next command";
}

using sim::FaultKind;

INSTANTIATE_TEST_SUITE_P(
    Table, ReadProtectionChange,
    ::testing::Values(
        ChangeCase{"ProtectAcknowledged", Change::Protect, false, {}, kNoStop, "Protected", 500},
        ChangeCase{"ProtectSecondReplyLost",
                   Change::Protect,
                   false,
                   {SecondReply(FaultKind::DropByte, 0x82)},
                   kNoStop,
                   "Protected",
                   1500},
        ChangeCase{"ProtectSecondReplyGarbled",
                   Change::Protect,
                   false,
                   {SecondReply(FaultKind::CorruptByte, 0x82)},
                   kNoStop,
                   "Protected",
                   500},
        ChangeCase{"ProtectRefused",
                   Change::Protect,
                   false,
                   {SecondReply(FaultKind::Nack, 0x82)},
                   kNoStop,
                   "Unprotected",
                   800},
        ChangeCase{"ProtectFirstReplyLost",
                   Change::Protect,
                   false,
                   {{FaultKind::DropByte, 0x82, 0, 1, 0, 0xFF}},
                   kNoStop,
                   "Protected",
                   1500},
        ChangeCase{"ProtectedAlready", Change::Protect, true, {}, kNoStop, "Protected", 200},
        ChangeCase{"ProtectStoppedDuringItsWork",
                   Change::Protect,
                   false,
                   {SecondReply(FaultKind::Silence, 0x82)},
                   5,
                   "Protected",
                   StopGraceMs + 10},
        // The first question after the restart goes unanswered; the second is answered.
        ChangeCase{"ProtectProbeUnansweredOnce",
                   Change::Protect,
                   false,
                   {{FaultKind::Silence, 0x11, 0, 1, 0, 0xFF}},
                   kNoStop,
                   "Protected",
                   800},
        ChangeCase{
            "ProtectProbeUnansweredTwice",
            Change::Protect,
            false,
            {{FaultKind::Silence, 0x11, 0, 1, 0, 0xFF}, {FaultKind::Silence, 0x11, 0, 2, 0, 0xFF}},
            kNoStop,
            "Unknown",
            1000},
        ChangeCase{"ProtectStoppedBefore", Change::Protect, false, {}, kStopFirst, "Unknown", 1},
        ChangeCase{
            "UnprotectAcknowledged", Change::Unprotect, true, {}, kNoStop, "Unprotected", 500},
        // Not the 19 s that the erase may take.
        ChangeCase{"UnprotectSecondReplyLost",
                   Change::Unprotect,
                   true,
                   {SecondReply(FaultKind::DropByte, 0x92)},
                   kNoStop,
                   "Unprotected",
                   1500},
        ChangeCase{"UnprotectSecondReplyGarbled",
                   Change::Unprotect,
                   true,
                   {SecondReply(FaultKind::CorruptByte, 0x92)},
                   kNoStop,
                   "Unprotected",
                   500},
        ChangeCase{"UnprotectRefused",
                   Change::Unprotect,
                   true,
                   {SecondReply(FaultKind::Nack, 0x92)},
                   kNoStop,
                   "Protected",
                   800},
        ChangeCase{"UnprotectStoppedDuringItsWork",
                   Change::Unprotect,
                   true,
                   {SecondReply(FaultKind::Silence, 0x92)},
                   5,
                   "Unprotected",
                   StopGraceMs + 10}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvane
