#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/HexText.h"
#include "serial/ComPort.h"

namespace morvane {

// Command bytes of the bootloader; each goes out followed by its complement.
enum : uint8_t {
  CmdCodeGet = 0x00,
  CmdCodeGetVersion = 0x01,
  CmdCodeGetId = 0x02,
  CmdCodeReadMemory = 0x11,
  CmdCodeGo = 0x21,
  CmdCodeWriteMemory = 0x31,
  CmdCodeErase = 0x43,
  CmdCodeExtendedErase = 0x44,
  CmdCodeWriteUnprotect = 0x73,
  CmdCodeReadoutProtect = 0x82,
  CmdCodeReadoutUnprotect = 0x92,
};

constexpr uint8_t SyncByte = 0x7F;

// One frame of the protocol: in one write when the port takes whole frames, else byte by byte.
inline void SendFrame(TComPort& port, const uint8_t* bytes, size_t count) {
  if (port.WholeFrames()) {
    port.WriteBlock(bytes, static_cast<int32_t>(count));
    return;
  }
  for (size_t i = 0; i < count; ++i) port.WriteByte(bytes[i]);
}

// The command byte and its complement.
inline void SendCommand(TComPort& port, uint8_t code) {
  const uint8_t frame[] = {code, static_cast<uint8_t>(~code)};
  SendFrame(port, frame, sizeof frame);
}

// Messages show bytes and addresses as upper-case hexadecimal with leading zeros.
inline std::string Hex2(uint8_t value) {
  return HexFixed(value, 2);
}
inline std::string Hex8(uint32_t value) {
  return HexFixed(value, 8);
}

}  // namespace morvane
