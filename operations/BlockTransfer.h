#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "bootloader/Bootloader.h"
#include "serial/ComPort.h"

namespace morvane {

// How often a block goes over the link again where a front end may choose. The defaults are the
// window's: every block once, and its first failure is the operation's.
struct TRetryOptions {
  // A Read Memory block that failed (NACK, time-out, a reply shorter than asked), or whose bytes
  // its caller refused, is read up to this many more times.
  uint32_t readRepeats = 0;
  // A Write Memory refused or unanswered at its command or address, before any of its data went
  // out, is sent once more. One that failed after its data is never repeated: its granules may
  // be programmed already.
  bool repeatWriteBeforeData = false;
};

// Read Memory and Write Memory of single blocks, each repeated as the options allow. Before a
// repeat the link is made quiet: after a NACK by discarding what still comes (a second NACK of a
// protected chip, say), after a silent or garbled reply by a fresh synchronisation, since the
// bootloader may be waiting in the middle of a command.
class TBlockTransfer {
 public:
  // onRepeat, when given, is told of every block sent again.
  explicit TBlockTransfer(TComPort& port, const TRetryOptions& options = {},
                          std::function<void()> onRepeat = {})
      : port_(port), options_(options), onRepeat_(std::move(onRepeat)) {}

  TComPort& Port() { return port_; }

  enum class ReadResult { Read, Failed, Refused };
  // ReadMemory of count bytes at address. accept, when given, judges the bytes that came
  // (ReadBackImage); Refused when it refused them on the last attempt, Failed when the last
  // attempt failed on the link (message: ReadMemory's reason, or the synchronisation's).
  ReadResult Read(uint32_t address, uint32_t count, std::string& message,
                  const std::function<bool()>& accept = {});
  // WriteMemory of FlashImage[offset ...]; message as WriteMemory leaves it.
  bool Write(uint32_t offset, uint32_t count, std::string& message);

  // The blocks sent again so far.
  uint32_t Repeats() const { return repeats_; }

 private:
  // Makes the link ready for the repeat of a block that failed so; false (message set) when the
  // chip no longer answers a synchronisation.
  bool Recover(const TMemoryFailure& failure, std::string& message);
  void Repeated();

  TComPort& port_;
  TRetryOptions options_;
  std::function<void()> onRepeat_;
  uint32_t repeats_ = 0;
};

}  // namespace morvane
