#pragma once

#include <string>

#include "cli/CommonOptions.h"
#include "cli/ImageOptions.h"
#include "cli/ProtectCommands.h"
#include "operations/Operations.h"

namespace morvane::cli {

// A window flow, as the command that runs it names it.
using Flow = void (TOperations::*)();

// Everything a flow needs before it starts; the command fills in its own parts.
struct FlowSetup {
  std::string imageFile;     // program, verify, auto, erase in mode 4: the HEX setting
  std::string readOutFile;   // read: the file the dialog would have named, "-" standard output
  std::string readOutEnd;    // read: --until as given, empty without
  std::string readFrom;      // read: --from as given, empty without
  FinishingSteps finishing;  // program, auto: --protect, --go after a run that succeeded
  ImageOptions image;        // how the image file is placed (--address)
  // program, auto: --serial as given (empty without), and --serial-overwrite.
  std::string serial;
  bool serialOverwrite = false;
};

// One command on this process's one device, from its settings to its record; the exit code.
int RunFlow(const CommonOptions& common, Flow flow, FlowSetup setup);

}  // namespace morvane::cli
