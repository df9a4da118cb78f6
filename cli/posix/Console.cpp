#include "cli/Console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace morvane::cli {
namespace {
volatile std::sig_atomic_t interrupted = 0;
void OnInterrupt(int) {
  interrupted = 1;
}
}  // namespace

void PrepareConsole() {}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

bool StdoutIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}
bool StderrIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

void CatchInterrupt() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a waiting poll returns at once
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted() {
  return interrupted != 0;
}

int ReadStandardInput(char* buffer, int size, int waitMs) {
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  const int ready = poll(&fd, 1, waitMs);
  if (ready <= 0) return 0;  // time-out, or a signal that Interrupted() reports
  if ((fd.revents & (POLLIN | POLLHUP)) == 0) return -1;
  const ssize_t got = read(STDIN_FILENO, buffer, static_cast<size_t>(size));
  if (got < 0) return errno == EINTR || errno == EAGAIN ? 0 : -1;
  return got == 0 ? -1 : static_cast<int>(got);
}

}  // namespace morvane::cli
