#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The Cortex-M sample image that tests/firmware builds with arm-none-eabi-gcc: image.elf and its
// objcopy forms image.hex, image.srec and image.bin (the expected flash from 0x08000000), and
// app4000.* linked from 0x08004000. MORVANE_FIRMWARE_DIR is empty where the compiler is missing.
namespace morvane::testing {

inline bool HaveFirmware() {
  return std::string(MORVANE_FIRMWARE_DIR).empty() == false;
}

inline std::string FirmwareFile(const std::string& name) {
  return std::string(MORVANE_FIRMWARE_DIR) + "/" + name;
}

inline std::vector<uint8_t> FirmwareBytes(const std::string& name) {
  std::ifstream in(FirmwareFile(name), std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace morvane::testing

// Skips the test, saying why, where the ARM compiler was missing when the tests were built.
#define MORVANE_REQUIRE_FIRMWARE()                                                              \
  do {                                                                                          \
    if (!::morvane::testing::HaveFirmware())                                                    \
      GTEST_SKIP() << "arm-none-eabi-gcc was missing when the tests were built, so there is "   \
                      "no Cortex-M sample image (scripts/setup --tests installs the compiler)"; \
  } while (false)
