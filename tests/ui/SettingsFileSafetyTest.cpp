// The window never takes another file for a configuration file, never writes settings over one,
// and never leaves a settings file half written.

#include "MainFormFixture.h"
#include "platform/Files.h"
#include "settings/ConfigFileCheck.h"
#include "tests/support/ScopedEnv.h"

namespace morvane::testing {
namespace {

class SettingsFileSafetyTest : public MainFormTest {
 protected:
  void TearDown() override {
    SetFileWriteFunction(nullptr);
    MainFormTest::TearDown();
  }

  // Files a user keeps beside the settings, none of them a configuration file.
  struct Foreign {
    const char* what;
    std::string name;
    std::string bytes;
  };
  std::vector<Foreign> ForeignFiles() const {
    std::string binary;
    for (int i = 0; i < 512; ++i) binary += static_cast<char>(i * 37 + 11);
    return {
        {"Intel HEX", "fw.hex", IntelHex({0x00, 0x50, 0x00, 0x20, 0x41, 0x01, 0x00, 0x08})},
        {"S-record", "fw.s19", "S00600004844521B\r\nS1070000005000208F\r\nS9030000FC\r\n"},
        {"binary", "fw.bin", binary},
        {"empty", "leer.cfp", ""},
    };
  }

  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(SettingsFileSafetyTest, WhatCountsAsAConfigurationFile) {
  ClearIniRec();
  WriteConfigFile(PathFor("written.cfp"));
  const struct {
    const char* what;
    std::string content;
    bool configuration;
  } cases[] = {
      {"as written, all zero", ReadAll(PathFor("written.cfp")), true},
      {"one key line", "COM 3", true},
      {"a key after other lines, CR line ends", "; meine Platine\rPAGES 4\r", true},
      {"a key after other lines, LF line ends", "x\nLABER 9600\n", true},
      {"bare text key field", "CHIPNAM ", true},
      {"Intel HEX", IntelHex({1, 2, 3, 4}), false},
      {"S-record", "S1070000005000208F\r\nS9030000FC\r\n", false},
      {"binary with NUL and line ends", std::string("\0BAUD 1\r\n\x7f", 10) + "ELF", false},
      {"empty", "", false},
      {"lower case key", "baud 9600\r\n", false},
      {"indented key", " BAUD 9600\r\n", false},
      {"equals sign", "BAUD=9600\r\n", false},
      {"key without its blank", "PAGETYP\r\nBAUDRATE 9600\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IsConfigurationFile(Write("probe.cfp", c.content)), c.configuration);
  }
  EXPECT_FALSE(IsConfigurationFile(PathFor("missing.cfp")));
  EXPECT_FALSE(IsConfigurationFile(Folder()));
  EXPECT_FALSE(IsConfigurationFile(""));
}

TEST_F(SettingsFileSafetyTest, AnotherFileChosenAsConfigurationIsRefusedAndNeverOverwritten) {
  const std::string defaults = Write("default.cfp", Config(57600, 1, 2, 3, "", ""));
  for (const Foreign& file : ForeignFiles()) {
    // Whether a settings control is used afterwards: it takes the field's name into INI.
    for (bool settingChanged : {false, true}) {
      SCOPED_TRACE(std::string(file.what) + (settingChanged ? ", setting changed" : ""));
      Write("default.cfp", Config(57600, 1, 2, 3, "", ""));
      const std::string path = Write(file.name, file.bytes);
      TMainForm& form = Start();
      AnswerFileDialog(path);
      Click("KonfigLadeButton");
      EXPECT_EQ(Status(), path + " fehlerhaft!");
      EXPECT_EQ(IniRec.Baud, 57600);
      EXPECT_EQ(IniRec.Reset, 2);
      EXPECT_EQ(IniRec.Ini, "");
      if (settingChanged) {
        Click("PortSetupButton");
        ClickItem("BootmodeRadio", 4);
        ASSERT_EQ(IniRec.Ini, path);
      }
      form.close();
      EXPECT_EQ(ReadAll(path), file.bytes);
      EXPECT_EQ(ReadAll(defaults), Config(57600, 1, 2, settingChanged ? 4 : 3, defaults, ""));
      form_.reset();
    }
  }
}

TEST_F(SettingsFileSafetyTest, AFileNamedByIniThatIsNoConfigurationIsPassedOverAndLeftAlone) {
  const std::string defaults = Folder() + "default.cfp";
  for (const Foreign& file : ForeignFiles()) {
    SCOPED_TRACE(file.what);
    const std::string foreign = Write(file.name, file.bytes);
    const std::string second = PathFor("second.cfp");
    const struct {
      const char* chain;
      std::string defaultCfp;
      std::string readAtStart;  // ConfigFileName
      int32_t baud;             // what the start-up read
    } cases[] = {
        {"default.cfp names it", Config(57600, 1, 1, 4, foreign, ""), defaults, 57600},
        {"default.cfp names second.cfp, which names it", Config(57600, 1, 1, 4, second, ""), second,
         19200},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.chain);
      Write("default.cfp", c.defaultCfp);
      const std::string secondBytes = Write("second.cfp", Config(19200, 1, 1, 4, foreign, ""));
      TMainForm& form = Start();
      EXPECT_EQ(form.ConfigFileName(), c.readAtStart);
      EXPECT_EQ(IniRec.Baud, c.baud);
      EXPECT_EQ(IniRec.Ini, foreign);
      form.close();
      EXPECT_EQ(ReadAll(foreign), file.bytes);
      EXPECT_EQ(ReadAll(defaults), Config(c.baud, 1, 1, 4, defaults, ""));
      EXPECT_EQ(ReadAll(second), Config(19200, 1, 1, 4, foreign, ""));
      form_.reset();
    }
  }
}

TEST_F(SettingsFileSafetyTest, DefaultCfpIsReadAndWrittenWhateverItHolds) {
  const std::string defaults = Write("default.cfp", IntelHex({1, 2, 3, 4}));
  TMainForm& form = Start();
  EXPECT_EQ(Text("BaudrateBox"), "0 Baud");  // nothing of it could be read
  form.close();
  EXPECT_EQ(ReadAll(defaults).rfind("BAUD    0\r\nCOM     0\r\n", 0), 0u) << ReadAll(defaults);
  EXPECT_NE(ReadAll(defaults).find("INI     " + defaults + "\r\n"), std::string::npos);
}

TEST_F(SettingsFileSafetyTest, EveryConfigurationFileTheProgramWritesLoadsAndSavesAsBefore) {
  const std::string path = PathFor("board.cfp");
  const std::string image = PathFor("fw.hex");
  // Ports that lead nowhere: a loaded image name reopens the port.
  const ScopedEnv com7("MORVANE_COM7", "/nonexistent/tty");
  const ScopedEnv com12("MORVANE_COM12", "/nonexistent/tty");
  const auto record = [&](int32_t baud, int32_t com, int32_t reset, int32_t boot,
                          const std::string& chip, uint32_t flash, uint32_t fleng, int32_t pages,
                          char pageTyp, int32_t apStart, int32_t unlock, int32_t laber,
                          const std::string& hex) {
    return TIniRec{baud,  com,     reset,   boot,   chip,  flash, fleng,
                   pages, pageTyp, apStart, unlock, laber, path,  hex};
  };
  ApplyDefaults();
  TIniRec defaults = IniRec;
  defaults.Ini = path;
  const struct {
    const char* what;
    TIniRec settings;
  } cases[] = {
      {"built-in defaults", defaults},
      {"a board of its own", record(115200, 7, 2, 3, "STM32F10x High-density (xE)", 0x08000000,
                                    0x80000, 256, 'P', 1, 3, 57600, image)},
      {"sectors, unnamed chip, no image",
       record(9600, 1, 0, 0, "", 0x08000000, 0x100000, 12, 'S', 0, 2, 115200, "")},
      {"no page type, texts with umlauts and trailing blanks",
       record(2400, 12, 4, 1, "Prüfling  ", 0x20000000, 4096, 0, '\0', 0, 1, 2400,
              PathFor("Übung.s19"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IniRec = c.settings;
    ASSERT_TRUE(WriteConfigFile(path));
    const std::string written = ReadAll(path);
    ClearIniRec();

    TMainForm& form = Start();
    AnswerFileDialog(path);
    Click("KonfigLadeButton");
    EXPECT_EQ(Status(), path + " geladen");
    const TIniRec& now = IniRec;
    const TIniRec& was = c.settings;
    EXPECT_EQ(
        std::tie(now.Baud, now.Com, now.Reset, now.Boot, now.ChipNam, now.Flash, now.FLeng,
                 now.Pages, now.PageTyp, now.ApStart, now.Unlock, now.Laber, now.Ini, now.Hex),
        std::tie(was.Baud, was.Com, was.Reset, was.Boot, was.ChipNam, was.Flash, was.FLeng,
                 was.Pages, was.PageTyp, was.ApStart, was.Unlock, was.Laber, was.Ini, was.Hex));
    form.close();
    EXPECT_EQ(ReadAll(path), written);
    form_.reset();
  }
}

size_t FailAfterTwentyBytes(const void* data, size_t count, std::FILE* file) {
  const size_t n = std::min<size_t>(count, 20);
  return std::fwrite(data, 1, n, file);
}

TEST_F(SettingsFileSafetyTest, AFailedWriteAtExitIsReportedAndLeavesThePreviousFile) {
  const std::string previous = Config(57600, 1, 2, 3, "", "");
  const std::string defaults = Write("default.cfp", previous);
  TMainForm& form = Start();
  Click("PortSetupButton");
  ClickItem("BootmodeRadio", 1);
  const std::vector<std::string> entries = FolderEntries();

  SetFileWriteFunction(&FailAfterTwentyBytes);
  QString report;
  CatchErrorReport(report);
  form.close();
  EXPECT_TRUE(report.contains("default.cfp")) << report.toStdString();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(ReadAll(defaults), previous);
  EXPECT_EQ(FolderEntries(), entries) << "no temporary file left behind";
}

}  // namespace
}  // namespace morvane::testing
