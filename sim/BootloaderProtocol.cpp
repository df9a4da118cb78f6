// The system bootloader inside the chip model: its commands, the faults injected into its
// replies, and the memory map its Read Memory, Write Memory and Go see.
#include <algorithm>
#include <vector>

#include "sim/ChipModel.h"

namespace morvane::sim {
namespace {

constexpr uint8_t kAck = 0x79;
constexpr uint8_t kNack = 0x1F;
constexpr uint8_t kSync = 0x7F;
constexpr uint32_t kOptionSize = 16;

uint8_t XorOf(const std::vector<uint8_t>& bytes) {
  uint8_t x = 0;
  for (uint8_t b : bytes) x ^= b;
  return x;
}

uint32_t Be32(const std::vector<uint8_t>& b) {
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

bool InRange(uint32_t address, uint32_t length, uint32_t base, uint32_t size) {
  return address >= base && uint64_t{address} - base + length <= size;
}

}  // namespace

// ---- faults ----

Fault* ChipModel::TakeFault(uint8_t command, int step) {
  // Every armed fault counts the event, so occurrences stay independent of each other.
  Fault* firing = nullptr;
  for (ArmedFault& a : faults_) {
    if (a.fired || a.fault.command != command || a.fault.step != step) continue;
    if (++a.seen == a.fault.occurrence && firing == nullptr) {
      a.fired = true;
      firing = &a.fault;
    }
  }
  return firing;
}

uint64_t ChipModel::Reply(uint64_t at, std::vector<uint8_t> bytes, const Fault* fault) {
  if (fault != nullptr) {
    const size_t index = static_cast<size_t>(std::max(fault->byteIndex, 0));
    switch (fault->kind) {
      case FaultKind::Silence:
        return at;
      case FaultKind::Nack:
        bytes = {kNack};
        break;
      case FaultKind::CorruptByte:
        if (index < bytes.size()) bytes[index] ^= fault->corruptMask;
        break;
      case FaultKind::DropByte:
        if (index < bytes.size()) bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(index));
        break;
      case FaultKind::RepeatByte:
        if (index < bytes.size())
          bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(index), bytes[index]);
        break;
      case FaultKind::ResetMidTransfer: {
        bytes.resize(std::min(index, bytes.size()));
        const uint64_t end = Send(at, bytes);
        Schedule(end, TimerKind::SystemReset);
        return end;
      }
    }
  }
  return Send(at, bytes);
}

bool ChipModel::RefusedByFault(uint64_t t, const Fault* fault) {
  if (fault == nullptr || fault->kind != FaultKind::Nack) return false;
  Send(t + config.replyLatencyUs, {kNack});
  Idle(t);
  return true;
}

uint64_t ChipModel::Work(uint64_t t, uint64_t durationUs) {
  busyUntil_ = t + durationUs;
  Schedule(busyUntil_, TimerKind::BusyEnd);
  return busyUntil_ + config.replyLatencyUs;
}

// ---- the bootloader ----

void ChipModel::Idle(uint64_t) {
  phase_ = Phase::Command;
  frame_.clear();
  need_ = 2;
}

void ChipModel::BootloaderByte(uint64_t t, uint8_t value, uint32_t hostBaud) {
  if (!synced) {
    if (value != kSync) return;  // the autobaud waits for 0x7F and ignores all else
    lockedBaud_ = config.baud != 0 ? static_cast<uint32_t>(config.baud) : hostBaud;
    const Fault* fault = TakeFault(kSync, 0);
    // A refused or unheard synchronisation leaves the bootloader still waiting for one.
    if (fault == nullptr || fault->kind != FaultKind::Silence) synced = true;
    if (fault != nullptr && fault->kind == FaultKind::Nack) synced = false;
    std::vector<uint8_t> reply = {kAck};
    // AN2606, STM32L412xx/422xx with bootloader V13.1: the first 0x7F after a reset draws two.
    if (config.doubleSyncAck && firstSync_) reply.push_back(kAck);
    firstSync_ = false;
    Reply(t + config.replyLatencyUs, reply, fault);
    Idle(t);
    return;
  }
  frame_.push_back(value);
  // A host that looks for the next board sends 0x7F; only real commands keep a board in place.
  const bool command = !(phase_ == Phase::Command && frame_[0] == kSync);
  if (frame_.size() >= need_) Frame(t);
  if (command) BoardBusyUntil(std::max(t, chipTxFree_));
}

void ChipModel::Frame(uint64_t t) {
  const uint64_t at = t + config.replyLatencyUs;
  const std::vector<uint8_t>& f = frame_;
  switch (phase_) {
    case Phase::Command:
      command_ = f[0];
      if ((f[0] ^ f[1]) != 0xFF) {
        Reply(at, {kNack}, TakeFault(command_, 0));
        Idle(t);
        return;
      }
      StartCommand(t);
      return;

    case Phase::ReadAddress:
    case Phase::GoAddress:
    case Phase::WriteAddress: {
      const Fault* fault = TakeFault(command_, 1);
      if (RefusedByFault(t, fault)) return;
      address_ = Be32(f);
      bool valid = XorOf(f) == 0;
      if (phase_ == Phase::ReadAddress) {
        valid = valid && Readable(address_, 1);
      } else if (phase_ == Phase::GoAddress) {
        const Region r = RegionOf(address_, 1);
        valid = valid && (r == Region::Flash || r == Region::Ram);
      } else {
        const Region r = RegionOf(address_, 1);
        // Option bytes are written as a whole, from their start.
        valid = valid && (r == Region::Flash || r == Region::Ram ||
                          (r == Region::Option && address_ == config.optionBase));
      }
      if (!valid) {
        Reply(at, {kNack}, fault);
        Idle(t);
        return;
      }
      const uint64_t end = Reply(at, {kAck}, fault);
      frame_.clear();
      if (phase_ == Phase::ReadAddress) {
        phase_ = Phase::ReadLength;
        need_ = 2;
      } else if (phase_ == Phase::WriteAddress) {
        phase_ = Phase::WriteLength;
        need_ = 1;
      } else {
        Idle(t);
        goAddress_ = address_;
        if (fault == nullptr || fault->kind != FaultKind::ResetMidTransfer)
          Schedule(end, TimerKind::StartApplication);
      }
      return;
    }

    case Phase::ReadLength:
      FinishRead(t);
      return;

    case Phase::WriteLength:
      phase_ = Phase::WriteData;
      need_ = size_t{f[0]} + 3;  // N, N+1 data bytes, checksum
      return;
    case Phase::WriteData:
      FinishWrite(t);
      return;

    case Phase::EraseCount:
      phase_ = Phase::EraseList;
      need_ = f[0] == 0xFF ? 2 : size_t{f[0]} + 3;  // global: 0xFF 0x00
      return;
    case Phase::EraseList:
      FinishErase(t, false);
      return;

    case Phase::ExtEraseCount: {
      const uint32_t n = uint32_t{f[0]} << 8 | f[1];
      phase_ = Phase::ExtEraseList;
      need_ = n >= 0xFFF0 ? 3 : 2 + 2 * (size_t{n} + 1) + 1;
      return;
    }
    case Phase::ExtEraseList:
      FinishErase(t, true);
      return;

    case Phase::ProtectCount:
      phase_ = Phase::ProtectList;
      need_ = size_t{f[0]} + 3;
      return;
    case Phase::ProtectList: {
      const Fault* fault = TakeFault(command_, 2);
      if (RefusedByFault(t, fault)) return;
      if (XorOf(f) != 0) {
        Reply(at, {kNack}, fault);
        Idle(t);
        return;
      }
      // Protection is kept for the flash as a whole; the sector list only has to be well formed.
      writeProtected = true;
      const uint64_t end = Reply(Work(t, uint64_t{config.optionWriteMs} * 1000), {kAck}, fault);
      Idle(t);
      Schedule(end, TimerKind::SystemReset);
      return;
    }
  }
}

void ChipModel::StartCommand(uint64_t t) {
  const uint64_t at = t + config.replyLatencyUs;
  const uint8_t c = command_;
  const bool offered = c == 0x00 || c == 0x01 || c == 0x02 || c == 0x11 || c == 0x21 || c == 0x31 ||
                       c == config.eraseCommand || c == 0x63 || c == 0x73 || c == 0x82 || c == 0x92;
  const Fault* fault = TakeFault(c, 0);
  if (!offered) {
    Reply(at, {kNack}, fault);
    Idle(t);
    return;
  }
  if (RefusedByFault(t, fault)) return;
  // Under read protection only the identification commands and Readout Unprotect are allowed;
  // all others are NACKed and have no effect (AN3155, table of the USART bootloader commands,
  // note on read protection). Some bootloaders send that refusal twice.
  const bool allowedWhenProtected = c == 0x00 || c == 0x01 || c == 0x02 || c == 0x92;
  if (readProtected && !allowedWhenProtected) {
    Reply(at,
          config.rdpDoubleNack ? std::vector<uint8_t>{kNack, kNack} : std::vector<uint8_t>{kNack},
          fault);
    Idle(t);
    return;
  }
  switch (c) {
    case 0x00: {
      std::vector<uint8_t> r = {kAck, 11,   config.bootloaderVersion, 0x00, 0x01, 0x02, 0x11,
                                0x21, 0x31, config.eraseCommand,      0x63, 0x73, 0x82, 0x92,
                                kAck};
      Reply(at, r, fault);
      Idle(t);
      return;
    }
    case 0x01:
      Reply(at, {kAck, config.bootloaderVersion, config.optionByte1, config.optionByte2, kAck},
            fault);
      Idle(t);
      return;
    case 0x02:
      Reply(at,
            {kAck, 0x01, static_cast<uint8_t>(config.productId >> 8),
             static_cast<uint8_t>(config.productId & 0xFF), kAck},
            fault);
      Idle(t);
      return;
    case 0x73:
    case 0x82:
    case 0x92: {
      // Both acknowledges belong to the command; the second (fault step 2) follows the work.
      Reply(at, {kAck}, fault);
      Idle(t);
      const Fault* second = TakeFault(c, 2);
      if (RefusedByFault(t, second)) return;
      uint64_t work = uint64_t{config.optionWriteMs} * 1000;
      if (c == 0x73) writeProtected = false;
      if (c == 0x82) readProtected = true;
      if (c == 0x92) {
        flash.EraseAll();
        eraseLog.push_back({true, {}});
        readProtected = false;
        work += uint64_t{config.massEraseMs} * 1000;
      }
      const uint64_t end = Reply(Work(at, work), {kAck}, second);
      Schedule(end + uint64_t{config.unprotectResetMs} * 1000, TimerKind::SystemReset);
      return;
    }
    default:
      break;
  }
  Reply(at, {kAck}, fault);
  frame_.clear();
  switch (c) {
    case 0x11:
      phase_ = Phase::ReadAddress;
      need_ = 5;
      break;
    case 0x21:
      phase_ = Phase::GoAddress;
      need_ = 5;
      break;
    case 0x31:
      phase_ = Phase::WriteAddress;
      need_ = 5;
      break;
    case 0x43:
      phase_ = Phase::EraseCount;
      need_ = 1;
      break;
    case 0x44:
      phase_ = Phase::ExtEraseCount;
      need_ = 2;
      break;
    case 0x63:
      phase_ = Phase::ProtectCount;
      need_ = 1;
      break;
    default:
      Idle(t);
      break;
  }
}

void ChipModel::FinishRead(uint64_t t) {
  const uint64_t at = t + config.replyLatencyUs;
  const Fault* fault = TakeFault(command_, 2);
  if (RefusedByFault(t, fault)) return;
  const uint32_t length = uint32_t{frame_[0]} + 1;
  // A block that runs off the end of its memory is refused with its length.
  if ((frame_[0] ^ frame_[1]) != 0xFF || !Readable(address_, length)) {
    Reply(at, {kNack}, fault);
    Idle(t);
    return;
  }
  std::vector<uint8_t> r;
  r.reserve(length + 1);
  r.push_back(kAck);
  for (uint32_t i = 0; i < length; ++i) r.push_back(ReadByteAt(address_ + i));
  Reply(at, r, fault);
  Idle(t);
}

void ChipModel::FinishWrite(uint64_t t) {
  const uint64_t at = t + config.replyLatencyUs;
  const Fault* fault = TakeFault(command_, 2);
  if (RefusedByFault(t, fault)) return;
  const uint32_t length = uint32_t{frame_[0]} + 1;
  const Region region = RegionOf(address_, length);
  if (XorOf(frame_) != 0 || region == Region::None) {
    Reply(at, {kNack}, fault);
    Idle(t);
    return;
  }
  const uint8_t* data = frame_.data() + 1;
  const uint32_t offset = address_ - config.flashBase;
  if (region == Region::Flash && !flash.Accepts(offset, data, length)) {
    Reply(at, {kNack}, fault);
    Idle(t);
    return;
  }
  bool resets = false;
  switch (region) {
    case Region::Flash:
      // Write protection makes the programming fail without an error reply, as the bootloader
      // documents; programming only clears bits.
      if (!writeProtected) flash.Program(offset, data, length);
      break;
    case Region::Ram:
      std::copy(data, data + length, ram.begin() + (address_ - config.ramBase));
      break;
    case Region::Option: {
      // The option bytes are erased and rewritten as one; the chip restarts to apply them.
      std::vector<uint8_t> opt(kOptionSize, 0xFF);
      for (uint32_t i = 0; i < length && i < kOptionSize; ++i) opt[i] = data[i];
      readProtected = opt[0] != 0xA5;
      writeProtected = !(opt[8] == 0xFF && opt[10] == 0xFF && opt[12] == 0xFF && opt[14] == 0xFF);
      resets = true;
      break;
    }
    default:
      break;
  }
  const uint64_t end = Reply(Work(at, config.writeBlockUs), {kAck}, fault);
  Idle(t);
  if (resets) Schedule(end, TimerKind::SystemReset);
}

void ChipModel::FinishErase(uint64_t t, bool extended) {
  const uint64_t at = t + config.replyLatencyUs;
  const Fault* fault = TakeFault(command_, 2);
  if (RefusedByFault(t, fault)) return;
  const std::vector<uint8_t>& f = frame_;
  const uint32_t pageCount = flash.UnitCount();
  bool ok = XorOf(f) == 0;
  // Erasing protected flash fails in the flash controller, and the bootloader reports it.
  if (writeProtected) ok = false;
  uint64_t workUs = 0;
  std::vector<uint32_t> pages;
  bool mass = false;
  uint32_t bankFirst = 0, bankPages = 0;
  if (!extended && f[0] == 0xFF) {
    ok = f[1] == 0x00 && !writeProtected;  // global erase: 0xFF and its complement
    mass = true;
  } else if (ok && !extended) {
    for (size_t i = 1; i + 1 < f.size(); ++i) pages.push_back(f[i]);
  } else if (ok) {
    const uint32_t n = uint32_t{f[0]} << 8 | f[1];
    if (n == 0xFFFF) {
      mass = true;
    } else if (n == 0xFFFE || n == 0xFFFD) {
      ok = config.dualBank;
      bankPages = pageCount / 2;
      bankFirst = n == 0xFFFE ? 0 : bankPages;
    } else if (n >= 0xFFF0) {
      ok = false;  // reserved codes
    } else {
      for (size_t i = 2; i + 1 < f.size(); i += 2) pages.push_back(uint32_t{f[i]} << 8 | f[i + 1]);
    }
  }
  for (uint32_t p : pages) ok = ok && p < pageCount;
  if (config.refuseMassErase && (mass || bankPages != 0)) ok = false;
  if (config.eraseOnePage && pages.size() > 1) ok = false;
  if (!ok) {
    Reply(at, {kNack}, fault);
    Idle(t);
    return;
  }
  if (mass) {
    flash.EraseAll();
    workUs = uint64_t{config.massEraseMs} * 1000;
    eraseLog.push_back({true, {}});
  } else if (bankPages != 0) {
    flash.EraseUnits(bankFirst, bankPages);
    workUs = uint64_t{config.massEraseMs} * 1000;
    EraseRecord bank;
    for (uint32_t p = bankFirst; p < bankFirst + bankPages; ++p) bank.units.push_back(p);
    eraseLog.push_back(bank);
  } else {
    for (uint32_t p : pages) flash.EraseUnits(p, 1);
    workUs = uint64_t{config.pageEraseMs} * 1000 * pages.size();
    eraseLog.push_back({false, pages});
  }
  Reply(Work(at, workUs), {kAck}, fault);
  Idle(t);
}

// ---- memory map ----

ChipModel::Region ChipModel::RegionOf(uint32_t address, uint32_t length) const {
  if (InRange(address, length, config.flashBase, config.flashSize)) return Region::Flash;
  if (InRange(address, length, config.ramBase, config.ramSize)) return Region::Ram;
  if (InRange(address, length, config.systemBase, config.systemSize)) return Region::System;
  if (InRange(address, length, config.optionBase, kOptionSize)) return Region::Option;
  return Region::None;
}

bool ChipModel::InFlashSizeRegister(uint32_t address) const {
  return address - config.flashSizeAddress < 2;
}

bool ChipModel::InUid(uint32_t address) const {
  return address - config.uidAddress < config.uid.size();
}

bool ChipModel::Readable(uint32_t address, uint32_t length) const {
  if (uint64_t{address} + length > uint64_t{UINT32_MAX} + 1) return false;
  Region memory = Region::None;
  for (uint32_t i = 0; i < length; ++i) {
    const uint32_t a = address + i;
    if (InFlashSizeRegister(a)) {
      if (!config.flashSizeReadable) return false;
      continue;
    }
    if (InUid(a)) continue;
    const Region r = RegionOf(a, 1);
    if (r == Region::None || (memory != Region::None && r != memory)) return false;
    memory = r;
  }
  return true;
}

std::vector<uint8_t> ChipModel::OptionBytes() const {
  const uint8_t rdp = readProtected ? 0x00 : 0xA5;
  const uint8_t wrp = writeProtected ? 0x00 : 0xFF;
  std::vector<uint8_t> opt = {rdp, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, wrp, 0, wrp, 0, wrp, 0, wrp, 0};
  for (size_t i = 1; i < opt.size(); i += 2) opt[i] = static_cast<uint8_t>(~opt[i - 1]);
  return opt;
}

uint8_t ChipModel::ReadByteAt(uint32_t address) const {
  if (config.flashSizeReadable && InFlashSizeRegister(address)) {
    const uint16_t kib = config.flashSizeKiB != 0 ? config.flashSizeKiB
                                                  : static_cast<uint16_t>(config.flashSize / 1024);
    return static_cast<uint8_t>(address == config.flashSizeAddress ? kib & 0xFF : kib >> 8);
  }
  if (InUid(address)) return uid_[address - config.uidAddress];
  switch (RegionOf(address, 1)) {
    case Region::Flash:
      return flash.bytes[address - config.flashBase];
    case Region::Ram:
      return ram[address - config.ramBase];
    case Region::System:
      return system[address - config.systemBase];
    case Region::Option:
      return OptionBytes()[address - config.optionBase];
    case Region::None:
      break;
  }
  return 0;
}

}  // namespace morvane::sim
