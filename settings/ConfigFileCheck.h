#pragma once

#include <string>

namespace morvane {

// Whether fileName is a configuration file: at least one of its lines begins with one of the
// fourteen keys and its blank, as the reader takes them. The reader itself reads any file, and
// reads all zeros from a firmware image; the window asks this first, so that it never takes
// such a file for settings nor writes settings over it. False for a file that cannot be opened.
bool IsConfigurationFile(const std::string& fileName);

}  // namespace morvane
