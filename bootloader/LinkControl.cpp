#include <algorithm>
#include <string>

#include "bootloader/Bootloader.h"
#include "bootloader/CommandFraming.h"
#include "bootloader/Deadline.h"
#include "settings/Settings.h"

namespace morvane {

std::string LinkMessage;

void DrainInput(TComPort& port) {
  while (port.InCount() != 0) port.ReadByte();
}

// The waits poll, test the deadline, and only then pause: what a pause up to the deadline let
// in is still taken by the poll that follows it, as a busy poll would have taken it.
uint8_t WaitForAck(TComPort& port, uint32_t timeoutMs) {
  const Deadline deadline(ReplyLimitMs(port, timeoutMs));
  // The window reads past a refusal up to the limit; the command line takes it as the answer.
  const bool nackEnds = port.StrictReplies();
  uint8_t last = 0;
  for (;;) {
    const bool any = InputWaiting(port, deadline) != 0;
    if (any) {
      last = port.ReadByte();
      if (last == ACK || (last == NACK && nackEnds)) break;
    }
    if (!deadline.Pending()) break;
    if (!any) AwaitInput(port, deadline);
  }
  return last;
}

uint8_t WaitForReply(TComPort& port, uint32_t timeoutMs) {
  const Deadline deadline(ReplyLimitMs(port, timeoutMs));
  for (;;) {
    const bool any = InputWaiting(port, deadline) != 0;
    if (any) {
      const uint8_t b = port.ReadByte();
      if (b != 0) return b;
    }
    if (!deadline.Pending()) return 0;
    if (!any) AwaitInput(port, deadline);
  }
}

namespace {

// Waits for windowMs, discarding what arrives.
void DiscardFor(TComPort& port, uint32_t windowMs) {
  const Deadline deadline(windowMs);
  for (;;) {
    const bool any = port.InCount() != 0;
    if (any) port.ReadByte();
    if (!deadline.Pending()) return;
    if (!any) AwaitInput(port, deadline);
  }
}

// What may still come after a synchronisation, waited out before the first command. The replies
// come within the time the answer took (replyMs, the bound of the link's reply time).
// A bootloader may answer one 0x7F twice (AN2606: the STM32L412/422 bootloader V13.1 sends two
// ACKs for the first 0x7F after a reset): the second one is discarded.
// After more than one 0x7F, the bootloader may have taken the later ones as command bytes: each
// two of them get a late NACK, an odd one waits for the byte that completes its pair, which would
// then be the next command's first one. Their replies are waited out, and any half pair is
// completed, either by 0x80 (with a waiting 0x7F, the pair of an unknown command) or, when that
// alone is answered by nothing, by 0x7F after it: both end in a NACK that is discarded, and the
// bootloader waits for a command again.
// After a single 0x7F only the repeated ACK can follow, which the bootloader sends right behind
// the first one: on the wire one byte time later, behind a USB adapter in the same packet or the
// next, within the link's reply time. Late refusals of 0x7F taken as commands depend on when the
// bootloader began to listen, and get a wider margin.
void SettleAfterSync(TComPort& port, uint32_t replyMs, bool severalSent) {
  const uint32_t windowMs = replyMs + (severalSent ? 20 : 2);
  DiscardFor(port, windowMs);
  if (!severalSent) return;
  port.WriteByte(static_cast<uint8_t>(~SyncByte));
  if (WaitForReply(port, windowMs) == 0) {
    port.WriteByte(SyncByte);
    WaitForReply(port, windowMs);
  }
}

// Line codes of the RESET and BOOT settings: 1 DTR hi, 2 DTR lo, 3 RTS hi, 4 RTS lo; any other
// code leaves the lines alone. True when the line was driven.
bool DriveLine(TComPort& port, int32_t code, bool active) {
  switch (code) {
    case 1:
      return port.SetDTR(active);
    case 2:
      return port.SetDTR(!active);
    case 3:
      return port.SetRTS(active);
    case 4:
      return port.SetRTS(!active);
    default:
      return false;
  }
}

std::string SyncReport(int attempt, uint32_t elapsedMs) {
  return " beim " + std::to_string(attempt) + ". Sync, nach " + std::to_string(elapsedMs) + " ms";
}

}  // namespace

void SetResetLine(TComPort& port, bool active) {
  DriveLine(port, IniRec.Reset, active);
}

void SetBootLine(TComPort& port, bool active) {
  DriveLine(port, IniRec.Boot, active);
}

namespace {

// A pause of ms milliseconds that a stop request does not shorten: the stop ends the waits for
// the chip, not a pulse on its lines, which cut short may not reset it at all.
void HoldLinesMs(TComPort& port, uint32_t ms) {
  const uint32_t start = GetTickMs();
  const auto left = [start, ms] { return ms - std::min(ms, GetTickMs() - start); };
  while (left() != 0)
    if (port.WaitStrategy() == TWaitStrategy::Block) Clock().SleepUs(uint64_t{left()} * 1000);
}

}  // namespace

void StartApplication(TComPort& port, bool start) {
  if (!start) return;
  SetResetLine(port, true);
  SetBootLine(port, false);
  HoldLinesMs(port, 20);
  SetResetLine(port, false);
}

namespace {

// A reply to a 0x7F: the bootloader listens. A refusal shows it as well, e.g. one already
// synchronised.
void TakeSyncReply(TComPort& port, uint8_t reply, int attempt, uint32_t sent, uint32_t firstSent) {
  LinkMessage = (reply == ACK ? "verbunden" : "Antwort " + Hex2(reply)) +
                SyncReport(attempt, GetTickMs() - sent);
  if (!port.StrictReplies()) return;
  // The answer may belong to the first 0x7F: the whole time since is the bound.
  const uint32_t replyMs = GetTickMs() - firstSent;
  SettleAfterSync(port, replyMs, attempt > 1);
  port.SetReplyBoundMs(replyMs);
}

// One 0x7F, then up to ms for the bootloader's ACK or NACK; any other byte is the application's,
// sent before the reset took.
bool SyncAttempt(TComPort& port, uint32_t ms, int attempt, uint32_t firstSent) {
  const uint32_t sent = GetTickMs();
  port.WriteByte(SyncByte);
  const Deadline deadline(ms);
  for (;;) {
    const bool any = InputWaiting(port, deadline) != 0;
    if (any) {
      const uint8_t b = port.ReadByte();
      if (b == ACK || b == NACK) {
        TakeSyncReply(port, b, attempt, sent, firstSent);
        return true;
      }
    }
    if (!deadline.Pending()) return false;
    if (!any) AwaitInput(port, deadline);
  }
}

// The window's way: fixed pauses, then up to ten 0x7F, 30 ms each.
bool SyncAfterPauses(TComPort& port) {
  SetResetLine(port, true);
  PauseMs(port, 20);
  SetResetLine(port, false);
  PauseMs(port, 100);  // the bootloader needs this long to listen
  DrainInput(port);

  const uint32_t firstSent = GetTickMs();
  for (int attempt = 1; attempt <= 10; ++attempt)
    if (SyncAttempt(port, 30, attempt, firstSent)) return true;
  return false;
}

// How often PromptSync repeats its 0x7F while nothing answers: short against the start-up times
// of most lines (AN2606 Table 227: a few ms), long against one byte (under 0.1 ms at 115200 Bd),
// so that the line is idle almost all the time when a bootloader starts to listen.
constexpr uint32_t PromptEveryMs = 5;
// The link's time on top of the line's start-up limit: the command line's waits allow replies
// that come 200 ms late, behind a USB adapter's packets.
constexpr uint32_t PromptLinkMs = 400;

// The command line's way: 0x7F as soon as reset is released, again every few ms.
bool SyncPromptly(TComPort& port) {
  // The pulse needs its time to reset the chip; without a line that reaches the reset pin (none
  // set, or a port without modem lines) there is nothing to wait for.
  if (DriveLine(port, IniRec.Reset, true)) PauseMs(port, 20);
  SetResetLine(port, false);
  DrainInput(port);

  const Deadline limit(port.BootStartupMs() + PromptLinkMs);
  const uint32_t firstSent = GetTickMs();
  for (int attempt = 1; limit.Pending(); ++attempt)
    if (SyncAttempt(port, PromptEveryMs, attempt, firstSent)) return true;
  return false;
}

}  // namespace

bool SyncBootloader(TComPort& port) {
  // LinkMessage and the reply bound stay those of the synchronisation that is still in force.
  if (port.TakeListening()) return true;
  // Measured anew below; the settling waits are sized by this synchronisation alone.
  port.SetReplyBoundMs(0);
  port.Purge();
  port.SetParity(2);
  SetBootLine(port, true);
  if (port.PromptSync() ? SyncPromptly(port) : SyncAfterPauses(port)) return true;
  SetBootLine(port, false);
  LinkMessage = " Timeout beim Synchronisieren";
  return false;
}

bool ResynchroniseAfterRestart(TComPort& port) {
  for (int attempt = 0; attempt < 4; ++attempt)
    if (SyncBootloader(port)) return true;
  return false;
}

uint8_t SendAddress(TComPort& port, uint32_t address) {
  uint8_t frame[5];
  uint8_t checksum = 0;
  for (int i = 0; i < 4; ++i) {
    frame[i] = static_cast<uint8_t>(address >> (24 - 8 * i));
    checksum ^= frame[i];
  }
  frame[4] = checksum;
  SendFrame(port, frame, sizeof frame);
  return WaitForAck(port, 200);
}

}  // namespace morvane
