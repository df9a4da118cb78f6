#pragma once

#include <QObject>

class QWidget;

namespace morvane {

// Held for the run of an operation, which keeps the window's thread from its button press to its
// end. Meanwhile the window takes no input and runs no timer, yet at each repaint of the
// operation the window system's own messages get through: painting, exposure, resizing, and the
// message fetch by which Windows tells a live window from a hung one (after 5 s without it the
// system puts a ghost copy in its place). Input that arrives during the run is dropped, never
// replayed once it ends; a request to close the window is carried out after the run.
class TOperationGuard final : public QObject {
 public:
  explicit TOperationGuard(QWidget& window);
  ~TOperationGuard() override;
  TOperationGuard(const TOperationGuard&) = delete;
  TOperationGuard& operator=(const TOperationGuard&) = delete;

  // At a repaint of the running operation; does nothing when no operation runs.
  static void LetWindowSystemThrough();

  // Held while the running operation asks the user in a dialog, which takes input as usual.
  class TDialog {
   public:
    TDialog();
    ~TDialog();
    TDialog(const TDialog&) = delete;
    TDialog& operator=(const TDialog&) = delete;

   private:
    TOperationGuard* guard_;
  };

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Filter(bool on);

  QWidget& window_;
  TOperationGuard* outer_;
  bool filtering_ = false;
  bool closeRequested_ = false;
};

}  // namespace morvane
