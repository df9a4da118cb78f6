#include <windows.h>

#include "platform/Beep.h"

namespace morvane {

void PlatformBeep(BeepKind kind) {
  UINT type = MB_OK;
  if (kind == BeepKind::IconWarning) type = MB_ICONWARNING;
  if (kind == BeepKind::IconInformation) type = MB_ICONINFORMATION;
  ::MessageBeep(type);
}

}  // namespace morvane
