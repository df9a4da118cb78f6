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
// ranges: in mode 4, the ranges the file gave bytes for (nullptr: the used range from offset 0).
bool RunEraseChip(TComPort& port, int mode, int pageCount, std::string& result,
                  TStatusBar& statusBar, const TEraseOptions& options = {},
                  const TImageRanges* ranges = nullptr);
bool RunBlankCheck(TComPort& port, TStatusBar& statusBar, std::string& result);

enum class EraseCommand { None, Erase, ExtendedErase };

// Mode 4 after the erase command is chosen: the units of options.layout that the ranges touch
// (nullptr: the image's used range from offset 0), in one Extended Erase, or one Erase (0x43) per
// page; limits sized to each.
bool EraseImageUnits(TComPort& port, EraseCommand command, const TEraseOptions& options,
                     const TImageRanges* ranges, std::string& result, TStatusBar& statusBar);

// The first step of program, verify and the automatic sequence: "lese Hexdatei..", then the
// image file of the HEX setting through the view's loader; on failure the loader's message stays
// in the status panel.
bool LoadImageStep(TOperationView& view);

// The ranges that mode 4 works on: the view's, when it is in mode 4 and its loader reports them.
const TImageRanges* ImageOnlyRanges(const TOperationView& view);

// Programming and verifying as the view's mode asks: in mode 4 with ranges the blocks of the
// file (RunProgramBlocks, RunVerifyBlocks), otherwise the used range from offset 0.
bool RunProgramStep(TComPort& port, TOperationView& view, std::string& result);
bool RunVerifyStep(TComPort& port, TOperationView& view, std::string& result);

}  // namespace morvane
