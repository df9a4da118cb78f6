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
  const Deadline deadline(timeoutMs);
  uint8_t last = 0;
  for (;;) {
    const bool any = port.InCount() != 0;
    if (any) {
      last = port.ReadByte();
      if (last == ACK) break;
    }
    if (!deadline.Pending()) break;
    if (!any) AwaitInput(port, deadline);
  }
  return last;
}

uint8_t WaitForReply(TComPort& port, uint32_t timeoutMs) {
  const Deadline deadline(timeoutMs);
  for (;;) {
    const bool any = port.InCount() != 0;
    if (any) {
      const uint8_t b = port.ReadByte();
      if (b != 0) return b;
    }
    if (!deadline.Pending()) return 0;
    if (!any) AwaitInput(port, deadline);
  }
}

namespace {

// Line codes of the RESET and BOOT settings: 1 DTR hi, 2 DTR lo, 3 RTS hi, 4 RTS lo; any other
// code leaves the lines alone.
void DriveLine(TComPort& port, int32_t code, bool active) {
  switch (code) {
    case 1:
      port.SetDTR(active);
      break;
    case 2:
      port.SetDTR(!active);
      break;
    case 3:
      port.SetRTS(active);
      break;
    case 4:
      port.SetRTS(!active);
      break;
    default:
      break;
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

void StartApplication(TComPort& port, bool start) {
  if (!start) return;
  SetResetLine(port, true);
  SetBootLine(port, false);
  PauseMs(port, 20);
  SetResetLine(port, false);
}

bool SyncBootloader(TComPort& port) {
  port.Purge();
  port.SetParity(2);
  SetBootLine(port, true);
  SetResetLine(port, true);
  PauseMs(port, 20);
  SetResetLine(port, false);
  PauseMs(port, 100);  // the bootloader needs this long to listen
  DrainInput(port);

  for (int attempt = 1; attempt <= 10; ++attempt) {
    const uint32_t sent = GetTickMs();
    port.WriteByte(SyncByte);
    const Deadline deadline(30);
    for (;;) {
      const bool any = port.InCount() != 0;
      if (any) {
        const uint8_t b = port.ReadByte();
        const uint32_t elapsed = GetTickMs() - sent;
        if (b == ACK) {
          LinkMessage = "verbunden" + SyncReport(attempt, elapsed);
          return true;
        }
        if (b == NACK) {
          // A refusal still shows that a bootloader listens, e.g. one already synchronised.
          LinkMessage = "Antwort " + Hex2(b) + SyncReport(attempt, elapsed);
          return true;
        }
      }
      if (!deadline.Pending()) break;
      if (!any) AwaitInput(port, deadline);
    }
  }
  SetBootLine(port, false);
  LinkMessage = " Timeout beim Synchronisieren";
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
