#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "serial/ComPort.h"

namespace morvane {

// For front ends that rely on the identification answers: what is wrong with one, empty when it
// came whole. Get: ACK, N, version, N command codes, ACK. Get Version: ACK, version, two option
// bytes, ACK. Get ID: ACK, N = 1, two ID bytes, ACK.
std::string GetAnswerFault(const std::string& answer);
std::string VersionAnswerFault(const std::string& answer);
std::string IdAnswerFault(const std::string& answer);

// The product ID of a complete Get ID answer (IdAnswerFault empty).
uint32_t ProductIdOf(const std::string& idAnswer);

// Reads length (1 to 256) bytes at address with one Read Memory, wherever they lie (registers
// of the device electronic signature, say); the read-back buffer is left as it was. False with
// the reason in message when the chip refuses the read or does not answer it whole.
bool ReadChipBytes(TComPort& port, uint32_t address, int32_t length, std::string& bytes,
                   std::string& message);
// The flash size in KiB that the chip's flash-size register holds (chip facts of its product ID);
// nullopt where the line has no such register or the chip refuses the read (read protection).
std::optional<uint32_t> ReadFlashSizeKiB(TComPort& port, uint32_t productId);
// The chip's 96-bit unique ID as 24 upper-case hexadecimal digits, its bytes in the order Read
// Memory returns them; nullopt where the line has no such register or the chip refuses the read.
std::optional<std::string> ReadUniqueId(TComPort& port, uint32_t productId);
// Both, with one Read Memory where the two registers lie within a few bytes of each other (the
// F0 to F4 and F7 lines), else, or when the bootloader refuses that read, with one read each.
// answered: every register the line has was read, so that the bootloader, having answered
// each read, waits for the next command.
struct TChipSignature {
  std::optional<uint32_t> flashKiB;
  std::optional<std::string> uid;
  bool answered = false;
};
TChipSignature ReadChipSignature(TComPort& port, uint32_t productId);

// Finds the chip before an operation: restarts into the bootloader, synchronises and asks Get ID,
// whose answer must be complete. False with the reason in message otherwise; synced, when given,
// tells whether the bootloader answered the synchronisation.
bool DetectChip(TComPort& port, uint32_t& productId, std::string& message, bool* synced = nullptr);

}  // namespace morvane
