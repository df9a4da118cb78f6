#pragma once

#include <cstdint>
#include <string>

#include "serial/ComPort.h"

namespace morvane {

// The chip line of the window: CHIPNAM, ",  ", PAGES and " Pages" or " Sectors".
std::string ChipInfoLine();

// The port as the status bar names it: "COM 3 (115200 Bd)".
std::string PortLine(const TComPort& port);

// What a byte the chip sends does to the terminal's current line: CR ends the line, LF is
// dropped, a tab runs to the next multiple of eight columns, a backspace takes back the last
// character, other control characters are dropped, and every other byte is one character.
enum class TTerminalAction { EndLine, Drop, Tab, Backspace, Character };
TTerminalAction TerminalActionOf(uint8_t byte);

}  // namespace morvane
