#include "operations/DisplayTexts.h"

#include "settings/Settings.h"

namespace morvane {

std::string ChipInfoLine() {
  std::string line = IniRec.ChipNam + ",  " + std::to_string(IniRec.Pages);
  if (IniRec.PageTyp == 'P') line += " Pages";
  if (IniRec.PageTyp == 'S') line += " Sectors";
  return line;
}

std::string PortLine(const TComPort& port) {
  return "COM " + std::to_string(port.Port()) + " (" + std::to_string(port.Baud()) + " Bd)";
}

TTerminalAction TerminalActionOf(uint8_t byte) {
  switch (byte) {
    case 13:
      return TTerminalAction::EndLine;
    case 9:
      return TTerminalAction::Tab;
    case 8:
      return TTerminalAction::Backspace;
    default:
      return byte >= 32 ? TTerminalAction::Character : TTerminalAction::Drop;
  }
}

}  // namespace morvane
