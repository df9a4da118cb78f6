#pragma once

#include <string>

namespace morvane {

// The status panel as the routines see it: the first panel of the window's status bar.
class TStatusBar {
 public:
  virtual ~TStatusBar() = default;
  virtual void SetText(const std::string& text) = 0;
  virtual std::string Text() const = 0;
  virtual void Repaint() = 0;  // redraw at once
};

}  // namespace morvane
