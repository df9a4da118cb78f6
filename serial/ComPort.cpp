#include "serial/ComPort.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/Tick.h"
#include "serial/PortMapping.h"

namespace morvane {

TComPort::TComPort(std::unique_ptr<SerialDriver> driver) : driver_(std::move(driver)) {}

TComPort::~TComPort() {
  Close();
}

bool TComPort::Open() {
  if (Opened()) Close();
  stateApplied_ = false;
  listening_ = false;
  linePaced_.reset();
  if (!driver_->Open(ComDeviceName(port_))) return false;
  if (driver_->GetState(deviceState_)) {
    deviceState_.BaudRate = static_cast<uint32_t>(baud_);
    deviceState_.ByteSize = 8;
    deviceState_.Parity = static_cast<uint8_t>(parity_ & 0xFF);
    deviceState_.StopBits = static_cast<uint8_t>(stopbits_ & 0xFF);
    stateApplied_ = driver_->SetState(deviceState_);
  }
  return stateApplied_;
}

void TComPort::Close() {
  listening_ = false;
  linePaced_.reset();
  if (driver_->IsOpen()) driver_->Close();
}

bool TComPort::Opened() const {
  return driver_->IsOpen();
}

void TComPort::Reopen() {
  if (!Opened()) return;
  Close();
  Open();
}

void TComPort::SetBaud(int32_t value) {
  if (value == baud_) return;
  baud_ = value;
  Reopen();
}

void TComPort::SetPort(int32_t value) {
  if (value == port_) return;
  port_ = value;
  Reopen();
}

void TComPort::SetParity(int32_t value) {
  if (value == parity_) return;
  parity_ = value;
  Reopen();
}

void TComPort::SetStopbits(int32_t value) {
  stopbits_ = (value == 0 || value == 2) ? value : 2;
  Reopen();
}

bool TComPort::SetDTR(bool on) {
  return driver_->EscapeFunction(on ? escape::SetDtr : escape::ClrDtr);
}

bool TComPort::SetRTS(bool on) {
  return driver_->EscapeFunction(on ? escape::SetRts : escape::ClrRts);
}

void TComPort::Echo(const uint8_t* data, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    // The buffer is refilled from the start, so echo appends behind what is still pending.
    if (rxCount_ >= RxBufferSize - 2) break;
    rxBuffer_[static_cast<size_t>(rxCount_++)] = data[i];
  }
}

bool TComPort::WriteByte(uint8_t b) {
  if (!Opened()) return false;
  uint32_t written = 0;
  bool ok = driver_->Write(&b, 1, written) && written == 1;
  if (local_) Echo(&b, 1);
  return ok;
}

int32_t TComPort::WriteBlock(const uint8_t* data, int32_t count) {
  if (!Opened() || count <= 0) return 0;
  uint32_t written = 0;
  if (!driver_->Write(data, static_cast<uint32_t>(count), written)) written = 0;
  written = std::min<uint32_t>(written, static_cast<uint32_t>(count));
  if (local_) Echo(data, static_cast<int32_t>(written));
  return static_cast<int32_t>(written);
}

uint8_t TComPort::ReadByte() {
  if (rxPos_ < rxCount_) return rxBuffer_[static_cast<size_t>(rxPos_++)];
  if (!Opened()) return 0;
  uint32_t queued = 0;
  if (!driver_->QueueLength(queued) || queued == 0) return 0;
  uint32_t want = std::min<uint32_t>(queued, RxBufferSize - 1);
  uint32_t got = 0;
  if (!driver_->Read(rxBuffer_.data(), want, got)) got = 0;
  got = std::min(got, want);
  rxCount_ = static_cast<int32_t>(got);
  rxPos_ = 0;
  if (got == 0) return 0;
  rxPos_ = 1;
  return rxBuffer_[0];
}

int32_t TComPort::InCount() {
  uint32_t queued = 0;
  if (Opened() && !driver_->QueueLength(queued)) queued = 0;
  int32_t pending = rxCount_ - rxPos_;
  int64_t total = int64_t{queued} + (pending > 0 ? pending : 0);
  return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

void TComPort::AwaitInput(uint32_t maxUs, uint32_t count) {
  if (waitStrategy_ != TWaitStrategy::Block || maxUs == 0 || rxPos_ < rxCount_) return;
  if (Opened())
    driver_->WaitForInput(maxUs, count == 0 ? 1 : count);
  else
    Clock().SleepUs(maxUs);
}

void TComPort::Purge() {
  rxCount_ = 0;
  rxPos_ = 0;
  if (Opened()) driver_->Purge();
}

}  // namespace morvane
