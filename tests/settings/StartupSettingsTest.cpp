#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TempDirFixture.h"
#include "settings/Settings.h"
#include "settings/StartupSettings.h"

namespace morvane::testing {
namespace {

class StartupSettingsTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ClearIniRec();
    ApplyDefaults();
    files_.SettingsDir = DirName() + "/";
    files_.DefaultConfig = PathFor("default.cfp");
    files_.ProgramDefault = PathFor("program-default.cfp");
  }
  static std::string Config(int baud, const std::string& ini) {
    return "BAUD    " + std::to_string(baud) + "\r\nINI     " + ini + "\r\n";
  }
  TProgramFiles files_;
};

TEST_F(StartupSettingsTest, WindowMakesAMissingDefaultTheCommandLineNever) {
  EXPECT_EQ(ReadStartupSettings(files_, TStartupWrites::None), files_.DefaultConfig);
  EXPECT_FALSE(FileExists(files_.DefaultConfig));
  EXPECT_EQ(IniRec.Baud, 28800);

  EXPECT_EQ(ReadStartupSettings(files_, TStartupWrites::CreateDefault), files_.DefaultConfig);
  EXPECT_NE(ReadAll(files_.DefaultConfig).find("BAUD    28800\r\n"), std::string::npos);
}

TEST_F(StartupSettingsTest, ProgramDefaultServesAUserWithoutOwnSettings) {
  Write("program-default.cfp", Config(57600, ""));
  EXPECT_EQ(ReadStartupSettings(files_, TStartupWrites::None), files_.ProgramDefault);
  EXPECT_EQ(IniRec.Baud, 57600);
  EXPECT_FALSE(FileExists(files_.DefaultConfig)) << "the command line writes nothing";

  IniRec.Baud = 0;
  EXPECT_EQ(ReadStartupSettings(files_, TStartupWrites::CreateDefault), files_.DefaultConfig);
  EXPECT_EQ(IniRec.Baud, 57600);
  EXPECT_EQ(ReadAll(files_.DefaultConfig), Config(57600, "")) << "copied as it stands";
}

TEST_F(StartupSettingsTest, FollowsIniOnlyToAnotherConfigurationFile) {
  const std::string board = Write("board.cfp", Config(115200, PathFor("board.cfp")));
  const std::string image = Write("firmware.hex", ":00000001FF\r\n");
  for (const auto writes : {TStartupWrites::CreateDefault, TStartupWrites::None}) {
    Write("default.cfp", Config(9600, board));
    EXPECT_EQ(ReadStartupSettings(files_, writes), board);
    EXPECT_EQ(IniRec.Baud, 115200);

    Write("default.cfp", Config(9600, image));
    EXPECT_EQ(ReadStartupSettings(files_, writes), files_.DefaultConfig);
    EXPECT_EQ(IniRec.Baud, 9600) << "a firmware image is no settings";
    EXPECT_EQ(ReadAll(image), ":00000001FF\r\n");

    Write("default.cfp", Config(9600, PathFor("gone.cfp")));
    EXPECT_EQ(ReadStartupSettings(files_, writes), files_.DefaultConfig);
    EXPECT_EQ(IniRec.Ini, PathFor("gone.cfp"));
  }
}

TEST_F(StartupSettingsTest, IniNamingTheProgramDefaultMeansTheUsersOwn) {
  Write("program-default.cfp", Config(57600, files_.ProgramDefault));
  Write("default.cfp", Config(19200, files_.ProgramDefault));
  EXPECT_EQ(ReadStartupSettings(files_, TStartupWrites::CreateDefault), files_.DefaultConfig);
  EXPECT_EQ(IniRec.Baud, 19200);
  EXPECT_EQ(IniRec.Ini, files_.DefaultConfig);
}

}  // namespace
}  // namespace morvane::testing
