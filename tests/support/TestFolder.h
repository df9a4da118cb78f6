#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

namespace morvane {

// An empty folder in the temp directory named after the running test and made unique for the
// run, so that tests running in parallel never share files, also two builds' test runs on one
// machine. The caller removes it when the test ends.
inline std::filesystem::path FreshTestFolder(const std::string& prefix) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "-" + info->name();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  static const std::string run = [] {
    std::random_device random;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%08x", static_cast<unsigned>(random()));
    return std::string(suffix);
  }();
  const auto folder = std::filesystem::temp_directory_path() / (prefix + name + run);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace morvane
