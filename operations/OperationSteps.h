#pragma once

#include <string>

#include "bootloader/StatusBar.h"
#include "serial/ComPort.h"

namespace morvane {

// The routines of Operations.h, also telling whether they succeeded, so that the flows can report
// their outcome without reading it back out of the texts.
bool RunProgramImage(TComPort& port, TStatusBar& statusBar, std::string& result);
bool RunVerifyImage(TComPort& port, TStatusBar& statusBar, std::string& result);
bool RunEraseChip(TComPort& port, int mode, int pageCount, std::string& result,
                  TStatusBar& statusBar);
bool RunBlankCheck(TComPort& port, TStatusBar& statusBar, std::string& result);

// The first step of program, verify and the automatic sequence: "lese Hexdatei..", then the
// image file of the HEX setting; on failure the loader's message stays in the status panel.
bool LoadImageStep(TStatusBar& statusBar);

}  // namespace morvane
