#pragma once

#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "operations/Operations.h"
#include "platform/Files.h"
#include "serial/ComPort.h"
#include "settings/ProgramFiles.h"

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStatusBar;
class QTimer;

namespace morvane {

class TGroupBox;
class TRadioGroup;
class TStatusLabel;

// The status panel: the first panel of StaBar, as the operations see it.
class TStatusPanel final : public TStatusBar {
 public:
  void Attach(QStatusBar* bar, TStatusLabel* panel) {
    bar_ = bar;
    panel_ = panel;
  }
  void SetText(const std::string& text) override;
  std::string Text() const override;
  void Repaint() override;

 private:
  QStatusBar* bar_ = nullptr;
  TStatusLabel* panel_ = nullptr;
};

// The one main window. Each control's objectName is its name in the window's description. The
// handlers are public, as the form's published methods are; the toolkit calls them through the
// controls' user signals only, so changes the program makes to controls run no handler (the one
// exception: every text change of HexDateiEdit runs HWChanged).
class TMainForm final : public QWidget, public TOperationView {
 public:
  static constexpr int ClientWidth = 550;
  static constexpr int ClientHeight = 356;

  // arguments: the command line without the program name. programDir: the program's folder,
  // ending with the path separator; the settings folder and the catalogue are found from it.
  explicit TMainForm(const QStringList& arguments, const std::string& programDir = ProgramDir(),
                     QWidget* parent = nullptr);
  ~TMainForm() override;

  void FormCreate();
  void FormClose();
  void HWChanged();
  void PortSetupButtonClick();
  void ChipSetupButtonClick();
  void ProgButtonClick();
  void NachProgRadioClick();
  void EraRadioClick();
  void Reset_ein_ButtonClick();
  void Reset_aus_ButtonClick();
  void Bootlader_ButtonClick();
  void Normal_ButtonClick();
  void KonfigLadeButtonClick();
  void HexLadeButtonClick();
  void ComAktuButtonClick();
  void TerminalButtonClick();
  void LaberBaudComboChange();
  void LaberBoxKeyPress(char key);
  void OnLiBoTimer();
  void AusleseBisEditClick();

  // A stop from outside the window (a stop signal, the end of the session): a running operation
  // fails at its next wait and shows "abgebrochen", an open dialog is cancelled, and the window
  // closes as the user would close it, its settings saved; an error on the way goes to standard
  // error, as nobody is there to answer a dialog. The user's own close still waits for the run.
  void StopAndClose();
  // The settings saved at once, also in the middle of a run, when the system ends the process as
  // soon as this returns (Windows at the end of the session); the later close saves nothing.
  void SaveBeforeTheEnd();

  TComPort& SerialPort() { return ComPort; }
  const std::string& ProgramFolder() const { return programDir_; }
  const std::string& ConfigFileName() const { return configFileName_; }
  int32_t FocusCountdown() const { return focusCountdown_; }

  // TOperationView
  TStatusBar& StatusBar() override { return statusPanel_; }
  void RepaintButton(TOperationButton button) override;
  void RepaintWindow() override;
  void ClearAnswers() override;
  void AddAnswer(const std::string& line) override;
  void RepaintAnswers() override;
  void SetChipText(const std::string& text) override;
  void SelectChip(int index) override;
  std::string ChipItemText(int index) const override;
  void RepaintChipList() override;
  void ShowChipInfo() override;
  int EraseMode() const override;
  std::string ReadOutEndText() const override;
  void SetReadOutEndRed(bool red) override;
  bool AskReadOutFile(std::string& fileName) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void ConnectHandlers();
  // Runs a handler body; an error that leaves it is shown as the toolkit's error report.
  void Guarded(const std::function<void()>& body);
  void ReportError(const QString& text);
  void CloseWhenNoDialog();
  // After a stop and after the close no handler runs any more, whoever asks (a click queued
  // before, a start hook): the process is ending, and a run or a dialog would keep it alive
  // without a window.
  bool Ending() const { return stopping_ || closed_; }
  void HandleArgument(const std::string& argument);
  // Shows the settings in the controls and applies BAUD and COM to the port: at start and after
  // a configuration file was loaded.
  void ShowSettings();
  void SetStatus(const std::string& text);
  // Redraws control at once; during an operation the window system's messages then get through.
  void RepaintNow(QWidget* control);
  void ShowOnly(QWidget* panel);
  void ShowProgrammingPanel(QWidget* button, QWidget* panel);

  TComPort ComPort;
  TStatusPanel statusPanel_;
  TOperations operations_;
  QStringList arguments_;
  std::string programDir_;
  TProgramFiles files_;  // settings folder and catalogue, found when the window is created
  std::string configFileName_;
  int32_t focusCountdown_ = 0;
  std::string lastReadOutFile_;  // chosen in BinSaveDialog
  bool stopping_ = false;        // StopAndClose was called
  bool savedBeforeTheEnd_ = false;
  bool closed_ = false;

  // The controls, in the order of the window's description.
  QLabel* Label2 = nullptr;
  QStatusBar* StaBar = nullptr;
  TStatusLabel* statusLabel_ = nullptr;  // the status panel
  TGroupBox* PortSetupPanel = nullptr;
  TGroupBox* PortBox = nullptr;
  QComboBox* PortComboBox = nullptr;
  QComboBox* BaudrateBox = nullptr;
  TRadioGroup* ChipresetRadio = nullptr;
  TRadioGroup* BootmodeRadio = nullptr;
  TGroupBox* GroupBox1 = nullptr;
  QPushButton* Reset_ein_Button = nullptr;
  QPushButton* Reset_aus_Button = nullptr;
  TGroupBox* GroupBox2 = nullptr;
  QPushButton* Bootlader_Button = nullptr;
  QPushButton* Normal_Button = nullptr;
  QPushButton* PortSetupButton = nullptr;
  QPushButton* ChipSetupButton = nullptr;
  TGroupBox* ChipSetupPanel = nullptr;
  QComboBox* ChipTypCombo = nullptr;
  TGroupBox* MainPanel = nullptr;
  QPushButton* ProgButton = nullptr;
  QPushButton* TestChipButton = nullptr;
  QListWidget* LiBox = nullptr;
  QPushButton* EraseAllButton = nullptr;
  TGroupBox* GroupBox3 = nullptr;
  QLineEdit* KonfigDateiEdit = nullptr;
  QPushButton* KonfigLadeButton = nullptr;
  QFileDialog* KonfigOpenDialog = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* HexDateiEdit = nullptr;
  QPushButton* HexLadeButton = nullptr;
  QFileDialog* HexOpenDialog = nullptr;
  QPushButton* ComAktuButton = nullptr;
  QPushButton* AusleseButton = nullptr;
  QFileDialog* BinSaveDialog = nullptr;
  QPushButton* ProgStartButton = nullptr;
  QPushButton* VerifyButton = nullptr;
  QPushButton* LeertestButton = nullptr;
  QLineEdit* ChipAnzeige = nullptr;
  QPushButton* AutoButton = nullptr;
  TRadioGroup* NachProgRadio = nullptr;
  TGroupBox* TerminalBox = nullptr;
  QPushButton* TerminalButton = nullptr;
  QListWidget* LaberBox = nullptr;
  QTimer* LiBoTimer = nullptr;
  TGroupBox* LaberBaudBox = nullptr;
  QComboBox* LaberBaudCombo = nullptr;
  QCheckBox* CbCOMScan = nullptr;
  TRadioGroup* EraRadio = nullptr;
  QLineEdit* AusleseBisEdit = nullptr;
};

}  // namespace morvane
