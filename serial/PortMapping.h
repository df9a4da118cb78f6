#pragma once

#include <functional>
#include <memory>
#include <string>

#include "serial/SerialDriver.h"

namespace morvane {

// Port number in a COM device name ("COM3", "\\.\COM12"); 0 when there is none.
int PortNumberOfName(const std::string& name);

// POSIX device path of port n: MORVANE_COM<n> when set (and not "sim"), else COM1-32 ->
// /dev/ttyS0-31, COM33-64 -> /dev/ttyUSB0-31, COM65-96 -> /dev/ttyACM0-31; empty otherwise.
std::string PosixDeviceForPort(int port);

// What the system driver opens for a COM device name: the name itself on Windows, the device
// path of its port number on POSIX (empty when the port has none).
std::string SystemDeviceName(const std::string& comName);

// True when MORVANE_COM<n> is "sim".
bool PortIsSimulated(int port);

// The simulated chip registers its driver here; the mapping driver asks it for ports set to "sim".
using SimulatedDriverFactory = std::function<std::unique_ptr<SerialDriver>()>;
void SetSimulatedDriverFactory(SimulatedDriverFactory factory);

}  // namespace morvane
