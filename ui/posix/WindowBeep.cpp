#include "ui/WindowBeep.h"

#include <QApplication>

#include "platform/Beep.h"

namespace morvane {

void InstallWindowBeep() {
  SetBeepHandler([](BeepKind) { QApplication::beep(); });
}

}  // namespace morvane
