#pragma once

#include <string>

#include "serial/SerialDriver.h"

namespace morvane {

// What a user reads when a port does not open: the device, the system's reason and what to do
// about it (for a device of a group the user is not in: how to join that group).
std::string DescribePortError(const PortError& error);

}  // namespace morvane
