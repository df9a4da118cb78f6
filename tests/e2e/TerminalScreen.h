#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>
#include <vector>

namespace morvane::testing {

// What a program wrote to a terminal of `columns` characters, as such a terminal shows it: the
// rows from the first one on (scrolled-off rows kept), with the cursor moves and erasures that
// the progress display uses (CR, LF, ESC [ n A, ESC [ K). A character written after the last
// column wraps to the next row, as terminals do; wraps counts those.
class TerminalScreen {
 public:
  TerminalScreen(size_t columns, size_t rows) : columns_(columns), height_(rows) {}

  void Feed(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        size_t end = i + 2;
        while (end < bytes.size() && !std::isalpha(static_cast<unsigned char>(bytes[end]))) ++end;
        if (end == bytes.size()) break;
        const std::string parameter = bytes.substr(i + 2, end - i - 2);
        const size_t n = parameter.empty() ? 1 : std::stoul(parameter);
        if (bytes[end] == 'A') row_ = row_ >= Top() + n ? row_ - n : Top();
        if (bytes[end] == 'K') Row().resize(std::min(Row().size(), column_));
        i = end;
      } else if (b == '\r') {
        column_ = 0;
      } else if (b == '\n') {
        NextRow();
      } else if (b >= 0x20 && (b & 0xC0) != 0x80) {
        if (column_ == columns_) {
          ++wraps_;
          NextRow();
          column_ = 0;
        }
        size_t length = 1;
        while (i + length < bytes.size() &&
               (static_cast<unsigned char>(bytes[i + length]) & 0xC0) == 0x80)
          ++length;
        Row().resize(std::max(Row().size(), column_ + 1), " ");
        Row()[column_++] = bytes.substr(i, length);
        i += length - 1;
      }
    }
  }

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const auto& row : rows_) {
      std::string line;
      for (const std::string& c : row) line += c;
      while (!line.empty() && line.back() == ' ') line.pop_back();
      lines.push_back(line);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }
  size_t Wraps() const { return wraps_; }

 private:
  using ScreenRow = std::vector<std::string>;  // one character each
  size_t Top() const { return rows_.size() > height_ ? rows_.size() - height_ : 0; }
  ScreenRow& Row() { return rows_[row_]; }
  void NextRow() {
    ++row_;
    if (row_ == rows_.size()) rows_.emplace_back();
  }

  size_t columns_;
  size_t height_;
  std::vector<ScreenRow> rows_{ScreenRow{}};
  size_t row_ = 0;
  size_t column_ = 0;
  size_t wraps_ = 0;
};

// Runs the program in the folder dir with a pseudo-terminal of that size as its standard input,
// output and error, as in a terminal window, and returns what it wrote there and its exit code
// (-1 when it had to be killed after timeoutMs).
struct TerminalRun {
  int exitCode = -1;
  std::string output;
};

inline TerminalRun RunOnTerminal(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& dir, unsigned short columns,
                                 unsigned short rows, int timeoutMs = 60000) {
  TerminalRun result;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return result;
  const std::string slaveName = ptsname(master);
  const winsize size{rows, columns, 0, 0};
  ioctl(master, TIOCSWINSZ, &size);
  std::vector<std::string> argvText{program};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int slave = open(slaveName.c_str(), O_RDWR);
    if (slave < 0) _exit(126);
    ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
    if (slave > 2) close(slave);
    close(master);
    if (chdir(dir.c_str()) != 0) _exit(126);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // The terminal ends when the last process that holds it has closed it (EIO on the master).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool open = true;
  while (open && std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0)
      open = false;
    else
      result.output.append(buffer, static_cast<size_t>(n));
  }
  int status = 0;
  if (open) kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  close(master);
  if (!open && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

}  // namespace morvane::testing
