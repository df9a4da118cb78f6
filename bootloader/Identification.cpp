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
  const Deadline deadline(ReplyLimitMs(port, 300));
  std::string answer;
  // True once the answer is complete: a refusal, or as many bytes as the count byte announced.
  const auto take = [&](uint8_t b) {
    if (answer.size() < MaxAnswer) answer.push_back(static_cast<char>(b));
    if (answer.size() == 1 && static_cast<uint8_t>(answer[0]) != ACK) return true;
    if (answer.size() == 2) expected = static_cast<uint8_t>(answer[1]) + size_t{4};
    return answer.size() >= expected;
  };
  for (;;) {
    // Everything that waits, byte by byte up to the answer's end: a pause that lasted to the
    // deadline is still followed by this take, as a busy poll would have taken the bytes.
    const int32_t waiting = port.InCount();
    for (int32_t i = 0; i < waiting; ++i)
      if (take(port.ReadByte())) return answer;
    if (!deadline.Pending()) break;
    // Up to the count byte one at a time, then the rest of the announced answer (also after a
    // take: the rest is still on its way).
    AwaitInput(port, deadline,
               answer.size() < 2 ? 1 : static_cast<uint32_t>(expected - answer.size()));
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
