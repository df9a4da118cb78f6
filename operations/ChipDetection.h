#pragma once

#include <cstdint>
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

// Finds the chip before an operation: restarts into the bootloader, synchronises and asks Get ID,
// whose answer must be complete. False with the reason in message otherwise.
bool DetectChip(TComPort& port, uint32_t& productId, std::string& message);

}  // namespace morvane
