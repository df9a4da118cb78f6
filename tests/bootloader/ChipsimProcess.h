#pragma once

#include <string>
#include <thread>
#include <vector>

namespace morvane::testing {

// Runs the simulated chip on a pseudo-terminal as a child process (POSIX only). The program
// prints the device path on its first line; its further output is read and dropped so that it
// never blocks on a full pipe.
class ChipsimProcess {
 public:
  ChipsimProcess() = default;
  ~ChipsimProcess();
  ChipsimProcess(const ChipsimProcess&) = delete;
  ChipsimProcess& operator=(const ChipsimProcess&) = delete;

  // False, with the reason in Error(), when it does not start or names no device within 10 s.
  // errorFile, when given, takes the program's standard error (what --trace shows).
  bool Start(const std::string& program, const std::vector<std::string>& args,
             const std::string& errorFile = {});
  const std::string& DevicePath() const { return path_; }
  // Ends the program (SIGTERM) and waits for it; true when it ended of itself with status 0, so
  // that what it writes at its end (--flash-file, --erase-log) is complete.
  bool Stop();
  const std::string& Error() const { return error_; }

 private:
  int pid_ = -1;
  int out_ = -1;
  std::thread drain_;
  std::string path_;
  std::string error_;
};

}  // namespace morvane::testing
