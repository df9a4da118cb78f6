#pragma once

#include <cstdint>
#include <string>

#include "bootloader/StatusBar.h"
#include "serial/ComPort.h"

namespace morvane {

// Report or failure reason of the last routine that wrote it.
extern std::string LinkMessage;

constexpr uint8_t ACK = 0x79;
constexpr uint8_t NACK = 0x1F;

// Waits shared by all commands: busy polls of GetTickMs, at least one poll each.
// Drops every byte that is waiting.
void DrainInput(TComPort& port);
// ACK, else the last byte that came (NACK does not end the wait), 0 when nothing came.
uint8_t WaitForAck(TComPort& port, uint32_t timeoutMs);
// First nonzero byte, 0 when none came in time.
uint8_t WaitForReply(TComPort& port, uint32_t timeoutMs);

// Drive the reset and BOOT0 lines as the RESET and BOOT settings say.
void SetResetLine(TComPort& port, bool active);
void SetBootLine(TComPort& port, bool active);
// Restarts the chip into its application (reset with BOOT0 released); nothing when start is false.
void StartApplication(TComPort& port, bool start);
// Restarts into the bootloader and sends up to ten 0x7F. True on ACK or NACK; LinkMessage holds
// the report. About 420 ms when nothing answers.
bool SyncBootloader(TComPort& port);
// Four address bytes and their XOR; the byte WaitForAck(200) yields.
uint8_t SendAddress(TComPort& port, uint32_t address);

// Raw answers of the identification commands (at most 255 bytes, 300 ms in all).
std::string CmdGet(TComPort& port);
std::string CmdGetVersion(TComPort& port);
std::string CmdGetId(TComPort& port);

// Reads length (1..256) bytes at address into ReadBackImage[address - ReadBase ...].
bool ReadMemory(TComPort& port, uint32_t address, int32_t length, std::string& message);
// Writes FlashImage[offset ...] (length a multiple of 4, at most 256) to FLASH + offset.
bool WriteMemory(TComPort& port, int32_t offset, int32_t length, std::string& message);

// Whole-flash Erase (0x43); mode and page count are not used.
bool EraseMemory(TComPort& port, int mode, int pageCount, TStatusBar& statusBar);
// Extended Erase (0x44): modes 0/1 whole flash, 2/3 pages 0..pageCount-1 one by one.
bool ExtendedErase(TComPort& port, int mode, int pageCount, TStatusBar& statusBar);
bool WriteUnprotect(TComPort& port);
bool ReadoutUnprotect(TComPort& port);

}  // namespace morvane
