#pragma once

#include <cstdint>
#include <string>

#include "serial/ComPort.h"

namespace morvane {

// Command bytes of the bootloader; each goes out followed by its complement.
enum : uint8_t {
  CmdCodeGet = 0x00,
  CmdCodeGetVersion = 0x01,
  CmdCodeGetId = 0x02,
  CmdCodeReadMemory = 0x11,
  CmdCodeWriteMemory = 0x31,
  CmdCodeErase = 0x43,
  CmdCodeExtendedErase = 0x44,
  CmdCodeWriteUnprotect = 0x73,
  CmdCodeReadoutUnprotect = 0x92,
};

constexpr uint8_t SyncByte = 0x7F;

// The command byte and its complement, as two single-byte writes.
inline void SendCommand(TComPort& port, uint8_t code) {
  port.WriteByte(code);
  port.WriteByte(static_cast<uint8_t>(~code));
}

// Upper-case hexadecimal with leading zeros, as the messages show bytes and addresses.
std::string Hex2(uint8_t value);
std::string Hex8(uint32_t value);

}  // namespace morvane
