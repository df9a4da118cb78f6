#include "operations/BlockTransfer.h"

#include "bootloader/Deadline.h"

namespace morvane {
namespace {

// Long enough for a reply byte still under way, behind a USB adapter's latency timer (16 ms by
// default) too.
constexpr uint32_t kSettleMs = 20;

// Drops what arrives within the settling time.
void Settle(TComPort& port) {
  const Deadline deadline(kSettleMs);
  for (;;) {
    DrainInput(port);
    if (!deadline.Pending()) return;
    AwaitInput(port, deadline);
  }
}

}  // namespace

bool TBlockTransfer::Recover(const TMemoryFailure& failure, std::string& message) {
  // What the chip still sends for the failed command is dropped: after a refusal, before the next
  // command; otherwise before a new synchronisation, whose 0x7F must not be answered by the ACK of
  // a command whose reply came shifted while the chip waits for the rest of it.
  Settle(port_);
  if (failure.refused) return true;
  if (SyncBootloader(port_)) return true;
  message += "; danach keine Verbindung zum Chip:" + LinkMessage;
  return false;
}

void TBlockTransfer::Repeated() {
  ++repeats_;
  if (onRepeat_) onRepeat_();
}

TBlockTransfer::ReadResult TBlockTransfer::Read(uint32_t address, uint32_t count,
                                                std::string& message,
                                                const std::function<bool()>& accept) {
  for (uint32_t attempt = 0;; ++attempt) {
    TMemoryFailure failure;
    // Bytes that are compared need no wait for a byte too many: a shift shows as a difference.
    const bool read = ReadMemory(port_, address, static_cast<int32_t>(count), message, failure,
                                 accept ? TReadCheck::Compared : TReadCheck::Awaited);
    if (read && (!accept || accept())) return ReadResult::Read;
    // A block refused before a byte went out would be refused alike again.
    if (!read && failure.stage == TMemoryStage::Arguments) return ReadResult::Failed;
    if (attempt == options_.readRepeats) return read ? ReadResult::Refused : ReadResult::Failed;
    // Bytes that came whole but differ need no new synchronisation: the link is in step.
    if (!read && !Recover(failure, message)) return ReadResult::Failed;
    Repeated();
  }
}

bool TBlockTransfer::Write(uint32_t offset, uint32_t count, std::string& message) {
  for (bool repeated = false;; repeated = true) {
    TMemoryFailure failure;
    if (WriteMemory(port_, static_cast<int32_t>(offset), static_cast<int32_t>(count), message,
                    failure))
      return true;
    const bool beforeData =
        failure.stage == TMemoryStage::Command || failure.stage == TMemoryStage::Address;
    if (repeated || !options_.repeatWriteBeforeData || !beforeData) return false;
    if (!Recover(failure, message)) return false;
    Repeated();
  }
}

}  // namespace morvane
