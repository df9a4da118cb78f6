#include <cstdio>

#include "platform/Beep.h"

namespace morvane {

void PlatformBeep(BeepKind) {
  std::fputc('\a', stderr);
  std::fflush(stderr);
}

}  // namespace morvane
