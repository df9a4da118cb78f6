// How long a limit of the protocol lasts around a stop request and a StopGrace, in virtual time.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "bootloader/Deadline.h"
#include "platform/StopRequest.h"
#include "platform/VirtualClock.h"

namespace morvane::testing {
namespace {

constexpr int64_t kNever = -1;

struct GraceCase {
  const char* name;
  bool stopBefore;         // a stop request before the grace begins
  int64_t graceMs;         // kNever: no grace
  uint32_t limitMs;        // the limit, made once the grace holds
  int64_t secondStopAtMs;  // a further request, counted from the limit's start
  int64_t graceEndsAtMs;   // the grace's scope ends, counted likewise
  uint32_t pendingMs;      // how long the limit stays pending
  bool stoppedAfter;       // StopRequested once it has ended
};

void PrintTo(const GraceCase& c, std::ostream* os) {
  *os << c.name;
}

class StopGraceTest : public ::testing::TestWithParam<GraceCase> {
 protected:
  void TearDown() override { ClearStopRequest(); }
  VirtualClock clock_{100};  // 0.1 ms a reading
  ScopedClock scoped_{clock_};
};

TEST_P(StopGraceTest, TheLimitLastsAsLongAsNoStopEndsIt) {
  const GraceCase& c = GetParam();
  if (c.stopBefore) RequestStop();
  std::unique_ptr<StopGrace> grace;
  if (c.graceMs != kNever) grace = std::make_unique<StopGrace>(static_cast<uint32_t>(c.graceMs));
  const uint32_t start = GetTickMs();
  const Deadline deadline(c.limitMs);
  uint32_t pendingMs = 0;
  for (uint32_t elapsed = 0; elapsed < 10'000; elapsed = GetTickMs() - start) {
    if (c.secondStopAtMs != kNever && elapsed >= c.secondStopAtMs) RequestStop();
    if (c.graceEndsAtMs != kNever && elapsed >= c.graceEndsAtMs) grace.reset();
    if (!deadline.Pending()) break;
    pendingMs = GetTickMs() - start;
  }
  EXPECT_NEAR(pendingMs, c.pendingMs, 2);
  EXPECT_EQ(StopRequested(), c.stoppedAfter) << "a grace never clears the stop";
}

INSTANTIATE_TEST_SUITE_P(
    Table, StopGraceTest,
    ::testing::Values(
        GraceCase{"NoStop", false, kNever, 300, kNever, kNever, 300, false},
        GraceCase{"StopEndsAtOnce", true, kNever, 300, kNever, kNever, 0, true},
        GraceCase{"GraceShorterThanTheLimit", true, 100, 300, kNever, kNever, 100, true},
        GraceCase{"LimitShorterThanTheGrace", true, 500, 300, kNever, kNever, 300, true},
        GraceCase{"SecondStopEndsTheGrace", true, 500, 300, 40, kNever, 40, true},
        GraceCase{"GraceEndsWithItsScope", true, 500, 300, kNever, 70, 70, true},
        // A grace holds off only the request it began with.
        GraceCase{"GraceWithoutStop", false, 500, 300, 60, kNever, 60, true}),
    [](const ::testing::TestParamInfo<GraceCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvane::testing
