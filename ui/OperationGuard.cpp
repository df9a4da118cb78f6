#include "ui/OperationGuard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace morvane {
namespace {

TOperationGuard* running = nullptr;

}  // namespace

TOperationGuard::TOperationGuard(QWidget& window) : window_(window), outer_(running) {
  running = this;
  Filter(true);
}

TOperationGuard::~TOperationGuard() {
  // What arrived since the last repaint is delivered into the filter now, and so dropped.
  LetWindowSystemThrough();
  Filter(false);
  running = outer_;
  if (closeRequested_) {
    QWidget* window = &window_;
    QMetaObject::invokeMethod(
        window, [window] { window->close(); }, Qt::QueuedConnection);
  }
}

void TOperationGuard::Filter(bool on) {
  if (on == filtering_) return;
  filtering_ = on;
  if (on)
    QCoreApplication::instance()->installEventFilter(this);
  else
    QCoreApplication::instance()->removeEventFilter(this);
}

void TOperationGuard::LetWindowSystemThrough() {
  if (running != nullptr && running->filtering_) QCoreApplication::processEvents();
}

bool TOperationGuard::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    // Timers of every object, the terminal's LiBoTimer among them: a repeating timer fires again
    // after the run, a single-shot one stays due until it has fired.
    case QEvent::Timer:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
      return true;
    // A queued call to the window would run one of its handlers. Qt's own queued calls go on:
    // the file dialogs' folder readers, for one, report through them and must not lose a report.
    case QEvent::MetaCall:
      return watched == &window_;
    // Closing now would restart the chip and write the settings in the middle of the run.
    case QEvent::Close:
      if (watched != &window_ && watched != window_.windowHandle()) return false;
      closeRequested_ = true;
      event->ignore();
      return true;
    default:
      // Mouse, keys, wheel, touch, tablet, context menus; paint, expose, resize, window state
      // and the rest of the window system's events go on.
      return event->isInputEvent();
  }
}

TOperationGuard::TDialog::TDialog() : guard_(running) {
  if (guard_ == nullptr) return;
  LetWindowSystemThrough();  // input that came before the question is not its answer
  guard_->Filter(false);
}

TOperationGuard::TDialog::~TDialog() {
  if (guard_ != nullptr) guard_->Filter(true);
}

}  // namespace morvane
