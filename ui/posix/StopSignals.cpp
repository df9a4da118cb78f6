#include "ui/StopSignals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/StopRequest.h"
#include "ui/MainForm.h"

namespace morvane {
namespace {

int stopPipe[2] = {-1, -1};

// Only this is safe inside a signal handler: the stop request ends the running operation's wait
// at once, the byte wakes the event loop (or the next repaint of the run) for the rest.
void OnStopSignal(int) {
  RequestStop();
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = write(stopPipe[1], &byte, 1);
}

}  // namespace

void CloseOnStopSignals(TMainForm& window) {
  if (stopPipe[0] < 0) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, stopPipe) != 0) return;
    fcntl(stopPipe[0], F_SETFL, O_NONBLOCK);
    fcntl(stopPipe[1], F_SETFL, O_NONBLOCK);
  }
  // The notifier lives as long as the window; the pipe and the handlers stay for the process.
  auto* notifier = new QSocketNotifier(stopPipe[0], QSocketNotifier::Read, &window);
  QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
    char bytes[16];
    while (read(stopPipe[0], bytes, sizeof bytes) > 0) {
    }
    window.StopAndClose();
  });
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace morvane
