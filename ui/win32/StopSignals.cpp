#include "ui/StopSignals.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>

#include <windows.h>

#include "ui/MainForm.h"

namespace morvane {
namespace {

// The end of the session reaches every top-level window: first WM_QUERYENDSESSION, which the
// stop answers (Qt says yes to the system), then WM_ENDSESSION, after which the system may end
// the process at any moment, so the settings are saved before it returns. Both leave Qt's own
// handling of the messages as it is.
class SessionEndFilter final : public QAbstractNativeEventFilter {
 public:
  explicit SessionEndFilter(TMainForm& window) : window_(&window) {}

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (window_.isNull() || eventType != "windows_generic_MSG") return false;
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->message == WM_QUERYENDSESSION) {
      window_->StopAndClose();
    } else if (msg->message == WM_ENDSESSION && msg->wParam != FALSE) {
      window_->SaveBeforeTheEnd();
    }
    return false;
  }

 private:
  QPointer<TMainForm> window_;
};

}  // namespace

void CloseOnStopSignals(TMainForm& window) {
  // Lives as long as the application, which removes it when it goes.
  static SessionEndFilter* filter = nullptr;
  if (filter != nullptr) {
    QCoreApplication::instance()->removeNativeEventFilter(filter);
    delete filter;
  }
  filter = new SessionEndFilter(window);
  QCoreApplication::instance()->installNativeEventFilter(filter);
}

}  // namespace morvane
