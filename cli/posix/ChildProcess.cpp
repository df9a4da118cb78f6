#include "cli/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace morvane::cli {

struct ChildProcess::Impl {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
  int report = -1;  // the exec's failure, if any, comes through this until Launched reads it
  int status = -1;
  std::atomic<bool> reaped{false};  // Stop and Kill come from another thread than Wait
};

ChildProcess::ChildProcess() : impl_(std::make_unique<Impl>()) {}

ChildProcess::~ChildProcess() {
  if (impl_->report >= 0) close(impl_->report);
  Wait();
  if (impl_->out >= 0) close(impl_->out);
  if (impl_->err >= 0) close(impl_->err);
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         std::string& error) {
  return Launch(program, args, error) && Launched(error);
}

bool ChildProcess::Launch(const std::string& program, const std::vector<std::string>& args,
                          std::string& error) {
  // Close-on-exec: a program started later must not hold these pipes open, or their ends would
  // never be seen.
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    close(out[0]);
    close(out[1]);
    return false;
  }
  // Everything the new process needs is made before the fork: between fork and exec only system
  // calls are safe, as other threads of this process may hold the allocator's locks.
  std::vector<std::string> argvText{program};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  int report[2];  // the exec's failure, if any, comes back through this
  if (pipe2(report, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    for (const int fd : {out[0], out[1], err[0], err[1]}) close(fd);
    return false;
  }
  const pid_t parent = getpid();

  const pid_t pid = fork();
  if (pid == 0) {
#if defined(__linux__)
    // The parent's end, a SIGKILL too, stops the child as a SIGTERM would.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);  // the parent ended before the request was made
#endif
    const int input = open("/dev/null", O_RDONLY);
    if (input >= 0) dup2(input, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    execve(program.c_str(), argv.data(), environ);
    const int failure = errno;
    (void)!write(report[1], &failure, sizeof failure);
    _exit(127);
  }
  const int forkError = errno;
  close(out[1]);
  close(err[1]);
  close(report[1]);
  if (pid < 0) {
    error = std::strerror(forkError);
    for (const int fd : {out[0], err[0], report[0]}) close(fd);
    return false;
  }
  impl_->pid = pid;
  impl_->out = out[0];
  impl_->err = err[0];
  impl_->report = report[0];
  return true;
}

bool ChildProcess::Launched(std::string& error) {
  if (impl_->report < 0) return impl_->pid > 0;
  int execError = 0;
  ssize_t n;
  while ((n = read(impl_->report, &execError, sizeof execError)) < 0 && errno == EINTR) {
  }
  if (n != static_cast<ssize_t>(sizeof execError)) execError = 0;
  close(impl_->report);
  impl_->report = -1;
  if (execError == 0) return true;
  error = std::strerror(execError);
  close(impl_->out);
  close(impl_->err);
  impl_->out = impl_->err = -1;
  while (waitpid(impl_->pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  impl_->pid = -1;
  return false;
}

size_t ChildProcess::Read(Stream stream, char* buffer, size_t size) {
  const int fd = stream == Stream::Out ? impl_->out : impl_->err;
  if (fd < 0) return 0;
  for (;;) {
    const ssize_t n = read(fd, buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return 0;
  }
}

int ChildProcess::Wait() {
  if (impl_->pid <= 0) return -1;
  if (!impl_->reaped) {
    int status = 0;
    pid_t rc;
    while ((rc = waitpid(impl_->pid, &status, 0)) < 0 && errno == EINTR) {
    }
    // An end that cannot be collected (ECHILD, when SIGCHLD is ignored) is no success.
    impl_->status = rc == impl_->pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    impl_->reaped = true;
  }
  return impl_->status;
}

void ChildProcess::Stop(int signalNumber) {
  if (impl_->pid > 0 && !impl_->reaped) kill(impl_->pid, signalNumber);
}

void ChildProcess::Kill() {
  if (impl_->pid > 0 && !impl_->reaped) kill(impl_->pid, SIGKILL);
}

void CollectChildEnds() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGCHLD, &action, nullptr);
}

}  // namespace morvane::cli
