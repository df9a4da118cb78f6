#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/FlashImage.h"
#include "settings/Settings.h"
#include "tests/support/TestFolder.h"

namespace morvane {

// A fresh temporary folder per test, the image filled with a marker so that a test sees whether
// a load filled it, and FLASH/FLENG at their built-in defaults.
class ImageFileTest : public ::testing::Test {
 protected:
  static constexpr uint8_t kMarker = 0x5A;

  void SetUp() override {
    dir_ = FreshTestFolder("morvane-image-");
    IniRec.Flash = 0x08000000;
    IniRec.FLeng = 0x40000;
    FlashImage.fill(kMarker);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string PathFor(const std::string& name) const { return (dir_ / name).string(); }

  std::string Write(const std::string& name, const std::string& content) const {
    const std::string path = PathFor(name);
    std::ofstream out(path, std::ios::binary);
    out << content;
    EXPECT_TRUE(out.good()) << path;
    return path;
  }

  static bool ImageIs(uint8_t value, uint32_t from = 0, uint32_t to = ImageSize) {
    return std::all_of(FlashImage.begin() + from, FlashImage.begin() + to,
                       [value](uint8_t b) { return b == value; });
  }
  static std::vector<uint8_t> ImageBytes(uint32_t from, uint32_t count) {
    return std::vector<uint8_t>(FlashImage.begin() + from, FlashImage.begin() + from + count);
  }

  std::filesystem::path dir_;
};

}  // namespace morvane
