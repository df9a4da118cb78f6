#pragma once

#include <cstdint>

namespace morvane::sim {

// How bytes are framed on one end of the wire. parity and stopBits use the device codes of the
// serial port (parity 0 none .. 4 space; stop bits 0 one, 1 one and a half, 2 two). A baud of 0
// takes no wire time and matches any rate.
struct LineFrame {
  uint32_t baud = 9600;
  uint8_t parity = 0;
  uint8_t stopBits = 0;
};

// Time on the wire of one byte in this frame, in microseconds (rounded up).
uint64_t FrameUs(const LineFrame& frame);
// Whether a receiver set to `receiver` reads a byte sent in `sender` correctly: same parity and a
// rate within 3 %; stop bits do not matter, receivers check only the first one.
bool FramesMatch(const LineFrame& sender, const LineFrame& receiver);
// What a receiver set wrongly reads instead of a byte; fixed, so tests see the same garbage.
uint8_t Garble(uint8_t value);

}  // namespace morvane::sim
