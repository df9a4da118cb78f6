#include "cli/LoopRun.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "bootloader/Bootloader.h"
#include "bootloader/CommandFraming.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/Progress.h"
#include "cli/Report.h"
#include "platform/StopRequest.h"
#include "serial/ComPort.h"
#include "settings/Settings.h"

namespace morvane::cli {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A board counts as taken away once its bootloader has not answered for this long: a loose
// contact or a reply lost on the line does not end a board.
constexpr milliseconds kRemovedAfter{1000};
// One 0x7F per poll. A synchronised bootloader takes two of them as a command and its bad
// complement and NACKs every second; one still waiting for its first sync ACKs the first.
constexpr milliseconds kPollEvery{150};
constexpr milliseconds kAnswerWithin{60};
// How often a wait looks at the stop signals while it sleeps.
constexpr milliseconds kSleepStep{20};

bool EndAsked() {
  return StopExitCode() != 0 || StopRequested();
}

// Sleeps until then, or less when a stop signal comes.
void SleepUntil(Clock::time_point then) {
  while (!EndAsked()) {
    const auto now = Clock::now();
    if (now >= then) return;
    std::this_thread::sleep_for(std::min<Clock::duration>(then - now, kSleepStep));
  }
}

class BoardWatch {
 public:
  explicit BoardWatch(const CommonOptions& common) : common_(common) {}

  // Opens the port as a run does; the reason on stderr when it does not open.
  bool Open() {
    port_ = std::make_unique<TComPort>(PortDriver(common_));
    if (std::string error = OpenPortOrDescribe(*port_, IniRec.Baud, 2); !error.empty()) {
      Print(stderr, error);
      return false;
    }
    port_->SetWaitStrategy(TWaitStrategy::Block);
    return true;
  }
  void Close() { port_.reset(); }

  // Until a bootloader answers; false when a stop signal came first.
  bool WaitForBoard() {
    while (!EndAsked()) {
      const auto sent = Clock::now();
      if (Answered()) return true;
      SleepUntil(sent + kPollEvery);
    }
    return false;
  }

  // Until the board has not answered for kRemovedAfter; false when a stop signal came first.
  bool WaitForRemoval() {
    auto lastAnswer = Clock::now();
    while (!EndAsked()) {
      const auto sent = Clock::now();
      if (Answered())
        lastAnswer = Clock::now();
      else if (Clock::now() - lastAnswer >= kRemovedAfter)
        return true;
      SleepUntil(sent + kPollEvery);
    }
    return false;
  }

 private:
  bool Answered() {
    port_->Purge();
    port_->WriteByte(SyncByte);
    const auto deadline = Clock::now() + kAnswerWithin;
    while (!EndAsked()) {
      if (port_->InCount() > 0) {
        const uint8_t b = port_->ReadByte();
        if (b == ACK || b == NACK) return true;
        continue;
      }
      const auto now = Clock::now();
      if (now >= deadline) return false;
      port_->AwaitInput(static_cast<uint32_t>(
          std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count()));
    }
    return false;
  }

  const CommonOptions& common_;
  std::unique_ptr<TComPort> port_;
};

}  // namespace

bool LoopsOver(const std::string& command) {
  return command == "auto" || command == "program" || command == "verify" || command == "erase" ||
         command == "protect";
}

int RunLoop(const CommonOptions& common, const std::function<int()>& runOnce) {
  // The port's settings as a run takes them; a wrong use ends here, before a byte is sent.
  std::vector<std::string> chipList;
  PrepareSettings(common, chipList);
  const auto show = [&common](const std::string& text) {
    if (common.events) {
      std::fprintf(stderr, "%s\n", StateLine(text).c_str());
      std::fflush(stderr);
    } else if (!common.quiet) {
      Print(stderr, text);
    }
  };
  uint32_t ok = 0;
  uint32_t failed = 0;
  const auto counts = [&] {
    return std::to_string(ok) + " ok, " + std::to_string(failed) + " fehlgeschlagen";
  };
  int code = ExitOk;
  BoardWatch watch(common);
  for (uint32_t board = 1;; ++board) {
    show("warte auf Platine (" + counts() + ")");
    if (!watch.Open()) {
      code = ExitFailed;
      break;
    }
    if (!watch.WaitForBoard()) break;
    // The run opens the port itself and drives reset and BOOT0 as every run does.
    watch.Close();
    show("Platine " + std::to_string(board));
    Station().boardRun = board;
    const int result = runOnce();
    if (result == ExitUsage) {
      code = ExitUsage;
      break;
    }
    ++(result == ExitOk ? ok : failed);
    if (EndAsked()) break;
    show("Platine " + std::to_string(board) + (result == ExitOk ? " ok" : " fehlgeschlagen") +
         ", warte auf Entnahme (" + counts() + ")");
    if (!watch.Open()) {
      code = ExitFailed;
      break;
    }
    if (!watch.WaitForRemoval()) break;
    watch.Close();
    show("Platine entfernt");
  }
  watch.Close();
  if (StopExitCode() != 0) code = StopExitCode();
  // The parent of a run on several devices counts its slots' boards from their records.
  if (!common.events) {
    std::printf("%u Platinen: %s\n", ok + failed, counts().c_str());
    std::fflush(stdout);
  }
  return code;
}

}  // namespace morvane::cli
