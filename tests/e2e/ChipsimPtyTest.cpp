#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "ProcessRunner.h"

namespace morvane::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// morvane-chipsim on a pseudo-terminal, in real time; its first output line is the device path.
class ChipsimProcess {
 public:
  explicit ChipsimProcess(const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv{const_cast<char*>(MORVANE_CHIPSIM_PATH)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(MORVANE_CHIPSIM_PATH, argv.data());
      _exit(127);
    }
    close(out[1]);
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') device_ += c;
    close(out[0]);
  }
  ~ChipsimProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  const std::string& Device() const { return device_; }

 private:
  pid_t pid_ = -1;
  std::string device_;
};

class ChipsimPtyTest : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() /
                 ("morvane-cli-pty-" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(ChipsimPtyTest, IdentifyOverTheRealSerialDriver) {
  ChipsimProcess chipsim({"--pid", "0x410"});
  ASSERT_THAT(chipsim.Device(), HasSubstr("/dev/"));
  const auto r =
      RunProcess(MORVANE_CLI_PATH, {"--device", chipsim.Device(), "identify"}, dir.string());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Chip ID: 0410\n"));
  EXPECT_THAT(r.out, HasSubstr("Len 11: 22 00 01 02 11 21 31 44 63 73 82 92  ack 22 00 00 \n"));
}

TEST_F(ChipsimPtyTest, SmallAutoRunOverTheRealSerialDriver) {
  ChipsimProcess chipsim({"--baud", "115200"});
  ASSERT_THAT(chipsim.Device(), HasSubstr("/dev/"));
  {
    std::ofstream image(dir / "fw.bin", std::ios::binary);
    for (int i = 0; i < 0x600; ++i) image.put(static_cast<char>(i * 31 + 7));
  }
  const auto r = RunProcess(MORVANE_CLI_PATH,
                            {"--device", chipsim.Device(), "--baud", "115200", "auto", "fw.bin"},
                            dir.string());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(std::regex_replace(r.out, std::regex("[0-9]+ ms"), "N ms"),
            "programmiert in N ms, ..ende, verifiziert bis $000005FF in N ms\n");
}

}  // namespace
}  // namespace morvane::testing
