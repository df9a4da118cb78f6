#pragma once

#include <cstddef>
#include <string>

namespace morvane {

constexpr size_t MaxConfigurationFileSize = 64 * 1024;

// Whether fileName is a configuration file: a text file of at most 64 KiB without a NUL byte or
// another control character than tab, CR and LF, one of whose lines begins with one of the
// fourteen keys and its blank, as the reader takes them; a name with the extension of an image
// file (ImageFormats: .hex, .elf, .bin ..., in any case) never is one. The reader itself reads any
// file, and reads all zeros from a firmware image; the window asks this first, so that it never
// takes such a file for settings nor writes settings over it. False for a file that cannot be read.
bool IsConfigurationFile(const std::string& fileName);

}  // namespace morvane
