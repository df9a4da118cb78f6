#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bootloader/StatusBar.h"
#include "operations/BlockTransfer.h"
#include "operations/Operations.h"
#include "serial/ComPort.h"

namespace morvane {

// The routines of Operations.h, also telling whether they succeeded, so that the flows can report
// their outcome without reading it back out of the texts.
bool RunProgramImage(TComPort& port, TStatusBar& statusBar, std::string& result,
                     const TProgramOptions& options = {}, TProgramBlocks* blocks = nullptr);
bool RunVerifyImage(TComPort& port, TStatusBar& statusBar, std::string& result);
// ranges: in mode 4, the ranges the file gave bytes for (nullptr: the used range from offset 0).
// With sized limits and a layout (the command line's options), a whole-flash erase that the chip
// refuses is followed by an erase of every unit, modes 2 and 3 erase the layout's units in one
// Extended Erase, and an erase of several units that the chip refuses is followed by one per
// command; fallback, when given, tells which of these ran.
bool RunEraseChip(TComPort& port, int mode, int pageCount, std::string& result,
                  TStatusBar& statusBar, const TEraseOptions& options = {},
                  const TImageRanges* ranges = nullptr, TEraseFallback* fallback = nullptr);
bool RunBlankCheck(TComPort& port, TStatusBar& statusBar, std::string& result);
// The blank check with the reads of link.
bool RunBlankCheck(TBlockTransfer& link, TStatusBar& statusBar, std::string& result);

// The one program loop and the one verify loop, over blocks in increasing order. Programming
// counts its progress in the bytes of counted (the file's ranges) that lie in the blocks, and its
// text names the end of the last block; verifying compares every byte of the blocks and names the
// first that differs. The window's forms are these loops over the blocks of the used range.
bool ProgramBlockList(TBlockTransfer& link, TStatusBar& statusBar,
                      const std::vector<TImageBlock>& blocks, const TImageRanges& counted,
                      std::string& result, const TProgramOptions& options, TProgramBlocks& done);
bool VerifyBlockList(TBlockTransfer& link, TStatusBar& statusBar,
                     const std::vector<TImageBlock>& blocks, std::string& result);

// The used range of FlashImage from offset 0 (UsedImageEnd); none when the image is all 0xFF.
TImageRanges UsedImageRange();
// Single blocks as the view wants them repeated (its RetryOptions), each repeat told to it.
TBlockTransfer ViewTransfer(TComPort& port, TOperationView& view);

enum class EraseCommand { None, Erase, ExtendedErase };

// Mode 4 after the erase command is chosen: the units of options.layout that the ranges touch
// (nullptr: the image's used range from offset 0), in one Extended Erase, or one Erase (0x43) per
// page; limits sized to each.
bool EraseImageUnits(TComPort& port, EraseCommand command, const TEraseOptions& options,
                     const TImageRanges* ranges, std::string& result, TStatusBar& statusBar,
                     TEraseFallback* fallback = nullptr);

// Erases these units (indexes into layout, in increasing order) by the numbers the layout gives
// them: with Extended Erase all in one command, and when the chip refuses that (NACK), one unit
// per command (single is then true); with Erase (0x43) one page per command. Each command's limit
// is sized to what it erases. False with the erase routine's text and the units in failure.
bool EraseUnitsFallingBack(TComPort& port, EraseCommand command,
                           const std::vector<TEraseUnit>& layout,
                           const std::vector<uint32_t>& units, bool& single, std::string& failure,
                           TStatusBar& statusBar);
// "Pages 0 bis 127, 256 bis 383": the units' numbers as runs.
std::string EraseUnitList(const std::vector<TEraseUnit>& layout,
                          const std::vector<uint32_t>& units);
// What the output adds when the chip refused a whole-flash erase, or an erase of several units in
// one command, and the fallback erased (or not); empty when it refused neither.
std::string EraseRefusalNote(bool whole, bool several, bool erased);

// The first step of program, verify and the automatic sequence: "lese Hexdatei..", then the
// image file of the HEX setting through the view's loader; on failure the loader's message stays
// in the status panel.
bool LoadImageStep(TOperationView& view);

// The ranges that mode 4 works on: the view's, when it is in mode 4 and its loader reports them.
const TImageRanges* ImageOnlyRanges(const TOperationView& view);

// Programming and verifying as the view's mode and options ask: over the file's ranges in mode 4
// (or in every mode with TProgramOptions::fileRanges) where the loader reports them, otherwise the
// used range from offset 0; written in whole granules when the options give them.
bool RunProgramStep(TComPort& port, TOperationView& view, std::string& result);
bool RunVerifyStep(TComPort& port, TOperationView& view, std::string& result);

}  // namespace morvane
