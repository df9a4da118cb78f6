#include "bootloader/WaitHook.h"

#include <cstdint>

#include "platform/Tick.h"

namespace morvane {
namespace {

TWaitHook waitHook = nullptr;
uint32_t lastRun = 0;

}  // namespace

void SetWaitHook(TWaitHook hook) {
  waitHook = hook;
  lastRun = GetTickMs();
}

void WhileWaiting() {
  if (waitHook == nullptr) return;
  const uint32_t now = GetTickMs();
  if (now - lastRun < WaitHookIntervalMs) return;
  lastRun = now;
  waitHook();
}

}  // namespace morvane
