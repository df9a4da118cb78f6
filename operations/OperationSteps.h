#pragma once

#include <string>

#include "bootloader/StatusBar.h"
#include "operations/Operations.h"
#include "serial/ComPort.h"

namespace morvane {

// The routines of Operations.h, also telling whether they succeeded, so that the flows can report
// their outcome without reading it back out of the texts.
bool RunProgramImage(TComPort& port, TStatusBar& statusBar, std::string& result,
                     const TProgramOptions& options = {}, TProgramBlocks* blocks = nullptr);
bool RunVerifyImage(TComPort& port, TStatusBar& statusBar, std::string& result);
bool RunEraseChip(TComPort& port, int mode, int pageCount, std::string& result,
                  TStatusBar& statusBar, const TEraseOptions& options = {});
bool RunBlankCheck(TComPort& port, TStatusBar& statusBar, std::string& result);

enum class EraseCommand { None, Erase, ExtendedErase };

// Mode 4 after the erase command is chosen: the units of options.layout that the image's used
// range covers, in one Extended Erase, or one Erase (0x43) per page; limits sized to each.
bool EraseImageUnits(TComPort& port, EraseCommand command, const TEraseOptions& options,
                     std::string& result, TStatusBar& statusBar);

// The first step of program, verify and the automatic sequence: "lese Hexdatei..", then the
// image file of the HEX setting; on failure the loader's message stays in the status panel.
bool LoadImageStep(TStatusBar& statusBar);

}  // namespace morvane
