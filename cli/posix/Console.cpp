#include "cli/Console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/StopRequest.h"

namespace morvane::cli {
namespace {
volatile std::sig_atomic_t stopSignal = 0;
void OnStopSignal(int signal) {
  if (stopSignal == 0) stopSignal = signal;
  RequestStop();
}
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

int ColumnsOf(int fd) {
  winsize size{};
  if (isatty(fd) != 1 || ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}
}  // namespace

void PrepareConsole() {}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

bool StdoutIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}
void SetStdoutBinary() {}

bool StderrIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

int StdoutColumns() {
  return ColumnsOf(STDOUT_FILENO);
}
int StderrColumns() {
  return ColumnsOf(STDERR_FILENO);
}

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a waiting poll returns at once
  sigset_t mask;
  sigemptyset(&mask);
  for (const int signal : kStopSignals) {
    sigaction(signal, &action, nullptr);
    sigaddset(&mask, signal);
  }
  // A supervisor may start its programs with these blocked; they would then never arrive.
  sigprocmask(SIG_UNBLOCK, &mask, nullptr);
}

int StopExitCode() {
  return stopSignal != 0 ? 128 + stopSignal : 0;
}

int ReadStandardInput(char* buffer, int size, int waitMs) {
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  const int ready = poll(&fd, 1, waitMs);
  if (ready <= 0) return 0;  // time-out, or a stop signal
  if ((fd.revents & (POLLIN | POLLHUP)) == 0) return -1;
  const ssize_t got = read(STDIN_FILENO, buffer, static_cast<size_t>(size));
  if (got < 0) return errno == EINTR || errno == EAGAIN ? 0 : -1;
  return got == 0 ? -1 : static_cast<int>(got);
}

}  // namespace morvane::cli
