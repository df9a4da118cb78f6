// The window as a service manager or a desktop session ends it: SIGTERM in the middle of a long
// AUTO, and the process has to be gone soon after, its settings saved, before the SIGKILL that
// follows a grace period.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace morvane::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

#ifdef MORVANE_GUI_PATH
class WindowStopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("morvane-window-" + std::string(test->name()) + "-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // A portable copy: its settings stay in its own folder.
    fs::copy_file(MORVANE_GUI_PATH, dir_ / "morvane");
    fs::permissions(dir_ / "morvane", fs::perms::owner_all);
    fs::copy_file(MORVANE_CATALOGUE_PATH, dir_ / "targets.cfi");
    // 200 KiB take a minute and more at 28800 Bd.
    std::string image(200 * 1024, '\0');
    std::mt19937 random(7);
    for (char& c : image) c = static_cast<char>(random());
    Write("gross.bin", image);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  struct Ending {
    bool ended = false;
    int exitCode = -1;
    std::chrono::milliseconds after{};  // from the signal to the end
    std::string err;
  };

  // Starts the window with AUTO pressed (the start hook clicks it 300 ms after the window is up),
  // sends SIGTERM after signalAfter and waits for the process to end, at most 10 s.
  Ending StopDuringAuto(const std::vector<std::string>& args,
                        std::chrono::milliseconds signalAfter = std::chrono::milliseconds(1500)) {
    const std::string errFile = (dir_ / "stderr.txt").string();
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(126);
      const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(err, 2);
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      setenv("MORVANE_COM1", "sim", 1);
      setenv("MORVANE_AUTORUN", "AutoButton", 1);
      std::vector<char*> argv = {const_cast<char*>("./morvane")};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv("./morvane", argv.data());
      _exit(127);
    }
    Ending ending;
    if (pid < 0) return ending;
    std::this_thread::sleep_for(signalAfter);
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      ADD_FAILURE() << "the window ended before the signal";
      return ending;
    }
    kill(pid, SIGTERM);
    const auto sent = Clock::now();
    while (Clock::now() - sent < std::chrono::seconds(10)) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        ending.ended = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ending.after = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
    if (!ending.ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    } else if (WIFEXITED(status)) {
      ending.exitCode = WEXITSTATUS(status);
    }
    ending.err = Read("stderr.txt");
    return ending;
  }

  fs::path dir_;
};

TEST_F(WindowStopTest, SigtermDuringALongAutoEndsTheWindowWithinTwoSecondsWithTheSettings) {
  // At 1.5 s the run is busy with the chip.
  const Ending ending = StopDuringAuto({"gross.bin"});
  ASSERT_TRUE(ending.ended) << "still running 10 s after the signal";
  EXPECT_LT(ending.after, std::chrono::seconds(2));
  EXPECT_EQ(ending.exitCode, 0);
  const std::string settings = Read("default.cfp");
  EXPECT_NE(settings.find("HEX     gross.bin\r\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("INI     " + (dir_ / "default.cfp").string() + "\r\n"), std::string::npos)
      << settings;
  EXPECT_EQ(ending.err.find("default.cfp"), std::string::npos) << ending.err;
}

// Around the start hook's click: before the window is up, just before the click is due (the
// window closes first, the click comes after), at the click and in the run. Whatever came first,
// nothing runs on once the window has closed.
TEST_F(WindowStopTest, SigtermAtAnyMomentAroundTheFirstClickEndsTheProcessWithinTwoSeconds) {
  for (int ms = 100; ms <= 600; ms += 20) {
    SCOPED_TRACE("SIGTERM after " + std::to_string(ms) + " ms");
    fs::remove(dir_ / "default.cfp");
    const Ending ending = StopDuringAuto({"gross.bin"}, std::chrono::milliseconds(ms));
    ASSERT_TRUE(ending.ended) << "still running 10 s after the signal";
    EXPECT_LT(ending.after, std::chrono::seconds(2));
  }
}

TEST_F(WindowStopTest, AnUnwritableSettingsFileIsReportedOnStandardErrorAndKept) {
  const std::string before = "BAUD    57600\r\nCOM     1\r\nHEX     gross.bin\r\n";
  Write("default.cfp", before);
  fs::permissions(dir_ / "default.cfp", fs::perms::owner_read | fs::perms::group_read);
  const Ending ending = StopDuringAuto({});
  fs::permissions(dir_ / "default.cfp", fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(ending.ended) << "still running 10 s after the signal (a dialog waiting?)";
  EXPECT_LT(ending.after, std::chrono::seconds(2));
  EXPECT_EQ(Read("default.cfp"), before);
  EXPECT_NE(ending.err.find((dir_ / "default.cfp").string()), std::string::npos) << ending.err;
}
#endif

}  // namespace
}  // namespace morvane::testing
