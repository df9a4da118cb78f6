// Prints how long the protocol takes to write and read back an image, beside the pure wire time
// of the bytes that crossed the line: 256 KiB through the simulated chip in virtual time and
// 64 KiB over a pseudo-terminal to morvane-chipsim in real time, both at 115200 baud.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "ChipsimProcess.h"
#include "bootloader/Bootloader.h"
#include "image/FlashImage.h"
#include "platform/VirtualClock.h"
#include "serial/ComPort.h"
#include "serial/CountingDriver.h"
#include "settings/Settings.h"
#include "sim/SimulatedChip.h"

namespace morvane {
namespace {

constexpr uint32_t kFlash = 0x08000000;
constexpr double kBaud = 115200;
constexpr double kHostBits = 12;  // start, 8 data, even parity, 2 stop: as our port sends
constexpr double kChipBits = 11;  // the bootloader answers with 8E1

struct Phase {
  double protocolMs;
  uint64_t sent, received;
};

void Print(const char* what, const Phase& p) {
  const double hostMs = p.sent * kHostBits / kBaud * 1000;
  const double chipMs = p.received * kChipBits / kBaud * 1000;
  std::printf(
      "  %-10s protocol %9.1f ms | host->chip %7llu bytes %8.1f ms, chip->host %7llu bytes %8.1f "
      "ms,"
      " wire sum %8.1f ms (%.0f %%)\n",
      what, p.protocolMs, static_cast<unsigned long long>(p.sent), hostMs,
      static_cast<unsigned long long>(p.received), chipMs, hostMs + chipMs,
      100.0 * (hostMs + chipMs) / p.protocolMs);
}

template <typename Now>
bool Measure(TComPort& port, CountingDriver& counter, int32_t size, Now now, Phase& write,
             Phase& read) {
  std::string message;
  for (int32_t i = 0; i < size; ++i)
    FlashImage[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + (i >> 8));
  counter.ResetCounts();
  double t0 = now();
  for (int32_t offset = 0; offset < size; offset += 256)
    if (!WriteMemory(port, offset, 256, message))
      return std::printf("write %d: %s\n", offset, message.c_str()), false;
  write = {now() - t0, counter.Sent(), counter.Received()};
  counter.ResetCounts();
  t0 = now();
  for (int32_t offset = 0; offset < size; offset += 256)
    if (!ReadMemory(port, kFlash + static_cast<uint32_t>(offset), 256, message))
      return std::printf("read %d: %s\n", offset, message.c_str()), false;
  read = {now() - t0, counter.Sent(), counter.Received()};
  for (int32_t i = 0; i < size; ++i)
    if (ReadBackImage[static_cast<size_t>(i)] != FlashImage[static_cast<size_t>(i)])
      return std::printf("mismatch at %d\n", i), false;
  return true;
}

void Setup() {
  ClearIniRec();
  IniRec.Reset = 1;
  IniRec.Boot = 4;
  IniRec.Flash = kFlash;
  ReadBase = kFlash;
}

bool Virtual() {
  Setup();
  VirtualClock clock;
  ScopedClock scoped(clock);
  sim::SimulatedChip chip;
  auto counting = std::make_unique<CountingDriver>(chip.MakeDriver());
  CountingDriver& counter = *counting;
  TComPort port(std::move(counting));
  port.SetBaud(115200);
  if (!port.Open() || !SyncBootloader(port))
    return std::printf("no sync: %s\n", LinkMessage.c_str()), false;
  Phase write{}, read{};
  if (!Measure(
          port, counter, 0x40000, [&] { return clock.PeekUs() / 1000.0; }, write, read))
    return false;
  std::printf("256 KiB through the simulated chip, virtual time:\n");
  Print("write", write);
  Print("read", read);
  return true;
}

bool Pty(const char* chipsimPath) {
#ifdef _WIN32
  (void)chipsimPath;
  std::printf("pseudo-terminal run needs POSIX\n");
  return true;
#else
  Setup();
  testing::ChipsimProcess chipsim;
  if (!chipsim.Start(chipsimPath, {"--baud", "115200"}))
    return std::printf("chipsim: %s\n", chipsim.Error().c_str()), false;
  setenv("MORVANE_COM41", chipsim.DevicePath().c_str(), 1);
  auto counting = std::make_unique<CountingDriver>(DefaultSerialDriver());
  CountingDriver& counter = *counting;
  TComPort port(std::move(counting));
  port.SetPort(41);
  port.SetBaud(115200);
  port.SetParity(2);
  if (!port.Open() || !SyncBootloader(port))
    return std::printf("no sync: %s\n", LinkMessage.c_str()), false;
  const auto start = std::chrono::steady_clock::now();
  auto now = [&] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
  };
  Phase write{}, read{};
  if (!Measure(port, counter, 0x10000, now, write, read)) return false;
  std::printf("64 KiB over a pseudo-terminal to morvane-chipsim --baud 115200, real time:\n");
  Print("write", write);
  Print("read", read);
  return true;
#endif
}

}  // namespace
}  // namespace morvane

int main(int argc, char** argv) {
  bool ok = morvane::Virtual();
  if (argc > 1) ok = morvane::Pty(argv[1]) && ok;
  return ok ? 0 : 1;
}
