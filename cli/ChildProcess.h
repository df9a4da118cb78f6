#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace morvane::cli {

// Another program running beside this one, its standard output and error read through pipes
// and its standard input empty. It never outlives this process, even one that is killed (Linux:
// the parent's death signals it; Windows: a job object that kills on close). One file per
// platform (posix/, win32/).
class ChildProcess {
 public:
  enum class Stream { Out, Err };

  ChildProcess();
  ~ChildProcess();  // waits for the program's end
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // False, with the system's reason, when the program cannot be started.
  bool Start(const std::string& program, const std::vector<std::string>& args, std::string& error);
  // Start in two halves, so that many programs can be started side by side: Launch creates the
  // process (false, with the reason, when it cannot), and Launched waits for its report of the
  // program taking over (false, with the reason, when it could not be run; the process is then
  // gone). Nothing but Launched may follow a Launch that succeeded.
  bool Launch(const std::string& program, const std::vector<std::string>& args, std::string& error);
  bool Launched(std::string& error);
  // Blocks until the stream has bytes; 0 at its end (or when it cannot be read).
  size_t Read(Stream stream, char* buffer, size_t size);
  // Blocks until the program has ended: its exit code, or -1 when it did not end by itself or
  // its end could not be collected.
  int Wait();
  // Asks the program to stop as a stop signal would (POSIX: sends signalNumber; Windows: a
  // Ctrl+Break to its own process group).
  void Stop(int signalNumber);
  // Ends the program at once.
  void Kill();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Undoes an ignored SIGCHLD that this process may have been started with (some supervisors do
// so): the ends of its children could not be collected then. Nothing to do on Windows.
void CollectChildEnds();

}  // namespace morvane::cli
