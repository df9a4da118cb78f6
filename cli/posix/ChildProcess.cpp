#include "cli/ChildProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace morvane::cli {

struct ChildProcess::Impl {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
  int status = -1;
  bool reaped = false;
};

ChildProcess::ChildProcess() : impl_(std::make_unique<Impl>()) {}

ChildProcess::~ChildProcess() {
  Wait();
  if (impl_->out >= 0) close(impl_->out);
  if (impl_->err >= 0) close(impl_->err);
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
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
  std::vector<std::string> argvText{program};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  const int rc = posix_spawn(&impl_->pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    error = std::strerror(rc);
    close(out[0]);
    close(err[0]);
    impl_->pid = -1;
    return false;
  }
  impl_->out = out[0];
  impl_->err = err[0];
  return true;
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
    while (waitpid(impl_->pid, &status, 0) < 0 && errno == EINTR) {
    }
    impl_->status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    impl_->reaped = true;
  }
  return impl_->status;
}

}  // namespace morvane::cli
