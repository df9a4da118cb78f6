#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/VirtualClock.h"
#include "serial/SerialDriver.h"
#include "sim/SimulatedChip.h"
#include "tests/sim/WireFrames.h"

namespace morvane::sim {

// One board on a virtual bench: the chip, the host's driver at 115200 8E1, and calls that
// speak to it byte by byte the way any host would.
class Bench : public ::testing::Test {
 protected:
  explicit Bench(ChipConfig config = {}) : chip_(config), driver_(chip_.MakeDriver()) {
    EXPECT_TRUE(driver_->Open("COM1"));
    SetLine(115200, 2);
  }

  void SetLine(uint32_t baud, uint8_t parity, uint8_t stopBits = 0) {
    DeviceState s;
    ASSERT_TRUE(driver_->GetState(s));
    s.BaudRate = baud;
    s.Parity = parity;
    s.StopBits = stopBits;
    ASSERT_TRUE(driver_->SetState(s));
  }
  void Send(const Bytes& bytes) {
    uint32_t written = 0;
    ASSERT_TRUE(driver_->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), written));
    ASSERT_EQ(written, bytes.size());
  }
  // Everything that arrives within the next `us` microseconds.
  Bytes Collect(uint64_t us) {
    Bytes got;
    const uint64_t end = clock_.PeekUs() + us;
    while (clock_.PeekUs() < end) {
      uint32_t n = 0;
      driver_->QueueLength(n);
      if (n == 0) continue;
      Bytes part(n);
      uint32_t read = 0;
      driver_->Read(part.data(), n, read);
      got.insert(got.end(), part.begin(), part.begin() + read);
    }
    return got;
  }
  Bytes Exchange(const Bytes& request, uint64_t us = 20'000) {
    Send(request);
    return Collect(us);
  }
  void Escape(int code) { ASSERT_TRUE(driver_->EscapeFunction(code)); }
  // Default wiring: DTR asserted holds reset, RTS cleared drives BOOT0 high.
  void ResetInto(bool bootloader) {
    Escape(bootloader ? escape::ClrRts : escape::SetRts);
    Escape(escape::SetDtr);
    clock_.Advance(20'000);
    Escape(escape::ClrDtr);
  }
  void Sync() {
    ResetInto(true);
    Collect(10'000);
    ASSERT_EQ(Exchange({0x7F}), Bytes{ACK});
  }
  Bytes ReadMem(uint32_t address, int length) {
    EXPECT_EQ(Exchange({0x11, 0xEE}), Bytes{ACK});
    EXPECT_EQ(Exchange(Address(address)), Bytes{ACK});
    Bytes r = Exchange({uint8_t(length - 1), uint8_t(~(length - 1))}, 60'000);
    EXPECT_FALSE(r.empty());
    if (!r.empty() && r[0] == ACK) r.erase(r.begin());
    return r;
  }
  Bytes WriteMem(uint32_t address, const Bytes& data) {
    EXPECT_EQ(Exchange({0x31, 0xCE}), Bytes{ACK});
    EXPECT_EQ(Exchange(Address(address)), Bytes{ACK});
    return Exchange(DataFrame(data));
  }

  VirtualClock clock_{10};
  ScopedClock scoped_{clock_};
  SimulatedChip chip_;
  std::unique_ptr<SerialDriver> driver_;
};

}  // namespace morvane::sim
