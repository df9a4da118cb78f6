#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "serial/SerialDriver.h"

namespace morvane {

// How the protocol's waits spend their time while nothing has arrived: polling the queue without
// a pause (the window's way), or blocked in the driver until a byte or the deadline. The
// results, the time limits and the bytes on the wire are the same with either.
enum class TWaitStrategy { BusyPoll, Block };

// The serial port component: opens a COM port by number, sets baud rate, 8 data bits, parity
// and stop bits, drives DTR and RTS and moves bytes. Reading never waits: callers poll InCount.
class TComPort {
 public:
  static constexpr int32_t RxBufferSize = 16384;

  explicit TComPort(std::unique_ptr<SerialDriver> driver = DefaultSerialDriver());
  ~TComPort();
  TComPort(const TComPort&) = delete;
  TComPort& operator=(const TComPort&) = delete;

  // True when the port is open and its line state applied. A device that opened but refused its
  // state stays open (Opened() true) and the result is false.
  bool Open();
  void Close();
  bool Opened() const;

  int32_t Baud() const { return baud_; }
  void SetBaud(int32_t value);  // reopens an open port on a change
  int32_t Port() const { return port_; }
  void SetPort(int32_t value);  // reopens an open port on a change
  int32_t Parity() const { return parity_; }
  void SetParity(int32_t value);  // reopens an open port on a change
  int32_t Stopbits() const { return stopbits_; }
  void SetStopbits(int32_t value);  // 0 or 2 (all else becomes 2); always reopens an open port
  bool Local() const { return local_; }
  void SetLocal(bool value) { local_ = value; }

  bool SetDTR(bool on);
  bool SetRTS(bool on);
  bool WriteByte(uint8_t b);
  int32_t WriteBlock(const uint8_t* data, int32_t count);
  // Next received byte, 0 when nothing waits.
  uint8_t ReadByte();
  // Device queue plus bytes not yet handed out of the receive buffer.
  int32_t InCount();
  void Purge();

  // Whether the protocol hands each of its frames (a command and its complement, an address and
  // its checksum, a length with its data and checksum) to the port in one write rather than in
  // the window's single-byte writes: the same bytes, back to back on the wire either way, with
  // fewer system calls.
  bool WholeFrames() const { return wholeFrames_; }
  void SetWholeFrames(bool value) { wholeFrames_ = value; }

  TWaitStrategy WaitStrategy() const { return waitStrategy_; }
  void SetWaitStrategy(TWaitStrategy value) { waitStrategy_ = value; }
  // One pause of a wait that found nothing queued: returns at once under BusyPoll; under Block
  // it returns when a byte is waiting or maxUs have passed (asleep when the port is closed, as
  // nothing can arrive then). A caller that needs several bytes says how many, so that they are
  // taken in one go rather than one wake-up each.
  void AwaitInput(uint32_t maxUs, uint32_t count = 1);

  // Checks of the replies beyond the window's protocol, for the command line: a late answer to a
  // repeated synchronisation byte is waited out and discarded before the first command, and a
  // byte left in the input after a complete reply fails the command instead of being passed over
  // by the next one's wait. Off by default; the window keeps the specified behaviour.
  // Also for the command line: a NACK ends the wait for an ACK at once, and every wait for a reply
  // is longer by the link's reply time that the last synchronisation measured.
  bool StrictReplies() const { return strictReplies_; }
  void SetStrictReplies(bool value) { strictReplies_ = value; }
  // Under StrictReplies, for the command line, whose lines carry every byte at the set rate: a
  // reply read sooner after its command's bytes went out than they and it could cross the line
  // answers something earlier (a repeated ACK left in the input), and fails the command as a
  // stray byte does. Writes then need no wait for a stray byte behind their last reply: in the
  // byte stream, a repeated ACK shows at the next command's reply.
  // A link that does not pace its bytes (a simulator running as fast as it can) would fail every
  // command that way: the first Write Memory since the port opened tells which it is, by whether
  // its data took their time on the line, and only a paced link has its replies timed. LinePaced
  // is unknown until then and dropped when the port closes or reopens.
  bool ReplyTiming() const { return strictReplies_ && replyTiming_; }
  void SetReplyTiming(bool value) { replyTiming_ = value; }
  std::optional<bool> LinePaced() const { return linePaced_; }
  void SetLinePaced(bool value) { linePaced_ = value; }
  // The link's reply time as the last synchronisation under StrictReplies measured it (its own
  // round trip, taken as the bound); 0 otherwise.
  uint32_t ReplyBoundMs() const { return strictReplies_ ? replyBoundMs_ : 0; }
  void SetReplyBoundMs(uint32_t value) { replyBoundMs_ = value; }

  // How a synchronisation starts after it releases reset with BOOT0 set. Off (the window's way, the
  // default): after fixed pauses, then up to ten 0x7F 30 ms apart. On, for the command line: the
  // first 0x7F at once and another every few ms until the bootloader answers or its start-up
  // limit (BootStartupMs, and the link's time on top) has passed, so that a chip whose bootloader
  // is up in 2 ms is not kept waiting for 100.
  bool PromptSync() const { return promptSync_; }
  void SetPromptSync(bool value) { promptSync_ = value; }
  // The chip line's start-up limit for PromptSync (settings/BootloaderStartup.h).
  uint32_t BootStartupMs() const { return bootStartupMs_; }
  void SetBootStartupMs(uint32_t value) { bootStartupMs_ = value; }
  // For the command line: the bootloader was synchronised and has answered every command since,
  // so that it waits for the next one. The next synchronisation (the one a job starts with, right
  // after the identification) takes this instead of restarting the chip, or, without a reset
  // line, instead of sending a 0x7F that the bootloader would take for a command byte. Taken by
  // that synchronisation; dropped when the port closes or reopens.
  void SetListening(bool value) { listening_ = value; }
  bool TakeListening() { return std::exchange(listening_, false); }

  // For tests and diagnostics.
  int32_t RxCount() const { return rxCount_; }
  int32_t RxPos() const { return rxPos_; }
  bool StateApplied() const { return stateApplied_; }
  // Why the last Open failed, why the device refused its line state, or that it went away since.
  PortError LastError() const { return driver_->LastError(); }
  SerialDriver& Driver() { return *driver_; }

 private:
  void Reopen();
  void Echo(const uint8_t* data, int32_t count);

  std::unique_ptr<SerialDriver> driver_;
  int32_t port_ = 1;
  int32_t baud_ = 9600;
  bool local_ = false;
  std::array<uint8_t, RxBufferSize> rxBuffer_{};
  int32_t rxCount_ = 0;
  int32_t rxPos_ = 0;
  int32_t parity_ = 0;
  int32_t stopbits_ = 2;
  DeviceState deviceState_{};
  bool stateApplied_ = false;
  TWaitStrategy waitStrategy_ = TWaitStrategy::BusyPoll;
  bool strictReplies_ = false;
  bool replyTiming_ = false;
  std::optional<bool> linePaced_;
  uint32_t replyBoundMs_ = 0;
  bool wholeFrames_ = false;
  bool promptSync_ = false;
  uint32_t bootStartupMs_ = 3000;
  bool listening_ = false;
};

}  // namespace morvane
