#include "ChipsimProcess.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace morvane::testing {

bool ChipsimProcess::Start(const std::string& program, const std::vector<std::string>& args,
                           const std::string& errorFile) {
  int fds[2];
  if (pipe(fds) != 0) {
    error_ = std::strerror(errno);
    return false;
  }
  std::vector<std::string> argvText{program};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) {
    error_ = std::strerror(errno);
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid_ == 0) {
    dup2(fds[1], STDOUT_FILENO);
    if (!errorFile.empty()) {
      const int err = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err >= 0) {
        dup2(err, STDERR_FILENO);
        close(err);
      }
    }
    close(fds[0]);
    close(fds[1]);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(fds[1]);
  out_ = fds[0];

  std::string line;
  for (;;) {
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) {
      error_ = "no device path within 10 s";
      return false;
    }
    char c = 0;
    if (read(out_, &c, 1) != 1) {
      error_ = "program ended before naming its device";
      return false;
    }
    if (c == '\n') break;
    if (c != '\r') line.push_back(c);
  }
  // The first line may carry words around the path: take the word that starts with a slash.
  const auto at = line.find('/');
  if (at == std::string::npos) {
    error_ = "first line names no device: " + line;
    return false;
  }
  path_ = line.substr(at, line.find(' ', at) - at);
  drain_ = std::thread([fd = out_] {
    char buffer[256];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
  });
  return true;
}

bool ChipsimProcess::Stop() {
  if (pid_ <= 0) return false;
  kill(pid_, SIGTERM);
  int status = 0;
  const bool waited = waitpid(pid_, &status, 0) == pid_;
  pid_ = -1;
  return waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

ChipsimProcess::~ChipsimProcess() {
  Stop();
  if (drain_.joinable()) drain_.join();
  if (out_ >= 0) close(out_);
}

}  // namespace morvane::testing

#else

namespace morvane::testing {

bool ChipsimProcess::Start(const std::string&, const std::vector<std::string>&,
                           const std::string&) {
  error_ = "needs a POSIX pseudo-terminal";
  return false;
}

bool ChipsimProcess::Stop() {
  return false;
}

ChipsimProcess::~ChipsimProcess() = default;

}  // namespace morvane::testing

#endif
