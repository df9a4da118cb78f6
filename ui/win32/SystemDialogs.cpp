#include "ui/SystemDialogs.h"

namespace morvane {

bool UseSystemFileDialogs() {
  return true;
}

}  // namespace morvane
