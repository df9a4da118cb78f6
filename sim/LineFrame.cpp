#include "sim/LineFrame.h"

namespace morvane::sim {

uint64_t FrameUs(const LineFrame& frame) {
  if (frame.baud == 0) return 0;
  // Counted in half bits so that one and a half stop bits fit.
  const uint64_t halfBits = 2 * (1 + 8 + (frame.parity != 0 ? 1 : 0)) + (frame.stopBits == 0   ? 2
                                                                         : frame.stopBits == 1 ? 3
                                                                                               : 4);
  const uint64_t perSecond = 2 * uint64_t{frame.baud};
  return (halfBits * 1'000'000 + perSecond - 1) / perSecond;
}

bool FramesMatch(const LineFrame& sender, const LineFrame& receiver) {
  if (sender.parity != receiver.parity) return false;
  if (sender.baud == 0 || receiver.baud == 0) return true;
  const uint64_t a = sender.baud, b = receiver.baud;
  const uint64_t diff = a > b ? a - b : b - a;
  return diff * 100 <= 3 * b;
}

uint8_t Garble(uint8_t value) {
  return static_cast<uint8_t>(((value << 3) | (value >> 5)) ^ 0xA5);
}

}  // namespace morvane::sim
