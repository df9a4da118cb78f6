// The blocking wait for input in virtual time, against arrival patterns of a real line: bytes
// one at a time at the line's pace, in packets as USB serial adapters hand them over, all at
// once, too few, none.
#include "serial/InputWait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/StopRequest.h"
#include "platform/VirtualClock.h"

namespace morvane {
namespace {

constexpr uint32_t kBaud = 115200;
constexpr uint64_t kLineByteUs = 96;  // 8E1 at 115200 baud: 95.5 us
constexpr uint64_t kStartUs = 1'000'000;
constexpr uint64_t kMaxUs = 200'000;

// A device whose bytes arrive at given times. It counts every call that puts the caller to
// sleep and wakes it again: the wait's cost in processor time and system calls.
class ScheduledArrivals final : public TArrivalSource {
 public:
  ScheduledArrivals(VirtualClock& clock, std::vector<uint64_t> arrivals)
      : clock_(clock), arrivals_(std::move(arrivals)) {}

  uint32_t Held() const override { return held_; }
  uint32_t Take() override {
    held_ = Arrived(clock_.PeekUs());
    return held_;
  }
  Wake AwaitArrival(uint64_t maxUs) override {
    ++wakeUps;
    const uint64_t now = clock_.PeekUs();
    if (Arrived(now) > held_) return Wake::Arrived;
    const uint64_t next = held_ < arrivals_.size() ? arrivals_[held_] : UINT64_MAX;
    if (next > now + maxUs) {
      clock_.Advance(maxUs);
      return Wake::TimedOut;
    }
    clock_.Advance(next - now);
    return Wake::Arrived;
  }
  bool Pause(uint64_t us) override {
    ++wakeUps;
    clock_.Advance(us);
    return true;
  }

  // When the n-th byte (from 1) reached the driver.
  uint64_t ArrivalOf(uint32_t n) const { return arrivals_.at(n - 1); }
  int wakeUps = 0;

 private:
  uint32_t Arrived(uint64_t now) const {
    return static_cast<uint32_t>(std::upper_bound(arrivals_.begin(), arrivals_.end(), now) -
                                 arrivals_.begin());
  }

  VirtualClock& clock_;
  std::vector<uint64_t> arrivals_;  // sorted
  uint32_t held_ = 0;
};

// When each of `count` bytes, sent back to back from `firstUs` on, has crossed the line.
std::vector<uint64_t> OnTheLine(uint32_t count, uint64_t firstUs) {
  std::vector<uint64_t> at;
  for (uint32_t i = 0; i < count; ++i) at.push_back(firstUs + (i + 1) * kLineByteUs);
  return at;
}

// The same bytes behind a USB serial adapter: a packet goes to the host when it holds `packet`
// bytes or `latencyUs` after its first byte.
std::vector<uint64_t> ThroughAdapter(const std::vector<uint64_t>& line, size_t packet,
                                     uint64_t latencyUs) {
  std::vector<uint64_t> at(line.size());
  size_t first = 0;
  while (first < line.size()) {
    const uint64_t due = line[first] + latencyUs;
    size_t end = first;
    while (end < line.size() && end - first < packet && line[end] <= due) ++end;
    const uint64_t handedOver = end - first == packet ? line[end - 1] : due;
    std::fill(at.begin() + static_cast<long>(first), at.begin() + static_cast<long>(end),
              handedOver);
    first = end;
  }
  return at;
}

struct ArrivalCase {
  const char* name;
  std::vector<uint64_t> arrivals;  // us after the start of the wait
  uint32_t count;
  int mostWakeUps;  // one per byte would be a busy wait in disguise
};

void PrintTo(const ArrivalCase& c, std::ostream* os) {
  *os << c.name;
}

const std::vector<uint64_t> kBlockOnTheLine = OnTheLine(257, 500);  // ACK and 256 data bytes

class InputWait : public ::testing::TestWithParam<ArrivalCase> {
 protected:
  void TearDown() override { ClearStopRequest(); }
  VirtualClock clock_{0, kStartUs};
  ScopedClock scoped_{clock_};
};

TEST_P(InputWait, EndsWithinHalfAMillisecondOfTheBytesOrTheLimit) {
  const ArrivalCase& c = GetParam();
  std::vector<uint64_t> at;
  for (uint64_t us : c.arrivals) at.push_back(kStartUs + us);
  ScheduledArrivals device(clock_, at);
  AwaitBytes(device, c.count, kMaxUs, MinByteUs(kBaud, 2));
  const uint64_t end = clock_.PeekUs();
  if (c.count <= at.size() && device.ArrivalOf(c.count) <= kStartUs + kMaxUs) {
    EXPECT_GE(device.Held(), c.count);
    EXPECT_GE(end, device.ArrivalOf(c.count));
    EXPECT_LE(end, device.ArrivalOf(c.count) + 500);
  } else {
    EXPECT_LT(device.Held(), c.count);
    EXPECT_GE(end, kStartUs + kMaxUs);
    EXPECT_LE(end, kStartUs + kMaxUs + 500);
  }
  EXPECT_LE(device.wakeUps, c.mostWakeUps);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, InputWait,
    ::testing::Values(ArrivalCase{"OneAtATime", kBlockOnTheLine, 257, 8},
                      ArrivalCase{"OneAtATimeFirstByteOnly", kBlockOnTheLine, 1, 1},
                      ArrivalCase{"PacketsFullBeforeTheLatencyTimer",
                                  ThroughAdapter(kBlockOnTheLine, 62, 16'000), 257, 10},
                      ArrivalCase{"PacketsCutByTheLatencyTimer",
                                  ThroughAdapter(kBlockOnTheLine, 62, 1000), 257, 12},
                      ArrivalCase{"LoneByteAfterTheLatencyTimer",
                                  ThroughAdapter(OnTheLine(1, 50), 62, 16'000), 1, 1},
                      ArrivalCase{"AllAtOnce", std::vector<uint64_t>(257, 30'000), 257, 2},
                      ArrivalCase{"AllThereBeforeTheWait", std::vector<uint64_t>(20, 0), 20, 1},
                      ArrivalCase{"TooFewComeTheLimitEndsIt", OnTheLine(100, 500), 257, 12},
                      ArrivalCase{"TheLastOneAfterTheLimit",
                                  OnTheLine(257, kMaxUs - 257 * kLineByteUs + 40), 257, 12},
                      ArrivalCase{"NothingComes", {}, 1, 5}),
    [](const ::testing::TestParamInfo<ArrivalCase>& info) { return std::string(info.param.name); });

// A device that can give nothing (hung up, pulled out) says so at once; the wait sleeps its time
// instead of asking it over and over.
class FailingDevice final : public TArrivalSource {
 public:
  explicit FailingDevice(VirtualClock& clock, bool claimsInput)
      : clock_(clock), claims_(claimsInput) {}
  uint32_t Held() const override { return 0; }
  uint32_t Take() override { return 0; }
  Wake AwaitArrival(uint64_t) override {
    ++calls;
    return claims_ ? Wake::Arrived : Wake::Failed;
  }
  bool Pause(uint64_t us) override {
    ++calls;
    clock_.Advance(us);
    return true;
  }
  int calls = 0;

 private:
  VirtualClock& clock_;
  bool claims_;
};

TEST_F(InputWait, AFailingDeviceIsSleptOnUntilTheLimit) {
  for (const bool claimsInput : {false, true}) {
    clock_.Advance(1);
    const uint64_t start = clock_.PeekUs();
    FailingDevice device(clock_, claimsInput);
    AwaitBytes(device, 1, kMaxUs, MinByteUs(kBaud, 2));
    EXPECT_EQ(clock_.PeekUs() - start, kMaxUs) << claimsInput;
    EXPECT_LE(device.calls, 20) << claimsInput;
  }
}

// A signal ends the wait at once, so that the caller looks at its deadline and at a stop
// request; while a stop is requested the wait does not block at all.
class InterruptedDevice final : public TArrivalSource {
 public:
  uint32_t Held() const override { return 0; }
  uint32_t Take() override { return 0; }
  Wake AwaitArrival(uint64_t) override {
    ++calls;
    return Wake::Interrupted;
  }
  bool Pause(uint64_t) override {
    ++calls;
    return false;
  }
  int calls = 0;
};

TEST_F(InputWait, ASignalOrAStopRequestEndsItAtOnce) {
  InterruptedDevice device;
  const uint64_t start = clock_.PeekUs();
  AwaitBytes(device, 1, kMaxUs, MinByteUs(kBaud, 2));
  EXPECT_EQ(device.calls, 1);
  EXPECT_EQ(clock_.PeekUs(), start);

  ScheduledArrivals silent(clock_, {});
  RequestStop();
  AwaitBytes(silent, 1, kMaxUs, MinByteUs(kBaud, 2));
  EXPECT_EQ(silent.wakeUps, 0);
  EXPECT_EQ(clock_.PeekUs(), start);
}

TEST(MinByteUs, StartDataParityAndOneStopBit) {
  EXPECT_EQ(MinByteUs(115200, 0), 86u);
  EXPECT_EQ(MinByteUs(115200, 2), 95u);
  EXPECT_EQ(MinByteUs(9600, 1), 1145u);
  EXPECT_EQ(MinByteUs(0, 2), 0u);
}

}  // namespace
}  // namespace morvane
