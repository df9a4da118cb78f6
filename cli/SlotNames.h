#pragma once

#include <string>
#include <vector>

namespace morvane::cli {

// --device NAME=PATH: the device PATH in a slot called NAME, for the table of a run on several
// devices and the records. The text is split at its first '=' when that comes before any '/' or
// '\' (a device path may hold '=' further on: ./a=b is the file a=b). Empty on success, else the
// reason; a text without such a '=' is a device without a name.
std::string SplitNamedDevice(const std::string& text, std::string& name, std::string& device);

// The names of the slots, in order: a slot's own name, else its device (COMn for a port number),
// numbered "sim 1", "sim 2" where the same unnamed device is given more than once (the simulated
// chip, of which every process has its own). names holds "" for a slot without one. Empty on
// success, else the reason (two slots of one name).
std::string SlotLabels(const std::vector<std::string>& devices,
                       const std::vector<std::string>& names, bool ports,
                       std::vector<std::string>& labels);

}  // namespace morvane::cli
