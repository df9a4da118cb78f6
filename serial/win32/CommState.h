#pragma once

// The device control block (DCB) that the Windows driver hands to SetCommState, built for any
// struct with the DCB's members, so that the block is checked field by field also where
// <windows.h> is absent. Members, values and meanings as Microsoft documents the DCB structure
// (winbase.h, "DCB structure").

#include "serial/SerialDriver.h"

namespace morvane::win32 {

// fDtrControl and fRtsControl.
inline constexpr unsigned kDtrControlDisable = 0x00;    // DTR_CONTROL_DISABLE: DTR off
inline constexpr unsigned kDtrControlEnable = 0x01;     // DTR_CONTROL_ENABLE: DTR on
inline constexpr unsigned kDtrControlHandshake = 0x02;  // DTR_CONTROL_HANDSHAKE
inline constexpr unsigned kRtsControlDisable = 0x00;    // RTS_CONTROL_DISABLE: RTS off
inline constexpr unsigned kRtsControlEnable = 0x01;     // RTS_CONTROL_ENABLE: RTS on
inline constexpr unsigned kRtsControlHandshake = 0x02;  // RTS_CONTROL_HANDSHAKE
inline constexpr unsigned kRtsControlToggle = 0x03;     // RTS_CONTROL_TOGGLE

// The two output lines that reset the chip and select its bootloader.
struct ModemLines {
  bool dtr = false;
  bool rts = false;
  bool operator==(const ModemLines&) const = default;
};

// The lines as a device drives them under the block it reports: on where it enables them, also
// under a handshake (which holds them on while the input has room); RTS under toggle is off
// while nothing is sent.
template <typename Dcb>
ModemLines LinesOf(const Dcb& dcb) {
  return {dcb.fDtrControl != kDtrControlDisable,
          dcb.fRtsControl == kRtsControlEnable || dcb.fRtsControl == kRtsControlHandshake};
}

// The block for the line state: the four line fields of state, and the flags that the protocol
// relies on, whatever another program left on the device. Bytes go as they are (binary mode, no
// NUL stripped, no byte replaced after a parity error), no flow control stops them (neither CTS
// nor DSR, nor XON/XOFF either way, no DSR sensitivity), DTR and RTS stay as EscapeCommFunction
// last set them (enabled or disabled, never under a handshake, which the system would drive), and
// an error ends no transfer. The rest (parity check, XON/XOFF limits and characters, EofChar,
// EvtChar) stays as the device reported it.
template <typename Dcb>
void PrepareDcb(Dcb& dcb, const DeviceState& state, ModemLines lines) {
  dcb.BaudRate = state.BaudRate;
  dcb.ByteSize = state.ByteSize;
  dcb.Parity = state.Parity;
  dcb.StopBits = state.StopBits;
  dcb.fBinary = 1;
  dcb.fOutxCtsFlow = 0;
  dcb.fOutxDsrFlow = 0;
  dcb.fDtrControl = lines.dtr ? kDtrControlEnable : kDtrControlDisable;
  dcb.fDsrSensitivity = 0;
  dcb.fOutX = 0;
  dcb.fInX = 0;
  dcb.fErrorChar = 0;
  dcb.fNull = 0;
  dcb.fRtsControl = lines.rts ? kRtsControlEnable : kRtsControlDisable;
  dcb.fAbortOnError = 0;
}

}  // namespace morvane::win32
