// Start-up, the configuration files it reads, the command-line argument and the exit.

#include <QCheckBox>

#include "MainFormFixture.h"

namespace morvane::testing {
namespace {

const char* const Caption = "Morvane:   Programmer via Bootlader Rev 1.04";

using StartupTest = MainFormTest;

TEST_F(StartupTest, FirstStartShowsTheDefaultsAndWritesDefaultCfp) {
  TMainForm& form = Start();

  EXPECT_EQ(ReadAll(PathFor("default.cfp")), Config(28800, 1, 1, 4, "", ""));
  EXPECT_EQ(form.windowTitle(), QString::fromLatin1(Caption));
  EXPECT_EQ(Text("PortComboBox"), "COM 1");
  EXPECT_EQ(Text("BaudrateBox"), "28800 Baud");
  EXPECT_EQ(Text("LaberBaudCombo"), "9600 Baud");
  EXPECT_EQ(ItemIndex("ChipresetRadio"), 1);
  EXPECT_EQ(ItemIndex("BootmodeRadio"), 4);
  EXPECT_EQ(ItemIndex("NachProgRadio"), 0);
  EXPECT_EQ(ItemIndex("EraRadio"), 0);
  auto* chips = Find<QComboBox>("ChipTypCombo");
  EXPECT_EQ(chips->currentText(), "STM32F???");
  EXPECT_EQ(chips->currentIndex(), -1);
  EXPECT_GT(chips->count(), 20);
  EXPECT_EQ(Text("KonfigDateiEdit"), "");
  EXPECT_EQ(Text("HexDateiEdit"), "");
  EXPECT_EQ(Text("AusleseBisEdit"), "bis 0003FFFF");
  EXPECT_EQ(Text("ChipAnzeige"), "STM32F???,  1 Pages");
  EXPECT_EQ(Status(), "...pause");
  EXPECT_FALSE(form.SerialPort().Opened());
  EXPECT_EQ(form.SerialPort().Parity(), 2);
  EXPECT_EQ(Find<QComboBox>("PortComboBox")->count(), 0);
  auto* rates = Find<QComboBox>("BaudrateBox");
  ASSERT_EQ(rates->count(), 10);
  EXPECT_EQ(rates->itemText(0), "2400 Baud");
  EXPECT_EQ(rates->itemText(9), "115200 Baud");
  EXPECT_EQ(Find<QComboBox>("LaberBaudCombo")->count(), 10);
  EXPECT_FALSE(Find<QCheckBox>("CbCOMScan")->isChecked());
  EXPECT_TRUE(Find<QWidget>("MainPanel")->isVisible());
  for (const char* hidden : {"ChipSetupPanel", "PortSetupPanel", "TerminalBox", "LaberBaudBox"})
    EXPECT_FALSE(Find<QWidget>(hidden)->isVisible()) << hidden;
  EXPECT_TRUE(beeps_.empty());

  // At exit INI becomes default.cfp itself, and the next start shows its name.
  form.close();
  const std::string defaults = Folder() + "default.cfp";
  EXPECT_EQ(ReadAll(defaults), Config(28800, 1, 1, 4, defaults, ""));
  Start();
  EXPECT_EQ(Text("KonfigDateiEdit").toStdString(), defaults);
}

TEST_F(StartupTest, ASecondConfigurationFileNamedByIniTakesOverAndReceivesTheSettingsAtExit) {
  const std::string other = PathFor("other.cfp");
  Write("other.cfp", Config(57600, 1, 2, 3, other, ""));
  const std::string defaults = Write("default.cfp", Config(28800, 1, 1, 4, other, ""));

  TMainForm& form = Start();
  EXPECT_EQ(form.ConfigFileName(), other);
  EXPECT_EQ(Text("BaudrateBox"), "57600 Baud");
  EXPECT_EQ(ItemIndex("ChipresetRadio"), 2);
  EXPECT_EQ(ItemIndex("BootmodeRadio"), 3);
  EXPECT_EQ(Text("KonfigDateiEdit").toStdString(), other);

  Click("PortSetupButton");
  ClickItem("ChipresetRadio", 4);
  form.close();
  EXPECT_EQ(ReadAll(other), Config(57600, 1, 4, 3, other, ""));
  EXPECT_EQ(ReadAll(PathFor("default.cfp")), Config(28800, 1, 1, 4, other, ""));
}

TEST_F(StartupTest, TheOneCommandLineArgument) {
  const std::string config = Write("OTHER.CFP", Config(57600, 1, 1, 4, "", "fw.hex"));
  const std::string image = Write("fw.S19", "S9030000FC\r\n");
  const std::string notes = Write("notes.txt", "x");
  const std::string missing = PathFor("missing.hex");
  std::string firmware =
      "\x7f"
      "ELF\x01\x01\r\nBOOT v1.2\r\n";
  firmware += std::string(16, '\0');
  const std::string binaryCfp = Write("fw.cfp", firmware);
  const QString defaultCaption = QString::fromLatin1(Caption);
  const auto q = [](const std::string& s) { return QString::fromStdString(s); };
  struct Case {
    const char* what;
    QStringList arguments;
    QString caption;
    std::string hex;
    std::vector<BeepKind> beeps;
  } cases[] = {
      {"configuration file, extension in capitals",
       {q(config)},
       q(config + " --> fw.hex"),
       "fw.hex",
       {}},
      {"image file", {q(image)}, q(image), image, {}},
      {"unknown extension", {q(notes)}, q(notes), "", {BeepKind::IconWarning}},
      {"missing file", {q(missing)}, defaultCaption, "", {BeepKind::IconWarning}},
      {"a .cfp that is no configuration file",
       {q(binaryCfp)},
       defaultCaption,
       "",
       {BeepKind::IconWarning}},
      {"two arguments", {q(image), q(config)}, defaultCaption, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    beeps_.clear();
    TMainForm& form = Start(c.arguments);
    EXPECT_EQ(form.windowTitle(), c.caption);
    EXPECT_EQ(Text("HexDateiEdit").toStdString(), c.hex);
    EXPECT_EQ(beeps_, c.beeps);
    EXPECT_EQ(form.ConfigFileName(),
              c.caption.endsWith(" --> fw.hex") ? config : PathFor("default.cfp"));
    form_.reset();
  }
  EXPECT_EQ(ReadAll(binaryCfp), firmware) << "never written over";
  // The configuration file replaces what default.cfp said, and is the file read at start.
  TMainForm& form = Start({q(config)});
  EXPECT_EQ(form.ConfigFileName(), config);
  EXPECT_EQ(Text("BaudrateBox"), "57600 Baud");
  EXPECT_EQ(Text("KonfigDateiEdit").toStdString(), config);
  // HEX was not empty, so HWChanged ran during start-up and opened the port.
  EXPECT_EQ(Status(), "COM 1 (57600 Bd) offen");
}

TEST_F(StartupTest, ProgramFolderWithoutWriteAccessKeepsTheSettingsInTheUserFolder) {
  // Below a regular file nothing can be created, not even by root.
  Write("blocker", "x");
  const std::string program = PathFor("blocker") + "/bin/";
  TMainForm& form = StartIn(program);
  const std::string user = UserSettingsFolderIn(PathFor("user-config")) + "default.cfp";
  EXPECT_EQ(ReadAll(user), Config(28800, 1, 1, 4, "", ""));
  Click("PortSetupButton");
  ClickItem("BootmodeRadio", 1);
  form.close();
  EXPECT_EQ(ReadAll(user), Config(28800, 1, 1, 1, user, ""));
  form_.reset();

  StartIn(program);
  EXPECT_EQ(IniRec.Boot, 1) << "a second start shows what the first one saved";
}

TEST_F(StartupTest, NoWritableSettingsFolderIsReportedAtStartAndAtExit) {
  QString report;
  CatchErrorReport(report);
  Write("blocker", "x");
  qputenv(UserSettingsVariable, QByteArray::fromStdString(PathFor("blocker") + "/config"));
  TMainForm& form = StartIn(PathFor("blocker") + "/bin/");
  EXPECT_TRUE(report.contains("default.cfp")) << report.toStdString();
  // The remaining start-up steps were skipped; the settings hold the built-in defaults.
  EXPECT_EQ(Text("PortComboBox"), "");
  EXPECT_EQ(Text("BaudrateBox"), "");
  EXPECT_EQ(Find<QComboBox>("BaudrateBox")->count(), 0);
  EXPECT_EQ(Find<QComboBox>("ChipTypCombo")->currentIndex(), -1);
  EXPECT_EQ(Status(), "...pause");
  EXPECT_EQ(IniRec.Baud, 28800);

  report.clear();
  CatchErrorReport(report);
  form.close();
  EXPECT_TRUE(report.contains("default.cfp")) << report.toStdString();
  EXPECT_FALSE(form.isVisible());
}

TEST_F(StartupTest, ClosingKeepsTheSettingsWhenTheFileNamedByIniHasGone) {
  const std::string other = Write("other.cfp", Config(57600, 1, 2, 3, PathFor("other.cfp"), ""));
  Write("default.cfp", Config(28800, 1, 1, 4, other, ""));
  TMainForm& form = Start();
  Click("PortSetupButton");
  ClickItem("BootmodeRadio", 1);
  std::filesystem::remove(other);

  form.close();
  const std::string defaults = Folder() + "default.cfp";
  EXPECT_EQ(ReadAll(defaults), Config(57600, 1, 2, 1, defaults, ""));
  EXPECT_FALSE(std::filesystem::exists(other));
}

}  // namespace
}  // namespace morvane::testing
