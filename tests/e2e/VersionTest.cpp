#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ProcessRunner.h"

namespace morvane::testing {
namespace {

struct Program {
  const char* name;
  const char* path;
};

std::vector<Program> Programs() {
  std::vector<Program> programs = {{"morvane-cli", MORVANE_CLI_PATH}};
#ifdef MORVANE_CHIPSIM_PATH
  programs.push_back({"morvane-chipsim", MORVANE_CHIPSIM_PATH});
#endif
#ifdef MORVANE_GUI_PATH
  programs.push_back({"morvane", MORVANE_GUI_PATH});
#endif
  return programs;
}

// Every program tells the project's one version, on standard output, and ends at once: the window
// without opening one, so without a display.
TEST(Version, EveryProgramShowsTheProjectVersion) {
  const std::string dir = std::filesystem::temp_directory_path().string();
  for (const Program& program : Programs()) {
    const ProcessResult r = RunProcess(program.path, {"--version"}, dir, {}, 10000);
    EXPECT_EQ(r.exitCode, 0) << program.name << ": " << r.err;
    EXPECT_EQ(r.out, std::string(program.name) + " " + MORVANE_PROJECT_VERSION + "\n");
    EXPECT_EQ(r.err, "") << program.name;
  }
}

}  // namespace
}  // namespace morvane::testing
