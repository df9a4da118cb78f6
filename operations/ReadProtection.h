#pragma once

#include <cstdint>
#include <string>

#include "bootloader/Bootloader.h"
#include "bootloader/StatusBar.h"
#include "serial/ComPort.h"

namespace morvane {

// Read protection and Go for the command line; the window offers neither. The port has the
// command line's StrictReplies and a synchronised bootloader.

// What Read Memory at FLASH answered: refused under read protection, taken without it; Unknown
// when the chip did not answer (or no bootloader could be reached to ask).
enum class TProtection { Unknown, Protected, Unprotected };

// What a change of the read protection came to: the replies, and what the chip said after them.
struct TProtectionChange {
  bool sent = false;  // the command went out: not when a stop had come before it
  TRestartExchange replies;
  // A bootloader answered again after the command (also when it had refused it and stayed);
  // LinkMessage then as the last synchronisation left it.
  bool listening = false;
  TProtection state = TProtection::Unknown;
  // A stop came during the change: the state was asked for within StopGraceMs.
  bool stopped = false;
};

// After a stop during a change, the chip is still asked what it has become, for at most this long.
constexpr uint32_t StopGraceMs = 1000;

// Readout Protect (0x82): the command's reply within 1000 ms, the second reply within 5000 ms.
// Whatever they were, the chip is synchronised again (it restarts after the command) and asked.
TProtectionChange SetReadProtection(TComPort& port);
// Readout Unprotect (0x92): the chip erases its whole flash before its second reply, which is
// waited for up to eraseMs. Then as SetReadProtection.
TProtectionChange LiftReadProtection(TComPort& port, uint32_t eraseMs);

// Before an erase in modes 1 and 3: Readout Unprotect (its second reply within eraseMs), then
// Write Unprotect (5000 + 1000 ms), each followed by the chip's restart and a new synchronisation
// whatever the replies were. False, with the reason in result, when the chip still refuses Read
// Memory, refused Write Unprotect, or could not be reached; the status bar as the window shows it.
bool LiftProtections(TComPort& port, uint32_t eraseMs, std::string& result, TStatusBar& statusBar);

// Asks the synchronised bootloader (ProbeReadAccess at FLASH).
TProtection AskReadProtection(TComPort& port);
// For a run that failed on a refused command: whether read protection is the cause, asked of the
// bootloader after a new synchronisation. The chip is left as the settings say (APSTART).
bool RefusesForReadProtection(TComPort& port);

// Go (0x21) to the vector table at address, on a synchronised bootloader; reason holds why not
// when the result is false.
bool StartWithGo(TComPort& port, uint32_t address, std::string& reason);

}  // namespace morvane
