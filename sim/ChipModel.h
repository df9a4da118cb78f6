#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "sim/FlashArray.h"
#include "sim/LineFrame.h"
#include "sim/SimulatedChip.h"
#include "sim/UsbAdapter.h"

namespace morvane::sim {

// The event-driven chip behind SimulatedChip. Nothing runs by itself: every call from the host
// end first runs the chip up to the given time, so replies, erases and resets happen at their
// own moments whatever the caller's polling rate. ChipModel.cpp holds the wire, the lines and the
// production line; BootloaderProtocol.cpp the bootloader's commands and its memory map.
class ChipModel {
 public:
  explicit ChipModel(const ChipConfig& config);

  // The host's end of the wire.
  bool OpenHost(const void* owner);
  void CloseHost(const void* owner);
  bool HostOpenedBy(const void* owner) const { return owner_ != nullptr && owner_ == owner; }
  const LineFrame& HostFrame() const { return hostFrame_; }
  void SetHostFrame(uint64_t now, const LineFrame& frame);
  void SetLine(uint64_t now, int escapeCode);
  void HostWrite(uint64_t now, const uint8_t* data, uint32_t count);
  uint32_t HostQueued(uint64_t now);
  uint32_t HostRead(uint64_t now, uint8_t* buffer, uint32_t count);
  void HostPurge(uint64_t now);
  uint64_t NextEvent(uint64_t now);

  void AddFault(const Fault& fault) { faults_.push_back({fault, 0, false}); }
  void ClearFaults() { faults_.clear(); }

  ChipConfig config;
  FlashArray flash;
  std::vector<uint8_t> ram;
  std::vector<uint8_t> system;
  bool readProtected = false;
  bool writeProtected = false;
  std::vector<WireByte> wireLog;
  std::vector<EraseRecord> eraseLog;
  std::vector<uint32_t> jumpLog;  // the address of every Go the bootloader carried out
  int resetCount = 0;
  std::vector<uint64_t> bootStarts;  // when the chip left reset and began to boot, each time
  uint32_t boardsSeen = 1;

  // Away: no board in the line's socket.
  enum class Mode { Reset, Booting, Bootloader, Application, Away };
  Mode mode = Mode::Application;
  bool synced = false;

 private:
  enum class Phase {
    Command,
    ReadAddress,
    ReadLength,
    GoAddress,
    WriteAddress,
    WriteLength,
    WriteData,
    EraseCount,
    EraseList,
    ExtEraseCount,
    ExtEraseList,
    ProtectCount,
    ProtectList,
  };
  enum class TimerKind { BootDone, BusyEnd, SystemReset, StartApplication };
  struct Timer {
    uint64_t at;
    TimerKind kind;
  };
  struct InFlight {
    uint64_t arrive;
    uint8_t value;
    LineFrame frame;
  };
  struct OutFlight {
    uint64_t arrive;
    uint8_t value;
    LineFrame frame;
  };
  struct ArmedFault {
    Fault fault;
    int seen;
    bool fired;
  };
  enum class Region { None, Flash, Ram, System, Option };

  void AdvanceTo(uint64_t t);
  void RunTimer(const Timer& timer);
  void Receive(const InFlight& byte);
  void BootloaderByte(uint64_t t, uint8_t value, uint32_t hostBaud);
  void Frame(uint64_t t);
  void StartCommand(uint64_t t);
  void FinishRead(uint64_t t);
  void FinishWrite(uint64_t t);
  void FinishErase(uint64_t t, bool extended);
  void Idle(uint64_t t);

  LineFrame ChipFrame() const;
  bool ResetActive() const;
  bool Boot0High() const;
  void DoReset(uint64_t t, bool held);
  void StartBoot(uint64_t t);
  void Schedule(uint64_t at, TimerKind kind) { timers_.push_back({at, kind}); }

  Fault* TakeFault(uint8_t command, int step);
  // Sends a reply from time `at` on, as a fault changes it; returns when its last byte arrives.
  uint64_t Reply(uint64_t at, std::vector<uint8_t> bytes, const Fault* fault);
  uint64_t Send(uint64_t at, const std::vector<uint8_t>& bytes);
  // The step's answer when a fault refuses it; true when the command ends there.
  bool RefusedByFault(uint64_t t, const Fault* fault);
  uint64_t Work(uint64_t t, uint64_t durationUs);

  Region RegionOf(uint32_t address, uint32_t length) const;
  // Whether Read Memory may read these bytes: all in one memory, or in the registers laid over
  // the memory map.
  bool Readable(uint32_t address, uint32_t length) const;
  bool InFlashSizeRegister(uint32_t address) const;
  bool InUid(uint32_t address) const;
  uint8_t ReadByteAt(uint32_t address) const;
  std::vector<uint8_t> OptionBytes() const;

  // The production line.
  void BoardBusyUntil(uint64_t t);
  void TakeBoardAway(uint64_t t);
  void PutBoardIn(uint64_t t);

  const void* owner_ = nullptr;
  LineFrame hostFrame_{};
  bool dtr_ = false;
  bool rts_ = false;
  uint64_t now_ = 0;
  uint64_t hostTxFree_ = 0;
  uint64_t chipTxFree_ = 0;
  std::deque<InFlight> inFlight_;
  std::deque<OutFlight> outFlight_;
  std::deque<uint8_t> hostRx_;
  UsbAdapter usb_;
  std::vector<Timer> timers_;
  std::vector<ArmedFault> faults_;

  bool bootSample_ = false;  // BOOT0 as sampled when reset ended
  uint32_t lockedBaud_ = 0;
  uint8_t command_ = 0;
  Phase phase_ = Phase::Command;
  std::vector<uint8_t> frame_;
  size_t need_ = 2;
  uint32_t address_ = 0;
  uint32_t goAddress_ = 0;  // where the pending Go jumps
  uint64_t busyUntil_ = 0;
  bool held_ = false;
  uint8_t heldByte_ = 0;
  uint32_t heldBaud_ = 0;

  bool firstSync_ = true;  // no 0x7F taken since the last reset
  std::array<uint8_t, 12> uid_{};
  uint64_t boardAwayAt_ = UINT64_MAX;
  uint64_t boardInAt_ = UINT64_MAX;
};

}  // namespace morvane::sim
