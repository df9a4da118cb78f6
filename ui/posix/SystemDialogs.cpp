#include "ui/SystemDialogs.h"

namespace morvane {

bool UseSystemFileDialogs() {
  return false;
}

}  // namespace morvane
