#include "sim/ChipModel.h"

#include <algorithm>
#include <limits>

#include "serial/SerialDriver.h"

namespace morvane::sim {
namespace {

constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

}  // namespace

ChipModel::ChipModel(const ChipConfig& c)
    : config(c),
      flash(c),
      ram(c.ramSize, 0x00),
      system(c.systemSize),
      readProtected(c.readProtected),
      writeProtected(c.writeProtected),
      usb_(c.usbPacket, c.usbLatencyUs),
      uid_(c.uid) {
  for (size_t i = 0; i < system.size(); ++i) system[i] = static_cast<uint8_t>(i * 7 + 0x11);
  mode = c.startInBootloader ? Mode::Bootloader : Mode::Application;
  // A wiring that resets with a cleared line holds the chip in reset from the start.
  if (ResetActive()) mode = Mode::Reset;
}

// ---- host end ----

bool ChipModel::OpenHost(const void* owner) {
  if (owner_ != nullptr && owner_ != owner) return false;
  owner_ = owner;
  hostRx_.clear();
  usb_.Clear();
  return true;
}

void ChipModel::CloseHost(const void* owner) {
  if (owner_ != owner) return;
  owner_ = nullptr;
  hostRx_.clear();
  usb_.Clear();
}

void ChipModel::SetHostFrame(uint64_t now, const LineFrame& frame) {
  AdvanceTo(now);
  hostFrame_ = frame;
}

void ChipModel::SetLine(uint64_t now, int code) {
  AdvanceTo(now);
  const bool wasReset = ResetActive();
  switch (code) {
    case escape::SetRts:
      rts_ = true;
      break;
    case escape::ClrRts:
      rts_ = false;
      break;
    case escape::SetDtr:
      dtr_ = true;
      break;
    case escape::ClrDtr:
      dtr_ = false;
      break;
    default:
      return;
  }
  if (mode == Mode::Away) return;  // the lines reach no board
  const bool isReset = ResetActive();
  if (!wasReset && isReset) DoReset(now, true);
  if (wasReset && !isReset) StartBoot(now);
}

void ChipModel::HostWrite(uint64_t now, const uint8_t* data, uint32_t count) {
  AdvanceTo(now);
  const uint64_t frameUs = FrameUs(hostFrame_);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t start = std::max(now, hostTxFree_);
    hostTxFree_ = start + frameUs;
    inFlight_.push_back({hostTxFree_, data[i], hostFrame_});
    wireLog.push_back({hostTxFree_, data[i]});
  }
}

uint32_t ChipModel::HostQueued(uint64_t now) {
  AdvanceTo(now);
  return static_cast<uint32_t>(hostRx_.size());
}

uint32_t ChipModel::HostRead(uint64_t now, uint8_t* buffer, uint32_t count) {
  AdvanceTo(now);
  uint32_t got = 0;
  while (got < count && !hostRx_.empty()) {
    buffer[got++] = hostRx_.front();
    hostRx_.pop_front();
  }
  return got;
}

void ChipModel::HostPurge(uint64_t now) {
  AdvanceTo(now);
  hostRx_.clear();
  usb_.Clear();  // a purge reaches the adapter's buffer too
}

uint64_t ChipModel::NextEvent(uint64_t now) {
  AdvanceTo(now);
  uint64_t next = kNever;
  if (!inFlight_.empty()) next = std::min(next, inFlight_.front().arrive);
  if (!outFlight_.empty()) next = std::min(next, outFlight_.front().arrive);
  for (const Timer& t : timers_) next = std::min(next, t.at);
  return std::min({next, usb_.Due(), boardAwayAt_, boardInAt_});
}

// ---- time ----

void ChipModel::AdvanceTo(uint64_t t) {
  if (t < now_) t = now_;
  for (;;) {
    uint64_t nextTimer = kNever;
    size_t timerIndex = 0;
    for (size_t i = 0; i < timers_.size(); ++i) {
      if (timers_[i].at < nextTimer) {
        nextTimer = timers_[i].at;
        timerIndex = i;
      }
    }
    const uint64_t nextIn = inFlight_.empty() ? kNever : inFlight_.front().arrive;
    const uint64_t nextOut = outFlight_.empty() ? kNever : outFlight_.front().arrive;
    const uint64_t nextPacket = usb_.Due();
    const uint64_t nextBoard = std::min(boardAwayAt_, boardInAt_);
    const uint64_t next = std::min({nextTimer, nextIn, nextOut, nextPacket, nextBoard});
    if (next > t) break;
    now_ = next;
    if (nextPacket == next) {
      usb_.Flush(hostRx_);  // the latency timer ran out
    } else if (boardAwayAt_ == next) {
      TakeBoardAway(next);
    } else if (boardInAt_ == next) {
      PutBoardIn(next);
    } else if (nextOut == next) {
      const OutFlight out = outFlight_.front();
      outFlight_.pop_front();
      // Bytes that arrive while no program holds the port are lost, as on a real line.
      if (owner_ != nullptr)
        usb_.Pass(now_, FramesMatch(out.frame, hostFrame_) ? out.value : Garble(out.value),
                  hostRx_);
    } else if (nextTimer == next) {
      const Timer timer = timers_[timerIndex];
      timers_.erase(timers_.begin() + static_cast<std::ptrdiff_t>(timerIndex));
      RunTimer(timer);
    } else {
      const InFlight in = inFlight_.front();
      inFlight_.pop_front();
      Receive(in);
    }
  }
  now_ = t;
}

void ChipModel::RunTimer(const Timer& timer) {
  switch (timer.kind) {
    case TimerKind::BootDone:
      synced = false;
      Idle(timer.at);
      if (bootSample_) {
        mode = Mode::Bootloader;
      } else {
        mode = Mode::Application;
        const std::string& text = config.applicationText;
        Send(timer.at, std::vector<uint8_t>(text.begin(), text.end()));
      }
      break;
    case TimerKind::BusyEnd:
      if (held_) {
        held_ = false;
        BootloaderByte(timer.at, heldByte_, heldBaud_);
      }
      break;
    case TimerKind::SystemReset:
      DoReset(timer.at, false);
      break;
    case TimerKind::StartApplication: {
      jumpLog.push_back(goAddress_);
      mode = Mode::Application;
      synced = false;
      const std::string& text = config.applicationText;
      Send(timer.at, std::vector<uint8_t>(text.begin(), text.end()));
      break;
    }
  }
}

// ---- lines and resets ----

namespace {
// Codes as the RESET and BOOT settings: 1 DTR hi, 2 DTR lo, 3 RTS hi, 4 RTS lo.
bool LineActive(int code, bool dtr, bool rts, bool& wired) {
  wired = true;
  switch (code) {
    case 1:
      return dtr;
    case 2:
      return !dtr;
    case 3:
      return rts;
    case 4:
      return !rts;
    default:
      wired = false;
      return false;
  }
}
}  // namespace

bool ChipModel::ResetActive() const {
  bool wired = false;
  return LineActive(config.resetLineCode, dtr_, rts_, wired);
}

bool ChipModel::Boot0High() const {
  bool wired = false;
  const bool active = LineActive(config.bootLineCode, dtr_, rts_, wired);
  return wired ? active : config.boot0Strap;
}

void ChipModel::DoReset(uint64_t t, bool held) {
  ++resetCount;
  timers_.clear();
  mode = Mode::Reset;
  synced = false;
  lockedBaud_ = 0;
  busyUntil_ = 0;
  held_ = false;
  firstSync_ = true;
  flash.ClearError();  // a reset clears the flash controller's error flags
  Idle(t);
  // The transmitter stops: whatever had not fully left the pin is lost.
  while (!outFlight_.empty() && outFlight_.back().arrive > t) outFlight_.pop_back();
  chipTxFree_ = t;
  if (!held) StartBoot(t);
}

void ChipModel::StartBoot(uint64_t t) {
  mode = Mode::Booting;
  bootStarts.push_back(t);
  bootSample_ = Boot0High();
  Schedule(t + uint64_t{config.bootDelayMs} * 1000, TimerKind::BootDone);
}

// ---- the chip's UART ----

LineFrame ChipModel::ChipFrame() const {
  if (mode == Mode::Application) {
    return {config.applicationBaud != 0 ? static_cast<uint32_t>(config.applicationBaud)
                                        : hostFrame_.baud,
            0, 0};
  }
  return {lockedBaud_, static_cast<uint8_t>(config.parity), 0};
}

uint64_t ChipModel::Send(uint64_t at, const std::vector<uint8_t>& bytes) {
  const LineFrame frame = ChipFrame();
  const uint64_t frameUs = FrameUs(frame);
  uint64_t end = std::max(at, chipTxFree_);
  for (uint8_t b : bytes) {
    const uint64_t start = std::max(at, chipTxFree_);
    chipTxFree_ = start + frameUs;
    end = chipTxFree_;
    outFlight_.push_back({chipTxFree_, b, frame});
  }
  return end;
}

void ChipModel::Receive(const InFlight& in) {
  switch (mode) {
    case Mode::Reset:
    case Mode::Booting:
    case Mode::Away:
      return;  // nobody listens
    case Mode::Application: {
      const LineFrame own = ChipFrame();
      const uint8_t v = FramesMatch(in.frame, own) ? in.value : Garble(in.value);
      Send(in.arrive + config.replyLatencyUs, {v});
      return;
    }
    case Mode::Bootloader: {
      // Before synchronisation the UART takes the rate of the incoming 0x7F (or the fixed one).
      LineFrame own{lockedBaud_, static_cast<uint8_t>(config.parity), 0};
      if (!synced) own.baud = config.baud != 0 ? static_cast<uint32_t>(config.baud) : in.frame.baud;
      const uint8_t v = FramesMatch(in.frame, own) ? in.value : Garble(in.value);
      if (in.arrive < busyUntil_) {
        // Busy programming: the receive register keeps the first byte, later ones overrun.
        if (!held_) {
          held_ = true;
          heldByte_ = v;
          heldBaud_ = in.frame.baud;
        }
        return;
      }
      BootloaderByte(in.arrive, v, in.frame.baud);
      return;
    }
  }
}

// ---- the production line ----

void ChipModel::BoardBusyUntil(uint64_t t) {
  if (config.boardGapMs == 0 || mode == Mode::Away) return;
  const uint64_t away = t + uint64_t{config.boardGapMs} * 1000;
  boardAwayAt_ = boardAwayAt_ == kNever ? away : std::max(boardAwayAt_, away);
}

void ChipModel::TakeBoardAway(uint64_t t) {
  boardAwayAt_ = kNever;
  mode = Mode::Away;
  timers_.clear();
  synced = false;
  busyUntil_ = 0;
  held_ = false;
  Idle(t);
  // Its transmitter leaves with it.
  while (!outFlight_.empty() && outFlight_.back().arrive > t) outFlight_.pop_back();
  chipTxFree_ = t;
  if (boardsSeen < config.boards) boardInAt_ = t + uint64_t{config.boardGapMs} * 1000;
}

void ChipModel::PutBoardIn(uint64_t t) {
  boardInAt_ = kNever;
  const uint32_t index = boardsSeen++;
  flash.EraseAll();
  flash.ClearError();
  std::fill(ram.begin(), ram.end(), uint8_t{0x00});
  readProtected = false;
  writeProtected = false;
  uid_ = config.uid;
  uint32_t word = uint32_t{uid_[8]} | uint32_t{uid_[9]} << 8 | uint32_t{uid_[10]} << 16 |
                  uint32_t{uid_[11]} << 24;
  word += index;
  for (int i = 0; i < 4; ++i) uid_[8 + i] = static_cast<uint8_t>(word >> (8 * i));
  mode = Mode::Bootloader;
  synced = false;
  firstSync_ = true;
  lockedBaud_ = 0;
  Idle(t);
}

}  // namespace morvane::sim
