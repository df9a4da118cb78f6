#include <cstddef>
#include <string>

#include "bootloader/Bootloader.h"
#include "bootloader/CommandFraming.h"
#include "bootloader/Deadline.h"

namespace morvane {
namespace {

constexpr size_t MaxAnswer = 255;

// Collects the raw answer of one identification command. The second byte is taken as the count
// N of an answer of N + 4 bytes; Get Version has none there, so its version byte is read as one
// and the collection usually runs to the time limit.
std::string CollectAnswer(TComPort& port, uint8_t code) {
  DrainInput(port);
  size_t expected = 100;
  SendCommand(port, code);
  const Deadline deadline(300);
  std::string answer;
  for (;;) {
    if (port.InCount() != 0) {
      const uint8_t b = port.ReadByte();
      if (answer.size() < MaxAnswer) answer.push_back(static_cast<char>(b));
    }
    if (answer.size() == 1 && static_cast<uint8_t>(answer[0]) != ACK) break;
    if (answer.size() == 2) expected = static_cast<uint8_t>(answer[1]) + size_t{4};
    if (answer.size() >= expected) break;
    if (!deadline.Pending()) break;
  }
  return answer;
}

}  // namespace

std::string CmdGet(TComPort& port) {
  return CollectAnswer(port, CmdCodeGet);
}

std::string CmdGetVersion(TComPort& port) {
  return CollectAnswer(port, CmdCodeGetVersion);
}

std::string CmdGetId(TComPort& port) {
  return CollectAnswer(port, CmdCodeGetId);
}

}  // namespace morvane
