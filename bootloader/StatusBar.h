#pragma once

#include <cstdint>
#include <string>

namespace morvane {

// What an operation is busy with, in the order the automatic sequence runs them.
enum class TProgressPhase { Erase, Program, Verify, BlankCheck, ReadOut };

// One step of an operation's progress. Each phase reports Done 0 before its first block, the
// bytes finished before each further block, and Done == Total once the last block succeeded; a
// phase that fails stops at the bytes it had finished. Done never falls within a phase.
struct TProgressEvent {
  TProgressPhase Phase = TProgressPhase::Program;
  uint32_t Done = 0;   // bytes finished
  uint32_t Total = 0;  // bytes the phase covers
  // Chip address where the next block begins: FLASH + Done for the whole used range, ahead of
  // Done where blocks of a file's ranges leave gaps.
  uint32_t Address = 0;
};

// The status panel as the routines see it: the first panel of the window's status bar.
class TStatusBar {
 public:
  virtual ~TStatusBar() = default;
  virtual void SetText(const std::string& text) = 0;
  virtual std::string Text() const = 0;
  virtual void Repaint() = 0;  // redraw at once
  // Reported beside the texts, so that a front end shows progress without reading them; a view
  // without a progress display leaves it alone.
  virtual void Progress(const TProgressEvent& event) { (void)event; }
};

}  // namespace morvane
