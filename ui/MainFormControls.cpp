// Building the window's controls and wiring their user signals to the handlers.

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QStatusBar>
#include <QStyleFactory>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/StopRequest.h"
#include "platform/Version.h"
#include "ui/DialogFilters.h"
#include "ui/GroupControls.h"
#include "ui/MainForm.h"
#include "ui/OperationGuard.h"
#include "ui/StatusLabel.h"
#include "ui/SystemDialogs.h"

namespace morvane {
namespace {

QFont UiFont(int pixels) {
  QFont font;
  font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans")});
  font.setPixelSize(pixels);
  return font;
}

QFont TerminalFont() {
  QFont font;
  font.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono")});
  font.setPixelSize(11);
  font.setFixedPitch(true);
  font.setStyleHint(QFont::Monospace);
  return font;
}

template <class W>
W* Place(W* widget, const char* name, int x, int y, int w, int h) {
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(x, y, w, h);
  return widget;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& text, int x, int y, int w,
                    int h) {
  return Place(new QPushButton(text, parent), name, x, y, w, h);
}

TGroupBox* Group(QWidget* parent, const char* name, const QString& caption, int x, int y, int w,
                 int h) {
  return Place(new TGroupBox(caption, parent), name, x, y, w, h);
}

QComboBox* EditableCombo(QWidget* parent, const char* name, int x, int y, int w, int h) {
  auto* combo = Place(new QComboBox(parent), name, x, y, w, h);
  combo->setEditable(true);
  // The list only offers; what the user types stays as typed.
  combo->setInsertPolicy(QComboBox::NoInsert);
  combo->setCompleter(nullptr);
  // Qt's combo box takes a typed text that equals a line as that line chosen, on Enter and when
  // the field loses the focus. Here only a choice from the list selects a line.
  QObject::disconnect(combo->lineEdit(), &QLineEdit::editingFinished, combo, nullptr);
  QObject::disconnect(combo->lineEdit(), &QLineEdit::returnPressed, combo, nullptr);
  return combo;
}

QLineEdit* Edit(QWidget* parent, const char* name, int x, int y, int w, int h) {
  return Place(new QLineEdit(parent), name, x, y, w, h);
}

QLabel* AutoSizeLabel(QWidget* parent, const char* name, const QString& text, int x, int y) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->move(x, y);
  label->adjustSize();
  return label;
}

TRadioGroup* Radio(QWidget* parent, const char* name, const QString& caption,
                   const QStringList& items, int x, int y, int w, int h) {
  return Place(new TRadioGroup(caption, items, parent), name, x, y, w, h);
}

// Each dialog is made once and shown again at every use. Its lists of names offered while typing
// are top-level windows of their own, which a hiding dialog leaves on screen: over the window, and
// taking the next click there just to close. They go with the dialog.
class TFileDialog final : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;
  void setVisible(bool visible) override {
    if (!visible)
      for (QCompleter* completer : findChildren<QCompleter*>())
        if (QAbstractItemView* list = completer->popup(); list->isVisible()) list->hide();
    QFileDialog::setVisible(visible);
  }
};

QFileDialog* FileDialog(QWidget* parent, const char* name, std::string_view filter,
                        const char* extension, QFileDialog::AcceptMode mode) {
  auto* dialog = new TFileDialog(parent);
  dialog->setObjectName(QString::fromLatin1(name));
  dialog->setNameFilters(QtNameFilters(filter));
  dialog->setDefaultSuffix(QString::fromLatin1(extension));
  dialog->setAcceptMode(mode);
  // Neither open dialog insists that the file exists.
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setSizeGripEnabled(true);
  dialog->setOption(QFileDialog::DontUseNativeDialog, !UseSystemFileDialogs());
  return dialog;
}

}  // namespace

void TMainForm::CreateControls() {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QStringLiteral("Morvane:   Programmer via Bootlader Rev ") +
                 QLatin1String(ProgramVersion));
  setFont(UiFont(11));
  QPalette background = palette();
  background.setColor(QPalette::Window, background.color(QPalette::Button));
  setPalette(background);
  setAutoFillBackground(true);
  setMinimumSize(ClientWidth, ClientHeight);
  resize(ClientWidth, ClientHeight);

  const QStringList lineItems = {QStringLiteral("aus"), QStringLiteral("DTR hi"),
                                 QStringLiteral("DTR lo"), QStringLiteral("RTS hi"),
                                 QStringLiteral("RTS lo")};

  // The four panels, one place, one shown at a time.
  MainPanel = Group(this, "MainPanel", QStringLiteral("Programmierung"), 1, 1, 416, 300);
  ChipSetupPanel = Group(this, "ChipSetupPanel", QStringLiteral("ChipSetupPanel"), 1, 1, 416, 300);
  PortSetupPanel = Group(this, "PortSetupPanel", QStringLiteral("Hardware Setup"), 1, 1, 416, 300);
  TerminalBox = Group(this, "TerminalBox", QStringLiteral("Terminal"), 1, 1, 416, 300);
  ChipSetupPanel->hide();
  PortSetupPanel->hide();
  TerminalBox->hide();

  PortSetupButton = Button(this, "PortSetupButton", QStringLiteral("Port Setup"), 422, 7, 121, 33);
  ChipSetupButton = Button(this, "ChipSetupButton", QStringLiteral("Chip Setup"), 422, 47, 121, 33);
  ProgButton = Button(this, "ProgButton", QStringLiteral("Programmierung"), 422, 86, 121, 33);
  LaberBaudBox =
      Group(this, "LaberBaudBox", QStringLiteral("Baud für Terminal"), 422, 125, 121, 49);
  LaberBaudBox->setToolTip(
      QStringLiteral("Baudrate für das Terminal. Kann anders als die für's Programmieren sein"));
  LaberBaudBox->hide();
  LaberBaudCombo = EditableCombo(LaberBaudBox->Client(), "LaberBaudCombo", 3, 4, 115, 21);
  TerminalButton =
      Button(this, "TerminalButton", QStringLiteral("Terminal-Fenster"), 422, 184, 121, 33);
  Label2 = AutoSizeLabel(this, "Label2", QStringLiteral("Qt ") + QString::fromLatin1(qVersion()),
                         464, 288);

  ChipAnzeige = Edit(this, "ChipAnzeige", 2, 309, 543, 24);
  ChipAnzeige->setReadOnly(true);
  ChipAnzeige->setFont(UiFont(13));
  ChipAnzeige->setFixedHeight(24);
  QPalette moneyGreen = ChipAnzeige->palette();
  moneyGreen.setColor(QPalette::Base, QColor(0xC0, 0xDC, 0xC0));
  ChipAnzeige->setPalette(moneyGreen);

  StaBar = new QStatusBar(this);
  StaBar->setObjectName(QStringLiteral("StaBar"));
  StaBar->setGeometry(0, ClientHeight - 20, ClientWidth, 20);
  statusLabel_ = new TStatusLabel(QStringLiteral("...pause"));
  statusLabel_->setObjectName(QStringLiteral("StatusPanel"));
  statusLabel_->setMinimumWidth(50);
  // The only panel is also the last: it reaches to the right end, so long messages stay readable.
  StaBar->addWidget(statusLabel_, 1);
  statusPanel_.Attach(StaBar, statusLabel_);

  // Programming panel.
  QWidget* main = MainPanel->Client();
  GroupBox3 = Group(main, "GroupBox3", QStringLiteral("Konfigurationsdatei"), 8, 2, 369, 41);
  KonfigDateiEdit = Edit(GroupBox3->Client(), "KonfigDateiEdit", 0, 0, 313, 21);
  KonfigLadeButton =
      Button(GroupBox3->Client(), "KonfigLadeButton", QStringLiteral("..."), 320, 0, 33, 20);
  Label1 = AutoSizeLabel(main, "Label1", QStringLiteral("Hexfile"), 9, 56);
  HexDateiEdit = Edit(main, "HexDateiEdit", 9, 72, 313, 21);
  HexLadeButton = Button(main, "HexLadeButton", QStringLiteral("..."), 328, 73, 33, 20);
  LeertestButton = Button(main, "LeertestButton", QStringLiteral("Leertest"), 9, 113, 97, 25);
  EraseAllButton = Button(main, "EraseAllButton", QStringLiteral("alles Löschen"), 9, 144, 97, 25);
  ProgStartButton =
      Button(main, "ProgStartButton", QStringLiteral("Programmieren"), 9, 175, 97, 25);
  VerifyButton = Button(main, "VerifyButton", QStringLiteral("Verifizieren"), 9, 206, 97, 25);
  AusleseButton = Button(main, "AusleseButton", QStringLiteral("Chip auslesen"), 9, 237, 97, 25);
  AusleseBisEdit = Edit(main, "AusleseBisEdit", 112, 239, 153, 21);
  AutoButton = Button(main, "AutoButton", QStringLiteral("AUTO"), 312, 134, 89, 73);
  // Styles that draw native buttons ignore the button colour; Fusion honours it everywhere.
  QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
  if (fusion != nullptr) {
    fusion->setParent(AutoButton);
    AutoButton->setStyle(fusion);
  }
  QPalette red = AutoButton->palette();
  red.setColor(QPalette::Button, Qt::red);
  AutoButton->setPalette(red);

  // Chip set-up panel.
  QWidget* chip = ChipSetupPanel->Client();
  ChipTypCombo = EditableCombo(chip, "ChipTypCombo", 8, 2, 401, 21);
  ChipTypCombo->setMaxVisibleItems(20);
  ChipTypCombo->setToolTip(QStringLiteral("alle in \"targets.cfi\" enthaltenen Einträge"));
  TestChipButton =
      Button(chip, "TestChipButton", QStringLiteral("Teste Verbindung + Chip"), 8, 32, 161, 25);
  LiBox = Place(new QListWidget(chip), "LiBox", 9, 76, 160, 194);
  LiBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
  LiBox->setToolTip(QStringLiteral("Antwort des Bootladers auf CMD und ID Anfragen"));
  NachProgRadio =
      Radio(chip, "NachProgRadio", QStringLiteral("Verhalten nach Programmierung"),
            {QStringLiteral("im Bootlader bleiben"), QStringLiteral("Applikation starten")}, 175,
            32, 218, 61);
  NachProgRadio->setToolTip(
      QStringLiteral("ob nach Programmierung und Verify der Usercode gestartet werden soll"));
  EraRadio = Radio(
      chip, "EraRadio", QStringLiteral("Lösch-Modus"),
      {QStringLiteral("nur löschen (Bulk)"), QStringLiteral("normal: entsperren+löschen (Bulk)"),
       QStringLiteral("nur löschen (pageweise)"), QStringLiteral("entsperren+löschen (pageweise)")},
      175, 112, 218, 105);

  // Hardware set-up panel.
  QWidget* port = PortSetupPanel->Client();
  PortBox = Group(port, "PortBox", QStringLiteral("Port"), 8, 8, 113, 163);
  PortComboBox = EditableCombo(PortBox->Client(), "PortComboBox", 8, 16, 97, 21);
  PortComboBox->setToolTip(QStringLiteral("serielle Schnittstelle auswählen"));
  ComAktuButton =
      Button(PortBox->Client(), "ComAktuButton", QStringLiteral("aktualisieren"), 8, 49, 97, 25);
  ComAktuButton->setToolTip(QStringLiteral("Portliste aktualisieren"));
  CbCOMScan = Place(new QCheckBox(QStringLiteral("COM's scannen"), PortBox->Client()), "CbCOMScan",
                    8, 80, 93, 17);
  // The platform's narrow gap between box and text; and like the toolkit's check box it sizes
  // itself to its text, which at these font metrics is a few pixels wider than 93.
  CbCOMScan->setStyleSheet(QStringLiteral("QCheckBox { spacing: 3px; }"));
  CbCOMScan->resize(std::max(93, CbCOMScan->sizeHint().width()), 17);
  CbCOMScan->setToolTip(
      QStringLiteral("ob beim Aktualisieren die Ports auf Vorhandensein gescannt werden sollen"));
  BaudrateBox = EditableCombo(PortBox->Client(), "BaudrateBox", 8, 112, 97, 21);
  BaudrateBox->setToolTip(QStringLiteral("Baudrate für das Programmieren"));
  ChipresetRadio =
      Radio(port, "ChipresetRadio", QStringLiteral("Chip Reset"), lineItems, 128, 8, 113, 113);
  ChipresetRadio->setToolTip(
      QStringLiteral("ob und welche Signale für den Chip-Reset benutzt werden sollen"));
  BootmodeRadio =
      Radio(port, "BootmodeRadio", QStringLiteral("Boot Mode"), lineItems, 256, 8, 113, 113);
  BootmodeRadio->setToolTip(
      QStringLiteral("ob und welche Signale für das Booten in den Botlader benutzt werden sollen"));
  GroupBox1 = Group(port, "GroupBox1", QStringLiteral("Test Reset"), 128, 136, 113, 81);
  Reset_ein_Button =
      Button(GroupBox1->Client(), "Reset_ein_Button", QStringLiteral("Reset ein"), 8, 0, 97, 25);
  Reset_aus_Button =
      Button(GroupBox1->Client(), "Reset_aus_Button", QStringLiteral("Reset aus"), 8, 32, 97, 25);
  GroupBox2 = Group(port, "GroupBox2", QStringLiteral("Test Bootmode"), 256, 136, 113, 81);
  Bootlader_Button = Button(GroupBox2->Client(), "Bootlader_Button",
                            QStringLiteral("zum Bootlader"), 8, 0, 97, 25);
  Normal_Button =
      Button(GroupBox2->Client(), "Normal_Button", QStringLiteral("Normal-Start"), 8, 32, 97, 25);

  // Terminal: the list fills the box.
  LaberBox = new QListWidget(TerminalBox->Client());
  LaberBox->setObjectName(QStringLiteral("LaberBox"));
  LaberBox->setFont(TerminalFont());
  auto* fill = new QVBoxLayout(TerminalBox->Client());
  fill->setContentsMargins(0, 0, 0, 0);
  fill->addWidget(LaberBox);

  KonfigOpenDialog = FileDialog(this, "KonfigOpenDialog",
                                "Morvane Konfiguration (*.cfp)|*.cfp|alle Dateien (*.*)|*.*", "cfp",
                                QFileDialog::AcceptOpen);
  HexOpenDialog = FileDialog(this, "HexOpenDialog",
                             "Intel Hexfile (*.hex)|*.hex|Motorola Hexfile (*.s19)|*.s19|"
                             "Binärfile (*.bin)|*.bin|alle Dateien (*.*)|*.*",
                             "hex", QFileDialog::AcceptOpen);
  // Asks before it overwrites a file (Qt's default for a save dialog).
  BinSaveDialog =
      FileDialog(this, "BinSaveDialog", "Binärdatei (*.bin)|*.bin|alle Dateien (*.*)|*.*", "bin",
                 QFileDialog::AcceptSave);

  LiBoTimer = new QTimer(this);
  LiBoTimer->setObjectName(QStringLiteral("LiBoTimer"));
  LiBoTimer->setInterval(5);

  AusleseBisEdit->installEventFilter(this);
  LaberBox->installEventFilter(this);
}

void TMainForm::ConnectHandlers() {
  const auto on = [this](void (TMainForm::*handler)()) {
    return [this, handler] {
      if (!Ending()) Guarded([this, handler] { (this->*handler)(); });
    };
  };
  const auto click = [&](QPushButton* button, void (TMainForm::*handler)()) {
    connect(button, &QPushButton::clicked, this, on(handler));
  };
  click(PortSetupButton, &TMainForm::PortSetupButtonClick);
  click(ChipSetupButton, &TMainForm::ChipSetupButtonClick);
  click(ProgButton, &TMainForm::ProgButtonClick);
  click(TerminalButton, &TMainForm::TerminalButtonClick);
  click(Reset_ein_Button, &TMainForm::Reset_ein_ButtonClick);
  click(Reset_aus_Button, &TMainForm::Reset_aus_ButtonClick);
  click(Bootlader_Button, &TMainForm::Bootlader_ButtonClick);
  click(Normal_Button, &TMainForm::Normal_ButtonClick);
  click(KonfigLadeButton, &TMainForm::KonfigLadeButtonClick);
  click(HexLadeButton, &TMainForm::HexLadeButtonClick);
  click(ComAktuButton, &TMainForm::ComAktuButtonClick);

  const auto operation = [this](QPushButton* button, void (TOperations::*flow)()) {
    connect(button, &QPushButton::clicked, this, [this, flow] {
      if (Ending()) return;
      Guarded([this, flow] {
        const TOperationGuard running(*this);
        (operations_.*flow)();
        // A run that a stop ended failed at a wait; its text would blame the chip.
        if (StopRequested() && !operations_.Succeeded()) SetStatus("abgebrochen");
      });
    });
  };
  operation(TestChipButton, &TOperations::TestChipButtonClick);
  operation(EraseAllButton, &TOperations::EraseAllButtonClick);
  operation(LeertestButton, &TOperations::LeertestButtonClick);
  operation(ProgStartButton, &TOperations::ProgStartButtonClick);
  operation(VerifyButton, &TOperations::VerifyButtonClick);
  operation(AusleseButton, &TOperations::AusleseButtonClick);
  operation(AutoButton, &TOperations::AutoButtonClick);

  // Settings controls: user edits and list choices only.
  for (QComboBox* combo : {PortComboBox, BaudrateBox}) {
    connect(combo->lineEdit(), &QLineEdit::textEdited, this, on(&TMainForm::HWChanged));
    connect(combo, &QComboBox::activated, this, on(&TMainForm::HWChanged));
  }
  connect(ChipTypCombo->lineEdit(), &QLineEdit::textEdited, this, [this] {
    if (Ending()) return;
    Guarded([this] {
      // A typed text is no catalogue line: the list's selection goes, as the platform's combo
      // box drops it when its edit is typed into.
      const int index = ChipTypCombo->currentIndex();
      if (index >= 0 && ChipTypCombo->itemText(index) != ChipTypCombo->currentText()) {
        const QString text = ChipTypCombo->currentText();
        const int cursor = ChipTypCombo->lineEdit()->cursorPosition();
        ChipTypCombo->setCurrentIndex(-1);
        ChipTypCombo->setEditText(text);
        ChipTypCombo->lineEdit()->setCursorPosition(cursor);
      }
      HWChanged();
    });
  });
  connect(ChipTypCombo, &QComboBox::activated, this, on(&TMainForm::HWChanged));
  connect(ChipresetRadio->Buttons(), &QButtonGroup::idClicked, this, on(&TMainForm::HWChanged));
  connect(BootmodeRadio->Buttons(), &QButtonGroup::idClicked, this, on(&TMainForm::HWChanged));
  // The one exception: every text change of the image-file field, by the user or the program.
  connect(HexDateiEdit, &QLineEdit::textChanged, this, on(&TMainForm::HWChanged));
  connect(NachProgRadio->Buttons(), &QButtonGroup::idClicked, this,
          on(&TMainForm::NachProgRadioClick));
  connect(EraRadio->Buttons(), &QButtonGroup::idClicked, this, on(&TMainForm::EraRadioClick));

  connect(LaberBaudCombo->lineEdit(), &QLineEdit::textEdited, this,
          on(&TMainForm::LaberBaudComboChange));
  connect(LaberBaudCombo, &QComboBox::activated, this, on(&TMainForm::LaberBaudComboChange));
  connect(LiBoTimer, &QTimer::timeout, this, on(&TMainForm::OnLiBoTimer));
}

void TMainForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Anchors: the panels follow all four edges; the button column, the terminal's baud box among
  // the buttons and the version label below them keep to the top right corner; the chip line
  // follows the left, right and bottom edges. The chip set-up panel keeps its place.
  const int dw = width() - ClientWidth;
  const int dh = height() - ClientHeight;
  for (QWidget* panel : {static_cast<QWidget*>(MainPanel), static_cast<QWidget*>(PortSetupPanel),
                         static_cast<QWidget*>(TerminalBox)})
    panel->setGeometry(1, 1, 416 + dw, 300 + dh);
  PortSetupButton->move(422 + dw, 7);
  ChipSetupButton->move(422 + dw, 47);
  ProgButton->move(422 + dw, 86);
  TerminalButton->move(422 + dw, 184);
  LaberBaudBox->move(422 + dw, 125);
  Label2->move(464 + dw, 288);
  ChipAnzeige->setGeometry(2, 309 + dh, 543 + dw, 24);
  StaBar->setGeometry(0, height() - 20, width(), 20);
}

}  // namespace morvane
