#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "ProcessRunner.h"

namespace morvane::testing {

namespace fs = std::filesystem;

inline std::string WithoutTimes(const std::string& text) {
  return std::regex_replace(text, std::regex("[0-9]+ ms"), "N ms");
}

// An Intel HEX file of size bytes from offset 0, value (i * 7 + 3).
inline std::string HexImage(size_t size) {
  std::string text;
  char line[64];
  for (size_t offset = 0; offset < size; offset += 16) {
    const size_t n = std::min<size_t>(16, size - offset);
    unsigned sum = static_cast<unsigned>(n + (offset >> 8) + (offset & 0xFF));
    std::snprintf(line, sizeof line, ":%02X%04X00", static_cast<unsigned>(n),
                  static_cast<unsigned>(offset));
    text += line;
    for (size_t i = offset; i < offset + n; ++i) {
      const unsigned b = (i * 7 + 3) & 0xFF;
      sum += b;
      std::snprintf(line, sizeof line, "%02X", b);
      text += line;
    }
    std::snprintf(line, sizeof line, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    text += line;
  }
  return text + ":00000001FF\n";
}

// Each test runs its own copy of the program in a fresh folder, so that nothing beside the
// program (default.cfp, targets.cfi) comes from elsewhere; the working folder is that folder too.
// The shipped catalogue lies beside it, as in an installation; a test may write its own.
class CliTest : public ::testing::Test {
 protected:
  fs::path dir;
  std::string cli;

  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    dir = fs::temp_directory_path() / ("morvane-cli-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    cli = (dir / "morvane-cli").string();
    std::error_code ec;
    fs::create_hard_link(MORVANE_CLI_PATH, cli, ec);
    if (ec) fs::copy_file(MORVANE_CLI_PATH, cli);
    fs::copy_file(MORVANE_CATALOGUE_PATH, dir / "targets.cfi");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  void Write(const std::string& name, const std::string& content) {
    std::ofstream(dir / name, std::ios::binary) << content;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  ProcessResult Run(const std::vector<std::string>& args, const std::string& input = {}) {
    return RunProcess(cli, args, dir.string(), input);
  }
  // The simulated chip at 115200 baud keeps real-time runs short.
  ProcessResult RunSim(std::vector<std::string> args) {
    args.insert(args.begin(), {"--device", "sim", "--baud", "115200"});
    return Run(args);
  }
};

}  // namespace morvane::testing
