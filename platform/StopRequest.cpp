#include "platform/StopRequest.h"

#include <atomic>

#include "platform/Tick.h"

namespace morvane {
namespace {

// Requests are counted, so that a grace can tell a further one from the one it holds off.
// Lock-free, so that a signal handler may add to it.
std::atomic<uint32_t> stopRequests{0};
static_assert(std::atomic<uint32_t>::is_always_lock_free);

// The request count a grace holds off (0: no grace), and the tick at which it ends.
std::atomic<uint32_t> graceHolds{0};
std::atomic<uint32_t> graceEnd{0};

}  // namespace

void RequestStop() {
  stopRequests.fetch_add(1, std::memory_order_relaxed);
}

bool StopRequested() {
  return stopRequests.load(std::memory_order_relaxed) != 0;
}

void ClearStopRequest() {
  stopRequests.store(0, std::memory_order_relaxed);
}

bool StopEndsWaits() {
  const uint32_t requests = stopRequests.load(std::memory_order_relaxed);
  if (requests == 0) return false;
  if (requests != graceHolds.load(std::memory_order_relaxed)) return true;
  return static_cast<int32_t>(GetTickMs() - graceEnd.load(std::memory_order_relaxed)) >= 0;
}

StopGrace::StopGrace(uint32_t ms) {
  graceEnd.store(GetTickMs() + ms, std::memory_order_relaxed);
  graceHolds.store(stopRequests.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

StopGrace::~StopGrace() {
  graceHolds.store(0, std::memory_order_relaxed);
}

}  // namespace morvane
