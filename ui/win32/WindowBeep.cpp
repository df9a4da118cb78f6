#include "ui/WindowBeep.h"

namespace morvane {

// The platform layer calls MessageBeep with the kind asked for; nothing to replace.
void InstallWindowBeep() {}

}  // namespace morvane
