#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// Window tests that need a real X server: what Qt's offscreen platform never puts on a screen,
// such as the completion list of a file dialog, a top-level popup of its own. The program starts
// its own Xvfb, which picks a free display itself (-displayfd), so that test runs in parallel
// never meet on one display.
namespace {

pid_t xServer = -1;

// The display number Xvfb writes once it accepts clients; empty when it did not start.
std::string StartXServer() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  xServer = fork();
  if (xServer == 0) {
    const int out = dup(fds[1]);  // without O_CLOEXEC: the server writes into it
    const std::string fd = std::to_string(out);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
           "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  return number;
}

void StopXServer() {
  if (xServer <= 0) return;
  kill(xServer, SIGTERM);
  waitpid(xServer, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  // Listing the tests needs no display.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  const std::string display = StartXServer();
  if (display.empty()) {
    std::fprintf(stderr, "Xvfb ist nicht gestartet\n");
    StopXServer();
    return 1;
  }
  setenv("DISPLAY", (":" + display).c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  int result = 1;
  {
    QApplication app(argc, argv);
    result = RUN_ALL_TESTS();
  }
  StopXServer();
  return result;
}
