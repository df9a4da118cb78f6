// The window as it is laid out: every control's name, parent, place, text and hint, the fonts and
// colours, and the components without a place on the screen.

#include <QCheckBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QPushButton>

#include "MainFormFixture.h"

namespace morvane::testing {
namespace {

using WindowLayoutTest = MainFormTest;

// The nearest named ancestor; the client areas of group boxes carry no name.
QString ParentName(const QWidget* widget) {
  for (const QWidget* w = widget->parentWidget(); w != nullptr; w = w->parentWidget())
    if (!w->objectName().isEmpty()) return w->objectName();
  return {};
}

QString ShownText(const QWidget* widget) {
  if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  if (auto* group = qobject_cast<const QGroupBox*>(widget)) return group->title();
  if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  return {};
}

TEST_F(WindowLayoutTest, EveryControlHasItsNameParentPlaceTextAndHint) {
  Start();
  // Width 0: the control sizes itself to its text, or fills its box; only its corner is checked.
  // No text: the text is not fixed.
  const struct {
    const char* name;
    const char* parent;
    QRect place;
    const char* text;
    const char* hint;
  } controls[] = {
      {"MainPanel", "MainForm", {1, 1, 416, 300}, "Programmierung", ""},
      {"ChipSetupPanel", "MainForm", {1, 1, 416, 300}, "ChipSetupPanel", ""},
      {"PortSetupPanel", "MainForm", {1, 1, 416, 300}, "Hardware Setup", ""},
      {"TerminalBox", "MainForm", {1, 1, 416, 300}, "Terminal", ""},
      {"PortSetupButton", "MainForm", {422, 7, 121, 33}, "Port Setup", ""},
      {"ChipSetupButton", "MainForm", {422, 47, 121, 33}, "Chip Setup", ""},
      {"ProgButton", "MainForm", {422, 86, 121, 33}, "Programmierung", ""},
      {"LaberBaudBox",
       "MainForm",
       {422, 125, 121, 49},
       "Baud für Terminal",
       "Baudrate für das Terminal. Kann anders als die für's Programmieren sein"},
      {"LaberBaudCombo", "LaberBaudBox", {3, 4, 115, 21}, "", ""},
      {"TerminalButton", "MainForm", {422, 184, 121, 33}, "Terminal-Fenster", ""},
      {"Label2", "MainForm", {464, 288, 0, 0}, nullptr, ""},
      {"ChipAnzeige", "MainForm", {2, 309, 543, 24}, "", ""},
      {"StaBar", "MainForm", {0, 336, 550, 20}, "", ""},
      {"GroupBox3", "MainPanel", {8, 2, 369, 41}, "Konfigurationsdatei", ""},
      {"KonfigDateiEdit", "GroupBox3", {0, 0, 313, 21}, "", ""},
      {"KonfigLadeButton", "GroupBox3", {320, 0, 33, 20}, "...", ""},
      {"Label1", "MainPanel", {9, 56, 0, 0}, "Hexfile", ""},
      {"HexDateiEdit", "MainPanel", {9, 72, 313, 21}, "", ""},
      {"HexLadeButton", "MainPanel", {328, 73, 33, 20}, "...", ""},
      {"LeertestButton", "MainPanel", {9, 113, 97, 25}, "Leertest", ""},
      {"EraseAllButton", "MainPanel", {9, 144, 97, 25}, "alles Löschen", ""},
      {"ProgStartButton", "MainPanel", {9, 175, 97, 25}, "Programmieren", ""},
      {"VerifyButton", "MainPanel", {9, 206, 97, 25}, "Verifizieren", ""},
      {"AusleseButton", "MainPanel", {9, 237, 97, 25}, "Chip auslesen", ""},
      {"AusleseBisEdit", "MainPanel", {112, 239, 153, 21}, "", ""},
      {"AutoButton", "MainPanel", {312, 134, 89, 73}, "AUTO", ""},
      {"ChipTypCombo",
       "ChipSetupPanel",
       {8, 2, 401, 21},
       "",
       "alle in \"targets.cfi\" enthaltenen Einträge"},
      {"TestChipButton", "ChipSetupPanel", {8, 32, 161, 25}, "Teste Verbindung + Chip", ""},
      {"LiBox",
       "ChipSetupPanel",
       {9, 76, 160, 194},
       "",
       "Antwort des Bootladers auf CMD und ID Anfragen"},
      {"NachProgRadio",
       "ChipSetupPanel",
       {175, 32, 218, 61},
       "Verhalten nach Programmierung",
       "ob nach Programmierung und Verify der Usercode gestartet werden soll"},
      {"EraRadio", "ChipSetupPanel", {175, 112, 218, 105}, "Lösch-Modus", ""},
      {"PortBox", "PortSetupPanel", {8, 8, 113, 163}, "Port", ""},
      {"PortComboBox", "PortBox", {8, 16, 97, 21}, "", "serielle Schnittstelle auswählen"},
      {"ComAktuButton", "PortBox", {8, 49, 97, 25}, "aktualisieren", "Portliste aktualisieren"},
      {"CbCOMScan",
       "PortBox",
       {8, 80, 0, 0},
       "COM's scannen",
       "ob beim Aktualisieren die Ports auf Vorhandensein gescannt werden sollen"},
      {"BaudrateBox", "PortBox", {8, 112, 97, 21}, "", "Baudrate für das Programmieren"},
      {"ChipresetRadio",
       "PortSetupPanel",
       {128, 8, 113, 113},
       "Chip Reset",
       "ob und welche Signale für den Chip-Reset benutzt werden sollen"},
      {"BootmodeRadio",
       "PortSetupPanel",
       {256, 8, 113, 113},
       "Boot Mode",
       "ob und welche Signale für das Booten in den Botlader benutzt werden sollen"},
      {"GroupBox1", "PortSetupPanel", {128, 136, 113, 81}, "Test Reset", ""},
      {"Reset_ein_Button", "GroupBox1", {8, 0, 97, 25}, "Reset ein", ""},
      {"Reset_aus_Button", "GroupBox1", {8, 32, 97, 25}, "Reset aus", ""},
      {"GroupBox2", "PortSetupPanel", {256, 136, 113, 81}, "Test Bootmode", ""},
      {"Bootlader_Button", "GroupBox2", {8, 0, 97, 25}, "zum Bootlader", ""},
      {"Normal_Button", "GroupBox2", {8, 32, 97, 25}, "Normal-Start", ""},
      {"LaberBox", "TerminalBox", {0, 0, 0, 0}, "", ""},
  };
  for (const auto& c : controls) {
    SCOPED_TRACE(c.name);
    const QWidget* w = Find<QWidget>(c.name);
    if (w == nullptr) continue;
    EXPECT_EQ(ParentName(w), c.parent);
    if (c.place.width() == 0) {
      EXPECT_EQ(w->pos(), c.place.topLeft());
    } else {
      EXPECT_EQ(w->geometry(), c.place);
    }
    if (c.text != nullptr) {
      EXPECT_EQ(ShownText(w), QString::fromUtf8(c.text));
    }
    EXPECT_EQ(w->toolTip(), QString::fromUtf8(c.hint));
  }
  // The check box keeps its laid-out height and is wide enough for its text.
  const auto* scan = Find<QCheckBox>("CbCOMScan");
  EXPECT_EQ(scan->height(), 17);
  EXPECT_GE(scan->width(), std::max(93, scan->sizeHint().width()));

  const QStringList lines = {"aus", "DTR hi", "DTR lo", "RTS hi", "RTS lo"};
  // Hidden boxes lay out their contents when they are shown.
  const struct {
    const char* panelButton;
    const char* group;
    QStringList items;
  } radios[] = {
      {"PortSetupButton", "ChipresetRadio", lines},
      {"PortSetupButton", "BootmodeRadio", lines},
      {"ChipSetupButton", "NachProgRadio", {"im Bootlader bleiben", "Applikation starten"}},
      {"ChipSetupButton",
       "EraRadio",
       {QString::fromUtf8("nur löschen (Bulk)"),
        QString::fromUtf8("normal: entsperren+löschen (Bulk)"),
        QString::fromUtf8("nur löschen (pageweise)"),
        QString::fromUtf8("entsperren+löschen (pageweise)")}},
  };
  for (const auto& r : radios) {
    SCOPED_TRACE(r.group);
    Click(r.panelButton);
    QStringList items;
    int bottom = -1;
    for (QAbstractButton* b : Find<TRadioGroup>(r.group)->Buttons()->buttons()) {
      items << b->text();
      EXPECT_GT(b->y(), bottom) << "one item per line";
      bottom = b->geometry().bottom();
      EXPECT_LE(bottom, b->parentWidget()->height());
    }
    EXPECT_EQ(items, r.items);
  }
  Click("TerminalButton");
  const QWidget* terminal = Find<QWidget>("LaberBox");
  EXPECT_EQ(terminal->geometry(), terminal->parentWidget()->rect());
  EXPECT_GT(terminal->height(), 250);
}

TEST_F(WindowLayoutTest, FontsAndColours) {
  TMainForm& form = Start();
  const QFont font = form.font();
  EXPECT_EQ(font.families().value(0), "Tahoma");
  EXPECT_EQ(font.pixelSize(), 11);
  EXPECT_EQ(Find<QWidget>("TestChipButton")->font().pixelSize(), 11);
  EXPECT_EQ(form.palette().color(QPalette::Window),
            QApplication::palette().color(QPalette::Button));

  auto* chipLine = Find<QLineEdit>("ChipAnzeige");
  EXPECT_TRUE(chipLine->isReadOnly());
  EXPECT_EQ(chipLine->font().pixelSize(), 13);
  EXPECT_EQ(chipLine->minimumHeight(), chipLine->maximumHeight());
  EXPECT_EQ(chipLine->palette().color(QPalette::Base), QColor(0xC0, 0xDC, 0xC0));

  const QFont terminal = Find<QWidget>("LaberBox")->font();
  EXPECT_EQ(terminal.families().value(0), "Courier New");
  EXPECT_EQ(terminal.pixelSize(), 11);
  // Where one of the two families is installed; Qt's offscreen platform on Windows knows no fonts.
  const QStringList installed = QFontDatabase::families();
  if (installed.contains("Courier New") || installed.contains("Liberation Mono")) {
    EXPECT_TRUE(QFontInfo(terminal).fixedPitch());
  }

  EXPECT_EQ(Find<QWidget>("AutoButton")->palette().color(QPalette::Button), QColor(Qt::red));
  EXPECT_EQ(Find<QComboBox>("ChipTypCombo")->maxVisibleItems(), 20);
  EXPECT_EQ(Find<QListWidget>("LiBox")->selectionMode(), QAbstractItemView::ExtendedSelection);
}

TEST_F(WindowLayoutTest, DialogsTimerAndPort) {
  TMainForm& form = Start();
  const struct {
    const char* name;
    QStringList filters;
    const char* suffix;
    QFileDialog::AcceptMode mode;
  } dialogs[] = {
      {"KonfigOpenDialog",
       {"Morvane Konfiguration (*.cfp)", "alle Dateien (*.*)"},
       "cfp",
       QFileDialog::AcceptOpen},
      {"HexOpenDialog",
       {"Intel Hexfile (*.hex)", "Motorola Hexfile (*.s19)", QString::fromUtf8("Binärfile (*.bin)"),
        "alle Dateien (*.*)"},
       "hex",
       QFileDialog::AcceptOpen},
      {"BinSaveDialog",
       {QString::fromUtf8("Binärdatei (*.bin)"), "alle Dateien (*.*)"},
       "bin",
       QFileDialog::AcceptSave},
  };
  for (const auto& d : dialogs) {
    SCOPED_TRACE(d.name);
    auto* dialog = Find<QFileDialog>(d.name);
    EXPECT_EQ(dialog->nameFilters(), d.filters);
    EXPECT_EQ(dialog->defaultSuffix(), d.suffix);
    EXPECT_EQ(dialog->acceptMode(), d.mode);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::AnyFile);  // no insisting on an existing file
  }
  auto* save = Find<QFileDialog>("BinSaveDialog");
  EXPECT_FALSE(save->testOption(QFileDialog::DontConfirmOverwrite));
  EXPECT_TRUE(save->isSizeGripEnabled());

  auto* timer = Find<QTimer>("LiBoTimer");
  EXPECT_EQ(timer->interval(), 5);
  EXPECT_TRUE(timer->isActive());

  EXPECT_EQ(form.SerialPort().Stopbits(), 2);
  EXPECT_FALSE(form.SerialPort().Local());
}

}  // namespace
}  // namespace morvane::testing
