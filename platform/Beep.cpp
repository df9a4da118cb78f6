#include "platform/Beep.h"

#include <utility>

namespace morvane {

void PlatformBeep(BeepKind kind);  // one file per platform

namespace {
std::function<void(BeepKind)>& Handler() {
  static std::function<void(BeepKind)> handler;
  return handler;
}
}  // namespace

void MessageBeep(BeepKind kind) {
  if (Handler())
    Handler()(kind);
  else
    PlatformBeep(kind);
}

void SetBeepHandler(std::function<void(BeepKind)> handler) {
  Handler() = std::move(handler);
}

}  // namespace morvane
