// The settings controls, HWChanged, the two file buttons, panel switching and the line tests.

#include "MainFormFixture.h"
#include "image/FlashImage.h"

namespace morvane::testing {
namespace {

using SettingsControlsTest = MainFormTest;

TEST_F(SettingsControlsTest, AnEmptiedPortFieldGivesComZeroWithoutAccess) {
  TMainForm& form = Start();
  Click("PortSetupButton");
  QLineEdit* field = Find<QComboBox>("PortComboBox")->lineEdit();

  TypeOver(field, "");
  EXPECT_EQ(Status(), "COM 0 (28800 Bd) kein Zugriff");
  EXPECT_EQ(IniRec.Com, 0);
  EXPECT_FALSE(form.SerialPort().Opened());

  QTest::keyClicks(field, "COM 1");
  EXPECT_EQ(Status(), "COM 1 (28800 Bd) offen");
  EXPECT_TRUE(form.SerialPort().Opened());
  EXPECT_EQ(form.SerialPort().Parity(), 2);
}

TEST_F(SettingsControlsTest, AChosenCatalogueLineSetsTheLayoutAndReopensThePort) {
  TMainForm& form = Start();
  Click("ChipSetupButton");
  auto* chips = Find<QComboBox>("ChipTypCombo");
  const int line = chips->findText("STM32F10x Medium-density (xB)", Qt::MatchStartsWith);
  ASSERT_GE(line, 0);

  Choose("ChipTypCombo", line);
  EXPECT_EQ(chips->currentIndex(), line);
  EXPECT_EQ(IniRec.ChipNam, "STM32F10x Medium-density (xB)");
  EXPECT_EQ(IniRec.FLeng, 0x20000u);
  EXPECT_EQ(Text("AusleseBisEdit"), "bis 0001FFFF");
  EXPECT_EQ(Text("ChipAnzeige"), "STM32F10x Medium-density (xB),  128 Pages");
  EXPECT_EQ(Status(), "COM 1 (28800 Bd) offen");
  EXPECT_TRUE(form.SerialPort().Opened());

  // A typed name is no catalogue line, not even one that spells a line out and is confirmed with
  // Enter or left: the layout stays as it was.
  QTest::keyClicks(chips->lineEdit(), "x");
  EXPECT_EQ(chips->currentIndex(), -1);
  EXPECT_EQ(IniRec.FLeng, 0x20000u);
  const int other = chips->findText("STM32F2xx", Qt::MatchStartsWith);
  ASSERT_GE(other, 0);
  chips->setFocus();
  TypeOver(chips->lineEdit(), chips->itemText(other));
  QTest::keyClick(chips, Qt::Key_Return);
  Find<QWidget>("TestChipButton")->setFocus();
  EXPECT_EQ(chips->currentIndex(), -1);
  Click("PortSetupButton");
  ClickItem("ChipresetRadio", 1);  // HWChanged finds no selected line
  EXPECT_EQ(IniRec.FLeng, 0x20000u);
  Click("ChipSetupButton");
  ClickItem("EraRadio", 3);
  EXPECT_EQ(IniRec.Unlock, 3);
  ClickItem("NachProgRadio", 1);
  EXPECT_EQ(IniRec.ApStart, 1);
}

TEST_F(SettingsControlsTest, TheChipLineEndsInSectorsPagesOrNothing) {
  std::string config = Config(28800, 1, 1, 4, "", "");
  config.replace(config.find("PAGETYP P"), 9, "PAGETYP x");
  Write("default.cfp", config);
  Start();
  EXPECT_EQ(Text("ChipAnzeige"), "STM32F???,  1");
  Click("ChipSetupButton");
  Choose("ChipTypCombo",
         Find<QComboBox>("ChipTypCombo")->findText("STM32F2xx", Qt::MatchStartsWith));
  EXPECT_EQ(Text("ChipAnzeige"), "STM32F2xx,  12 Sectors");
}

TEST_F(SettingsControlsTest, ALoadedConfigurationShowsInTheControlsWithoutRunningTheirHandlers) {
  const std::string first = Write("first.cfp", Config(115200, 1, 2, 3, "", "", 19200));
  const std::string second = Write("second.cfp", Config(57600, 1, 1, 4, "", ""));
  TMainForm& form = Start();
  ASSERT_FALSE(form.SerialPort().Opened());

  AnswerFileDialog(first);
  Click("KonfigLadeButton");
  EXPECT_EQ(Status(), first + " geladen");
  EXPECT_EQ(Text("KonfigDateiEdit").toStdString(), first);
  EXPECT_EQ(IniRec.Ini, first);
  EXPECT_EQ(Text("BaudrateBox"), "115200 Baud");
  EXPECT_EQ(Text("LaberBaudCombo"), "19200 Baud");
  EXPECT_EQ(Text("PortComboBox"), "COM 1");
  EXPECT_EQ(ItemIndex("ChipresetRadio"), 2);
  EXPECT_EQ(ItemIndex("BootmodeRadio"), 3);
  // Had any handler of a settings control run, the port would be open now.
  EXPECT_FALSE(form.SerialPort().Opened());
  EXPECT_EQ(form.SerialPort().Baud(), 115200);
  EXPECT_EQ(form.ConfigFileName(), Folder() + "default.cfp");

  // An open port is reopened with the loaded rate.
  Click("PortSetupButton");
  ClickItem("ChipresetRadio", 1);
  ASSERT_TRUE(form.SerialPort().Opened());
  AnswerFileDialog(second);
  Click("KonfigLadeButton");
  EXPECT_TRUE(form.SerialPort().Opened());
  EXPECT_EQ(form.SerialPort().Baud(), 57600);
  EXPECT_EQ(form.SerialPort().Parity(), 2);

  const std::string missing = PathFor("missing.cfp");
  AnswerFileDialog(missing);
  Click("KonfigLadeButton");
  EXPECT_EQ(Status(), missing + " fehlerhaft!");
  EXPECT_EQ(IniRec.Baud, 57600);
  EXPECT_EQ(IniRec.Ini, second);
}

TEST_F(SettingsControlsTest, TheImageButtonTakesANameAndLoadsAnExistingFile) {
  Start();
  const std::string missing = PathFor("fehlt.hex");
  AnswerFileDialog(missing);
  Click("HexLadeButton");
  EXPECT_EQ(IniRec.Hex, missing);
  EXPECT_EQ(Text("HexDateiEdit").toStdString(), missing);
  EXPECT_EQ(Status(), missing + " gibt es nicht!");

  const std::string image = Write("fw.hex", IntelHex({0x12, 0x34, 0x56, 0x78}, 0x10));
  AnswerFileDialog(image);
  Click("HexLadeButton");
  EXPECT_EQ(Status(), image + " geladen");
  EXPECT_EQ(FlashImage[0x10], 0x12);
  EXPECT_EQ(FlashImage[0x13], 0x78);
}

TEST_F(SettingsControlsTest, PanelButtonsShowOnePanelAndSetThePortParameters) {
  TMainForm& form = Start();
  Click("PortSetupButton");
  ClickItem("ChipresetRadio", 1);  // opens the port at BAUD
  const struct {
    const char* button;
    const char* panel;
    int32_t baud;
    int32_t parity;
  } steps[] = {
      {"TerminalButton", "TerminalBox", 9600, 0}, {"ChipSetupButton", "ChipSetupPanel", 28800, 2},
      {"TerminalButton", "TerminalBox", 9600, 0}, {"ProgButton", "MainPanel", 28800, 2},
      {"TerminalButton", "TerminalBox", 9600, 0}, {"PortSetupButton", "PortSetupPanel", 28800, 2}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.button);
    Click(step.button);
    for (const char* panel : {"MainPanel", "ChipSetupPanel", "PortSetupPanel", "TerminalBox"})
      EXPECT_EQ(Find<QWidget>(panel)->isVisible(), std::string(panel) == step.panel) << panel;
    EXPECT_EQ(Find<QWidget>("LaberBaudBox")->isVisible(), std::string(step.panel) == "TerminalBox");
    EXPECT_TRUE(form.SerialPort().Opened());
    EXPECT_EQ(form.SerialPort().Baud(), step.baud);
    EXPECT_EQ(form.SerialPort().Parity(), step.parity);
  }
}

TEST_F(SettingsControlsTest, ControlsFollowTheirEdgesWhenTheWindowGrows) {
  TMainForm& form = Start();
  EXPECT_EQ(form.size(), QSize(550, 356));
  EXPECT_EQ(form.minimumSize(), QSize(550, 356));
  form.resize(650, 456);
  Click("TerminalButton");  // shows the terminal's baud box among the panel buttons
  const struct {
    const char* name;
    QRect place;  // width 0: only the corner (the control sizes itself to its text)
  } controls[] = {
      {"MainPanel", {1, 1, 516, 400}},         {"PortSetupPanel", {1, 1, 516, 400}},
      {"TerminalBox", {1, 1, 516, 400}},       {"ChipSetupPanel", {1, 1, 416, 300}},
      {"PortSetupButton", {522, 7, 121, 33}},  {"ChipSetupButton", {522, 47, 121, 33}},
      {"ProgButton", {522, 86, 121, 33}},      {"LaberBaudBox", {522, 125, 121, 49}},
      {"TerminalButton", {522, 184, 121, 33}}, {"Label2", {564, 288, 0, 0}},
      {"ChipAnzeige", {2, 409, 643, 24}},      {"StaBar", {0, 436, 650, 20}},
      {"AutoButton", {312, 134, 89, 73}},
  };
  for (const auto& c : controls) {
    SCOPED_TRACE(c.name);
    const QWidget* w = Find<QWidget>(c.name);
    if (c.place.width() == 0) {
      EXPECT_EQ(w->pos(), c.place.topLeft());
    } else {
      EXPECT_EQ(w->geometry(), c.place);
    }
  }
  // The baud box stays clear of the terminal's text, in the column of the buttons.
  const QWidget* box = Find<QWidget>("LaberBaudBox");
  EXPECT_TRUE(box->isVisible());
  EXPECT_FALSE(box->geometry().intersects(Find<QWidget>("TerminalBox")->geometry()));
  EXPECT_EQ(box->x(), Find<QWidget>("TerminalButton")->x());
}

TEST_F(SettingsControlsTest, LineTestButtonsDriveResetAndBootLinesAsWired) {
  Start();
  Click("PortSetupButton");
  ClickItem("ChipresetRadio", 1);  // opens the port
  const auto settle = [this] {
    clock_.Advance(50'000);
    chip_->NextEventUs();
  };
  Click("Bootlader_Button");
  Click("Reset_ein_Button");
  settle();
  EXPECT_FALSE(chip_->InBootloader());
  EXPECT_FALSE(chip_->InApplication());
  Click("Reset_aus_Button");
  settle();
  EXPECT_TRUE(chip_->InBootloader());

  Click("Normal_Button");
  Click("Reset_ein_Button");
  Click("Reset_aus_Button");
  settle();
  EXPECT_TRUE(chip_->InApplication());
}

// Each file dialog opens where the user works: in the folder of the current image or
// configuration file; the read-out's, once answered, stays where the user put the last one.
TEST_F(SettingsControlsTest, TheFileDialogsOpenInTheFolderOfTheCurrentFile) {
  namespace fs = std::filesystem;
  for (const char* folder : {"Firmware", "Konfiguration", "Sicherungen"})
    fs::create_directory(dir_ / folder);
  const std::string config = PathFor("Konfiguration/board.cfp");
  const std::string image = PathFor("Firmware/fw.hex");
  Write("Konfiguration/board.cfp", Config(28800, 1, 1, 4, config, image));
  Write("default.cfp", Config(28800, 1, 1, 4, config, ""));
  Start();
  // Opens the named dialog and tells in which folder it opened; the user cancels it.
  const auto folderOf = [this](const char* button, const std::string& typed = {}) {
    QString folder;
    WhenModal([&folder, typed](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      folder = dialog->directory().absolutePath();
      if (typed.empty()) {
        static_cast<QDialog*>(dialog)->reject();
        return;
      }
      TypeFileName(dialog, typed);
      static_cast<QDialog*>(dialog)->accept();
    });
    Click(button);
    return fs::path(folder.toStdString()).lexically_normal();
  };
  const auto same = [](const std::string& folder) { return PathOf(folder).lexically_normal(); };
  EXPECT_EQ(folderOf("HexLadeButton"), same(PathFor("Firmware")));
  EXPECT_EQ(folderOf("KonfigLadeButton"), same(PathFor("Konfiguration")));
  // The read-out at first beside the firmware; the end field's text makes it stop before any
  // file is made.
  TypeOver(Find<QLineEdit>("AusleseBisEdit"), "bis");
  EXPECT_EQ(folderOf("AusleseButton", PathFor("Sicherungen/alt.bin")), same(PathFor("Firmware")));
  EXPECT_EQ(folderOf("AusleseButton"), same(PathFor("Sicherungen")));

  // An image named without a folder that exists: the configuration's folder.
  TypeOver(Find<QLineEdit>("HexDateiEdit"), QString::fromStdString(PathFor("fehlt/fw.hex")));
  EXPECT_EQ(folderOf("HexLadeButton"), same(PathFor("Konfiguration")));
}

}  // namespace
}  // namespace morvane::testing
