#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bootloader/StatusBar.h"
#include "serial/SerialDriver.h"

namespace morvane::cli {

// Where a run was when it ended: the last progress event of its last phase, and the start of the
// flash, from which the window's texts count their offsets.
struct RunPosition {
  std::optional<TProgressEvent> progress;
  uint32_t flashBase = 0;
};

// " beim Programmieren bei $08000700": the phase and the chip address of the block it was at;
// " nach dem Programmieren" once the phase had finished; an erase without an address (a mass
// erase has none). Empty without a phase.
std::string WhereText(const RunPosition& position);

// A failure as the command line tells it, from the text of the window's routines (which keep their
// own words): one text, without the window's "Fehler: " in front (the command line says that the
// run failed), with "keine Antwort" for a reply byte of 00, the command that was not answered and
// the chip address of the block. Texts that need no translation lose only their outer blanks.
std::string FailureText(const std::string& text, const RunPosition& position);

// A run ended by a stop signal: "abgebrochen" and where it was, and no failure, since the waits
// that a stop cuts short fail without a fault of the chip.
std::string StopText(const RunPosition& position);

// A device that went away while the run used it (a USB adapter pulled out): "Gerät verschwunden",
// where the run was, the device and the system's reason.
std::string VanishedText(const PortError& error, const RunPosition& position);

}  // namespace morvane::cli
