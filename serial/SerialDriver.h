#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace morvane {

// The device settings as the component reads and writes them (the platform's device control
// block). Only the four line fields are touched by the component; the rest is kept as the
// device reported it, in the driver's own form.
struct DeviceState {
  uint32_t BaudRate = 0;
  uint8_t ByteSize = 0;
  uint8_t Parity = 0;                              // 0 none, 1 odd, 2 even, 3 mark, 4 space
  uint8_t StopBits = 0;                            // 0 one, 1 one and a half, 2 two
  alignas(8) std::array<uint8_t, 128> Platform{};  // driver-private copy of the native block
};

// Why a device did not open or took no line settings, as the operating system told it; or, once
// open, that it went away (Gone: a USB adapter pulled out, the other end of a pseudo-terminal
// closed), after which no read or write reaches it any more.
enum class PortErrorKind {
  None,
  NotFound,
  AccessDenied,
  Busy,
  NotASerialPort,
  SettingsRefused,
  Other,
  Gone
};
struct PortError {
  PortErrorKind kind = PortErrorKind::None;
  std::string device;      // the name the system was asked to open
  std::string systemText;  // the system's own words for the reason
  // Access denied on POSIX: the group whose members may read and write the device, if any.
  std::string ownerGroup;
};

// Escape function codes for DTR and RTS, numbered as the Windows call has them. Scoped and
// spelled apart from the macros of <windows.h> (SETRTS and friends), so that no include order
// can turn them into numbers.
namespace escape {
inline constexpr int SetRts = 3;
inline constexpr int ClrRts = 4;
inline constexpr int SetDtr = 5;
inline constexpr int ClrDtr = 6;
}  // namespace escape

// The platform operations beneath TComPort. Thin: all logic of the component lives above.
// Every call works only on an open device and returns false (or 0) otherwise.
class SerialDriver {
 public:
  virtual ~SerialDriver() = default;
  // name is the Windows form: "COM3", or "\\.\COM12" from port 10 on. Exclusive use.
  virtual bool Open(const std::string& name) = 0;
  virtual bool IsOpen() const = 0;
  virtual void Close() = 0;
  virtual bool GetState(DeviceState& state) = 0;
  virtual bool SetState(const DeviceState& state) = 0;
  virtual bool EscapeFunction(int code) = 0;
  // Clears pending line errors and reports the input queue length.
  virtual bool QueueLength(uint32_t& count) = 0;
  // Never waits for more than is queued.
  virtual bool Read(uint8_t* buffer, uint32_t count, uint32_t& got) = 0;
  virtual bool Write(const uint8_t* data, uint32_t count, uint32_t& written) = 0;
  // Aborts transfers and discards both queues.
  virtual bool Purge() = 0;
  // Why the last Open, GetState or SetState failed, kind None when it did not; kind Gone from the
  // first read, write or wait that found the device gone, until the next Open.
  virtual PortError LastError() const { return {}; }
  // Blocks until count bytes (at least one) are queued or maxUs have passed, whichever comes
  // first, without keeping the processor busy; may end early (a signal), never much later. A
  // driver that cannot block returns at once, and its callers poll as before.
  virtual void WaitForInput(uint32_t maxUs, uint32_t count) {
    (void)maxUs;
    (void)count;
  }
};

// The driver of this platform, choosing per opened name: a MORVANE_COM<n> of "sim" attaches the
// simulated chip (when one is registered), on POSIX another value names the device, and without
// it the number maps to /dev/ttyS*, /dev/ttyUSB*, /dev/ttyACM* (Windows: the COM device).
std::unique_ptr<SerialDriver> DefaultSerialDriver();

// The native driver alone (Win32 or POSIX), without the mapping. device is a COM name on
// Windows and a device path on POSIX.
std::unique_ptr<SerialDriver> SystemSerialDriver();

}  // namespace morvane
