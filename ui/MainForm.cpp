#include "ui/MainForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <initializer_list>
#include <vector>

#include "bootloader/Bootloader.h"
#include "bootloader/WaitHook.h"
#include "image/FlashImage.h"
#include "operations/DisplayTexts.h"
#include "platform/AsciiText.h"
#include "platform/Beep.h"
#include "platform/Files.h"
#include "platform/HexText.h"
#include "platform/StopRequest.h"
#include "settings/ConfigFileCheck.h"
#include "settings/Settings.h"
#include "settings/StartupSettings.h"
#include "settings/Targets.h"
#include "ui/GroupControls.h"
#include "ui/OperationGuard.h"
#include "ui/StatusLabel.h"

namespace morvane {
namespace {

constexpr int BaudTable[] = {2400, 4800, 7200, 9600, 14400, 19200, 28800, 38400, 57600, 115200};

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}
std::string S(const QString& text) {
  return text.toStdString();
}

// The dialog opens in the folder of the first of these files that names one that exists.
void OpenInFolderOf(QFileDialog* dialog, std::initializer_list<std::string> files) {
  for (const std::string& file : files) {
    if (file.empty()) continue;
    const QFileInfo info(QString::fromStdString(file));
    if (!info.absoluteDir().exists()) continue;
    dialog->setDirectory(info.absolutePath());
    return;
  }
}

std::string ChosenFile(const QFileDialog* dialog) {
  const QStringList files = dialog->selectedFiles();
  return files.isEmpty() ? std::string() : S(QDir::toNativeSeparators(files.front()));
}

}  // namespace

void TStatusPanel::SetText(const std::string& text) {
  panel_->SetFullText(Q(text));
}
std::string TStatusPanel::Text() const {
  return S(panel_->FullText());
}
void TStatusPanel::Repaint() {
  bar_->repaint();
  TOperationGuard::LetWindowSystemThrough();
}

TMainForm::TMainForm(const QStringList& arguments, const std::string& programDir, QWidget* parent)
    : QWidget(parent), operations_(ComPort, *this), arguments_(arguments), programDir_(programDir) {
  // The component's stored values; the port stays closed until a handler opens it.
  ComPort.SetBaud(9600);
  ComPort.SetPort(1);
  ComPort.SetStopbits(2);
  ComPort.SetLocal(false);
  ComPort.SetParity(0);
  CreateControls();
  ConnectHandlers();
  // The long waits of a silent chip let the window system through as the repaints do.
  SetWaitHook(&TOperationGuard::LetWindowSystemThrough);
  Guarded([this] { FormCreate(); });
  LiBoTimer->start();
}

TMainForm::~TMainForm() = default;

void TMainForm::Guarded(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& error) {
    ReportError(QString::fromUtf8(error.what()));
  } catch (...) {
    ReportError(QStringLiteral("Unbekannter Fehler"));
  }
}

void TMainForm::ReportError(const QString& text) {
  if (stopping_) {
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    return;
  }
  QMessageBox::critical(this, QGuiApplication::applicationDisplayName(), text);
}

void TMainForm::StopAndClose() {
  stopping_ = true;
  RequestStop();
  CloseWhenNoDialog();
}

void TMainForm::CloseWhenNoDialog() {
  if (!isVisible()) return;  // closed already, its settings written
  // A modal dialog runs its own loop inside a handler: it is cancelled, and the window closes
  // once that handler has returned.
  if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this) {
    modal->close();
    QTimer::singleShot(50, this, [this] { CloseWhenNoDialog(); });
    return;
  }
  // During a run the close waits for its end, which the stop brings about at its next wait.
  close();
}

void TMainForm::SaveBeforeTheEnd() {
  stopping_ = true;
  RequestStop();
  if (savedBeforeTheEnd_) return;
  savedBeforeTheEnd_ = true;
  Guarded([this] { FormClose(); });
  // Should the process live on, the window goes as at any stop, without writing again.
  CloseWhenNoDialog();
}

void TMainForm::SetStatus(const std::string& text) {
  statusLabel_->SetFullText(Q(text));
}

void TMainForm::FormCreate() {
  FlashImage.fill(0xFF);
  ClearIniRec();
  // The program folder was given to the constructor.
  ChipTypCombo->clear();
  TargetCount = 0;
  files_ = LocateProgramFiles(programDir_);
  const std::string& catalogue = files_.Catalogue;
  if (FileExists(catalogue)) {
    std::vector<std::string> lines;
    LoadTargets(catalogue, lines);
    for (const std::string& line : lines) ChipTypCombo->addItem(Q(line));
    ChipTypCombo->setCurrentIndex(-1);  // adding the first line selected it
  }
  PortComboBox->clear();
  BaudrateBox->clear();
  LaberBaudCombo->clear();
  LaberBox->clear();
  focusCountdown_ = 0;
  ApplyDefaults();
  configFileName_ = ReadStartupSettings(files_, TStartupWrites::CreateDefault);
  if (arguments_.size() == 1) HandleArgument(S(arguments_.front()));
  ShowSettings();
  for (QComboBox* combo : {BaudrateBox, LaberBaudCombo}) {
    const QString text = combo->currentText();
    for (int rate : BaudTable) combo->addItem(QString::number(rate) + QStringLiteral(" Baud"));
    // Adding the first rate selected it; the text set before stays.
    combo->setCurrentIndex(-1);
    combo->setEditText(text);
  }
  ComPort.SetParity(2);
  ShowChipInfo();
}

void TMainForm::HandleArgument(const std::string& argument) {
  if (!FileExists(argument)) {
    MessageBeep(BeepKind::IconWarning);
    return;
  }
  const std::string extension = AsciiLower(FileExtension(argument));
  // A firmware image or any other file under that name would read as all zeros.
  if (extension == ".cfp" && !IsConfigurationFile(argument)) {
    MessageBeep(BeepKind::IconWarning);
    return;
  }
  if (extension == ".cfp") {
    configFileName_ = argument;
    ReadConfigFile(argument);
    IniRec.Ini = argument;
    setWindowTitle(Q(IniRec.Ini + " --> " + IniRec.Hex));
    return;
  }
  setWindowTitle(Q(argument));
  if (extension == ".hex" || extension == ".s19" || extension == ".bin")
    IniRec.Hex = argument;
  else
    MessageBeep(BeepKind::IconWarning);
}

void TMainForm::ShowSettings() {
  ComPort.SetBaud(IniRec.Baud);
  BaudrateBox->setEditText(QString::number(IniRec.Baud) + QStringLiteral(" Baud"));
  LaberBaudCombo->setEditText(QString::number(IniRec.Laber) + QStringLiteral(" Baud"));
  ComPort.SetPort(IniRec.Com);
  PortComboBox->setEditText(QStringLiteral("COM ") + QString::number(IniRec.Com));
  ChipresetRadio->SetItemIndex(IniRec.Reset);
  BootmodeRadio->SetItemIndex(IniRec.Boot);
  const QString chip = Q(IniRec.ChipNam);
  ChipTypCombo->setCurrentIndex(
      ChipTypCombo->findText(chip, Qt::MatchExactly | Qt::MatchCaseSensitive));
  ChipTypCombo->setEditText(chip);
  KonfigDateiEdit->setText(Q(IniRec.Ini));
  // A changed text runs HWChanged here, with the controls above already showing the settings.
  HexDateiEdit->setText(Q(IniRec.Hex));
  NachProgRadio->SetItemIndex(IniRec.ApStart);
  EraRadio->SetItemIndex(IniRec.Unlock);
  AusleseBisEdit->setText(Q("bis " + HexFixed(IniRec.FLeng - 1, 8)));
}

void TMainForm::HWChanged() {
  const int chip = ChipTypCombo->currentIndex();
  IniRec.Com = DigitsToInt(S(PortComboBox->currentText()));
  IniRec.Baud = DigitsToInt(S(BaudrateBox->currentText()));
  IniRec.Reset = ChipresetRadio->ItemIndex();
  IniRec.Boot = BootmodeRadio->ItemIndex();
  if (chip >= 0) {
    ApplyTarget(chip);
    AusleseBisEdit->setText(Q("bis " + HexFixed(IniRec.FLeng - 1, 8)));
  }
  IniRec.Ini = S(KonfigDateiEdit->text());
  IniRec.Hex = S(HexDateiEdit->text());
  ComPort.Close();
  ComPort.SetPort(IniRec.Com);
  ComPort.SetBaud(IniRec.Baud);
  ComPort.SetParity(2);
  const std::string line = PortLine(ComPort);
  ComPort.Open();
  SetStatus(line + (ComPort.Opened() ? " offen" : " kein Zugriff"));
  ShowChipInfo();
}

void TMainForm::ShowChipInfo() {
  ChipAnzeige->setText(Q(ChipInfoLine()));
  RepaintNow(ChipAnzeige);
}

void TMainForm::RepaintNow(QWidget* control) {
  control->repaint();
  TOperationGuard::LetWindowSystemThrough();
}

void TMainForm::ShowOnly(QWidget* panel) {
  for (QWidget* each : {static_cast<QWidget*>(MainPanel), static_cast<QWidget*>(ChipSetupPanel),
                        static_cast<QWidget*>(PortSetupPanel), static_cast<QWidget*>(TerminalBox)})
    if (each != panel) each->hide();
  panel->show();
}

// The three panels of the bootloader link: the port goes back to BAUD with even parity, which
// also ends the terminal.
void TMainForm::ShowProgrammingPanel(QWidget* button, QWidget* panel) {
  button->repaint();
  ComPort.SetBaud(IniRec.Baud);
  ComPort.SetParity(2);
  LaberBaudBox->hide();
  ShowOnly(panel);
}

void TMainForm::PortSetupButtonClick() {
  ShowProgrammingPanel(PortSetupButton, PortSetupPanel);
}

void TMainForm::ChipSetupButtonClick() {
  ShowProgrammingPanel(ChipSetupButton, ChipSetupPanel);
}

void TMainForm::ProgButtonClick() {
  ShowProgrammingPanel(ProgButton, MainPanel);
}

void TMainForm::NachProgRadioClick() {
  IniRec.ApStart = NachProgRadio->ItemIndex();
}
void TMainForm::EraRadioClick() {
  IniRec.Unlock = EraRadio->ItemIndex();
}

void TMainForm::Reset_ein_ButtonClick() {
  SetResetLine(ComPort, true);
}
void TMainForm::Reset_aus_ButtonClick() {
  SetResetLine(ComPort, false);
}
void TMainForm::Bootlader_ButtonClick() {
  SetBootLine(ComPort, true);
}
void TMainForm::Normal_ButtonClick() {
  SetBootLine(ComPort, false);
}

void TMainForm::KonfigLadeButtonClick() {
  OpenInFolderOf(KonfigOpenDialog, {S(KonfigDateiEdit->text()), configFileName_});
  if (KonfigOpenDialog->exec() != QDialog::Accepted) return;
  KonfigDateiEdit->setText(Q(ChosenFile(KonfigOpenDialog)));
  const std::string name = S(KonfigDateiEdit->text());
  // Any other file would read as all zeros, and at exit be overwritten with them.
  if (!IsConfigurationFile(name) || !ReadConfigFile(name)) {
    SetStatus(name + " fehlerhaft!");
    return;
  }
  IniRec.Ini = name;
  ShowSettings();
  ComPort.SetParity(2);
  ShowChipInfo();
  SetStatus(S(KonfigDateiEdit->text()) + " geladen");
}

void TMainForm::HexLadeButtonClick() {
  OpenInFolderOf(HexOpenDialog,
                 {S(HexDateiEdit->text()), S(KonfigDateiEdit->text()), configFileName_});
  if (HexOpenDialog->exec() != QDialog::Accepted) return;
  IniRec.Hex = ChosenFile(HexOpenDialog);
  HexDateiEdit->setText(Q(IniRec.Hex));
  const std::string name = S(HexDateiEdit->text());
  if (!FileExists(IniRec.Hex)) {
    SetStatus(name + " gibt es nicht!");
    return;
  }
  std::string message;
  if (!LoadImageFile(IniRec.Hex, message)) {
    SetStatus(message);
    return;
  }
  SetStatus(name + " geladen");
}

void TMainForm::AusleseBisEditClick() {
  QPalette normal = AusleseBisEdit->palette();
  normal.setColor(QPalette::Base, QApplication::palette().color(QPalette::Base));
  AusleseBisEdit->setPalette(normal);
}

void TMainForm::FormClose() {
  StartApplication(ComPort, true);
  if (IniRec.Ini.empty()) IniRec.Ini = configFileName_;
  IniRec.Ini = SettingsFileFor(files_, IniRec.Ini);
  // Never over a file that holds something else, a firmware image for one. default.cfp, where
  // the settings go instead, is the program's own and written whatever it holds.
  if (!IsConfigurationFile(IniRec.Ini)) IniRec.Ini = files_.DefaultConfig;
  WriteConfigFile(IniRec.Ini);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  LiBoTimer->stop();
  // The stop request stays: whatever still comes finds every wait ended.
  if (!savedBeforeTheEnd_) Guarded([this] { FormClose(); });
  // The window closes also after a failed write.
  closed_ = true;
  // The last window gone ends the event loop (Qt's quitOnLastWindowClosed); what is still queued
  // finds the window closed and runs nothing.
  event->accept();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (Ending()) return QWidget::eventFilter(watched, event);
  if (watched == AusleseBisEdit && event->type() == QEvent::MouseButtonPress) {
    Guarded([this] { AusleseBisEditClick(); });
  } else if (watched == LaberBox && event->type() == QEvent::KeyPress) {
    // Keys that produce characters; a character the byte-wide link cannot carry is not sent.
    const QString text = static_cast<QKeyEvent*>(event)->text();
    for (QChar c : text)
      if (c.unicode() <= 0xFF)
        Guarded([this, c] { LaberBoxKeyPress(static_cast<char>(c.unicode())); });
  }
  return QWidget::eventFilter(watched, event);  // the key goes on to the list
}

// The operation view.

void TMainForm::RepaintButton(TOperationButton button) {
  QWidget* control = nullptr;
  switch (button) {
    case TOperationButton::TestChip:
      control = TestChipButton;
      break;
    case TOperationButton::EraseAll:
      control = EraseAllButton;
      break;
    case TOperationButton::Leertest:
      control = LeertestButton;
      break;
    case TOperationButton::ProgStart:
      control = ProgStartButton;
      break;
    case TOperationButton::Verify:
      control = VerifyButton;
      break;
    case TOperationButton::Auslese:
      control = AusleseButton;
      break;
    case TOperationButton::Auto:
      control = AutoButton;
      break;
  }
  RepaintNow(control);
}

void TMainForm::RepaintWindow() {
  RepaintNow(this);
}
void TMainForm::ClearAnswers() {
  LiBox->clear();
}
void TMainForm::AddAnswer(const std::string& line) {
  LiBox->addItem(Q(line));
}
void TMainForm::RepaintAnswers() {
  RepaintNow(LiBox);
}
void TMainForm::SetChipText(const std::string& text) {
  ChipTypCombo->setEditText(Q(text));
}
void TMainForm::SelectChip(int index) {
  ChipTypCombo->setCurrentIndex(index);
}
std::string TMainForm::ChipItemText(int index) const {
  return S(ChipTypCombo->itemText(index));
}
void TMainForm::RepaintChipList() {
  RepaintNow(ChipTypCombo);
}
int TMainForm::EraseMode() const {
  return EraRadio->ItemIndex();
}
std::string TMainForm::ReadOutEndText() const {
  return S(AusleseBisEdit->text());
}

void TMainForm::SetReadOutEndRed(bool red) {
  if (!red) {
    AusleseBisEditClick();
    return;
  }
  QPalette marked = AusleseBisEdit->palette();
  marked.setColor(QPalette::Base, Qt::red);
  AusleseBisEdit->setPalette(marked);
}

bool TMainForm::AskReadOutFile(std::string& fileName) {
  const TOperationGuard::TDialog asking;
  // In the folder of the last read-out, else beside the firmware.
  OpenInFolderOf(BinSaveDialog, {lastReadOutFile_, S(HexDateiEdit->text()),
                                 S(KonfigDateiEdit->text()), configFileName_});
  if (BinSaveDialog->exec() != QDialog::Accepted) return false;
  fileName = ChosenFile(BinSaveDialog);
  lastReadOutFile_ = fileName;
  return true;
}

}  // namespace morvane
