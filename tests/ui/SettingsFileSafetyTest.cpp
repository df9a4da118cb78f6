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
        {"firmware with boot banners", "app.bin", BannerFirmware()},
        {"the same under another name", "app.cfp", BannerFirmware()},
        {"firmware that is all text", "text.bin", "\r\nBOOT v1.2\r\nRESET cause: 3\r\n"},
        {"a long text", "protokoll.cfp", LongText()},
    };
  }

  // A firmware image as a compiler leaves it: code bytes, and the texts it prints at start.
  static std::string BannerFirmware() {
    std::string image;
    for (int i = 0; i < 256; ++i) image += static_cast<char>((i * 73 + 5) & 0xFF);
    image += "\r\nRESET cause: %d\r\n";
    image += std::string("\0\0\0", 3);
    image += "\r\nBOOT v1.2\r\nBAUD 115200\r\n";
    for (int i = 0; i < 256; ++i) image += static_cast<char>((i * 151 + 9) & 0xFF);
    return image;
  }
  // 70 KiB of text whose first line is a key line.
  static std::string LongText() {
    std::string text = "BAUD 9600\r\n";
    while (text.size() < 70 * 1024) text += "; eine Zeile wie jede andere\r\n";
    return text;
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
  ApplyDefaults();
  IniRec.Hex = "C:\\Prüfstand\\Lüfter.hex";
  WriteConfigFile(PathFor("defaults.cfp"));
  std::string lfOnly = ReadAll(PathFor("defaults.cfp"));
  for (size_t at = lfOnly.find("\r\n"); at != std::string::npos; at = lfOnly.find("\r\n", at))
    lfOnly.erase(at, 1);
  std::string limit = "BAUD 9600\r\n";
  limit += std::string(MaxConfigurationFileSize - limit.size() - 2, 'x') + "\r\n";
  const struct {
    const char* what;
    std::string name;
    std::string content;
    bool configuration;
  } cases[] = {
      {"as written, all zero (PAGETYP a NUL)", "probe.cfp", ReadAll(PathFor("written.cfp")), true},
      {"as written, CR LF", "probe.cfp", ReadAll(PathFor("defaults.cfp")), true},
      {"LF only", "probe.cfp", lfOnly, true},
      {"Windows-1252", "probe.cfp",
       "HEX     C:\\Pr\xFC"
       "fstand\\L\xFC"
       "fter.hex\r\nBAUD 9600\r\n",
       true},
      {"UTF-8 with byte order mark, key first", "probe.cfp",
       "\xEF\xBB\xBF"
       "COM 3\r\n",
       true},
      {"tabs", "probe.cfp", "CHIPNAM\tF103\r\nCOM 3\t; Platine\r\n", true},
      {"one key line", "probe.cfp", "COM 3", true},
      {"a key after other lines, CR line ends", "probe.cfp", "; meine Platine\rPAGES 4\r", true},
      {"a key after other lines, LF line ends", "probe.cfp", "x\nLABER 9600\n", true},
      {"bare text key field", "probe.cfp", "CHIPNAM ", true},
      {"exactly 64 KiB", "probe.cfp", limit, true},
      {"64 KiB and one byte", "probe.cfp", limit + "x", false},
      {"a text of 70 KiB", "probe.cfp", LongText(), false},
      {"firmware with key lines after CR LF", "probe.cfp", BannerFirmware(), false},
      {"a key line, then a NUL", "probe.cfp", std::string("BAUD 9600\r\n\0", 12), false},
      {"a key line, then an escape", "probe.cfp", "BAUD 9600\r\n\x1b[0m\r\n", false},
      {"a key line, then DEL", "probe.cfp", "BAUD 9600\r\n\x7f\r\n", false},
      {"a NUL in PAGETYP's line beyond its value", "probe.cfp", std::string("PAGETYP P\0\r\n", 12),
       false},
      {"Intel HEX", "probe.cfp", IntelHex({1, 2, 3, 4}), false},
      {"S-record", "probe.cfp", "S1070000005000208F\r\nS9030000FC\r\n", false},
      {"binary with NUL and line ends", "probe.cfp", std::string("\0BAUD 1\r\n\x7f", 10) + "ELF",
       false},
      {"empty", "probe.cfp", "", false},
      {"lower case key", "probe.cfp", "baud 9600\r\n", false},
      {"indented key", "probe.cfp", " BAUD 9600\r\n", false},
      {"equals sign", "probe.cfp", "BAUD=9600\r\n", false},
      {"key without its blank", "probe.cfp", "PAGETYP\r\nBAUDRATE 9600\r\n", false},
      {".hex with a key line", "probe.hex", "COM 3\r\n", false},
      {".HEX with a key line", "probe.HEX", "COM 3\r\n", false},
      {".s19 with a key line", "probe.s19", "COM 3\r\n", false},
      {".Bin as written", "probe.Bin", ReadAll(PathFor("defaults.cfp")), false},
      {"other extension as written", "probe.txt", ReadAll(PathFor("defaults.cfp")), true},
      {"no extension as written", "probe", ReadAll(PathFor("defaults.cfp")), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IsConfigurationFile(Write(c.name, c.content)), c.configuration);
    std::filesystem::remove(PathFor(c.name));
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

// A configuration file as older Windows programs write it, in the Windows code page: its umlauts
// name the file they name, and at exit it is written back in UTF-8.
TEST_F(SettingsFileSafetyTest, AWindows1252ConfigurationNamesTheFileWithItsUmlauts) {
  const std::string folder = Utf8Of(dir_);
  ASSERT_TRUE(std::all_of(folder.begin(), folder.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80;
  })) << "the test writes the folder's name as Windows-1252 too";
  const char sep = static_cast<char>(std::filesystem::path::preferred_separator);
  const std::string image = folder + sep + "Prüfstand" + sep + "Lüfter.hex";
  std::filesystem::create_directory(dir_ / PathOf("Prüfstand"));
  {
    std::ofstream out(PathOf(image), std::ios::binary);
    out << IntelHex({0x00, 0x50, 0x00, 0x20, 0x41, 0x01, 0x00, 0x08});
  }
  const std::string config = PathFor("board.cfp");
  std::string bytes = Config(115200, 1, 1, 4, config, "");
  bytes.replace(bytes.find("CHIPNAM STM32F???"), 17,
                "CHIPNAM L\xFC"
                "fterplatine");
  bytes.replace(bytes.find("HEX     \r\n"), 10,
                "HEX     " + folder + sep +
                    "Pr\xFC"
                    "fstand" +
                    sep +
                    "L\xFC"
                    "fter.hex\r\n");
  Write("board.cfp", bytes);
  Write("default.cfp", Config(28800, 1, 1, 4, config, ""));

  TMainForm& form = Start();
  EXPECT_EQ(form.ConfigFileName(), config);
  EXPECT_EQ(Text("HexDateiEdit").toStdString(), image);
  EXPECT_EQ(IniRec.ChipNam, "Lüfterplatine");
  Click("AutoButton");
  EXPECT_NE(Status().find("verifiziert bis $00000007"), std::string::npos) << Status();
  EXPECT_EQ(chip_->Flash()[4], 0x41);

  form.close();
  const std::string written = ReadAll(config);
  EXPECT_NE(written.find("HEX     " + image + "\r\n"), std::string::npos) << written;
  EXPECT_NE(written.find("CHIPNAM Lüfterplatine\r\n"), std::string::npos) << written;
  EXPECT_EQ(written.find("\xEF\xBF\xBD"), std::string::npos) << "no replacement character";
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
