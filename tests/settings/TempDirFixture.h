#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/Files.h"
#include "tests/support/TestFolder.h"

namespace morvane::testing {

// A fresh temporary folder per test; files are written and read as raw bytes.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = FreshTestFolder("morvane-settings-"); }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // File names are UTF-8 texts, as the program hands them over.
  std::string PathFor(const std::string& name) const { return Utf8Of(dir_ / PathOf(name)); }
  std::string DirName() const { return Utf8Of(dir_); }

  std::string Write(const std::string& name, const std::string& content) const {
    const std::string path = PathFor(name);
    std::ofstream out(PathOf(path), std::ios::binary);
    out << content;
    EXPECT_TRUE(out.good()) << path;
    return path;
  }

  static std::string ReadAll(const std::string& path) {
    std::ifstream in(PathOf(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::filesystem::path dir_;
};

}  // namespace morvane::testing
