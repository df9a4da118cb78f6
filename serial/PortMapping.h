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

// The Windows name of COM port n, as the port component opens it: "COM3", from 10 on "\\.\COM12".
std::string ComDeviceName(int port);

// Port number of a device text that names a COM port: "COM7", "com7" or "\\.\COM42"; 0 otherwise.
int ComNumberOfDevice(const std::string& device);

// The name that the system driver opens for a device named by the user (--device), on Windows
// and on POSIX: a COM port in either form is that port (Windows: its COM device; POSIX: its
// mapped device path), any other text is taken as it stands. Empty when it names nothing.
std::string WindowsDeviceName(const std::string& device);
std::string PosixDeviceName(const std::string& device);
// The one of the two for this platform.
std::string SystemNameOfDevice(const std::string& device);

// A driver bound to one device, whatever port number the component asks for: "sim" attaches the
// simulated chip, anything else opens the system device SystemNameOfDevice names, through the
// driver that systemDriver makes.
using SystemDriverFactory = std::function<std::unique_ptr<SerialDriver>()>;
std::unique_ptr<SerialDriver> DeviceSerialDriver(const std::string& device,
                                                 SystemDriverFactory systemDriver = {});

// The simulated chip registers its driver here; the mapping driver asks it for ports set to "sim".
using SimulatedDriverFactory = std::function<std::unique_ptr<SerialDriver>()>;
void SetSimulatedDriverFactory(SimulatedDriverFactory factory);

}  // namespace morvane
