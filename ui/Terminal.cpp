// The terminal panel: the chip's application at LABER, no parity.

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>

#include "bootloader/Bootloader.h"
#include "operations/DisplayTexts.h"
#include "settings/Settings.h"
#include "ui/GroupControls.h"
#include "ui/MainForm.h"

namespace morvane {

void TMainForm::TerminalButtonClick() {
  TerminalButton->repaint();
  ComPort.SetBaud(IniRec.Laber);
  ComPort.SetParity(0);
  ShowOnly(TerminalBox);
  LaberBaudBox->show();
  LaberBox->clear();
  LaberBox->setFocus();
  StartApplication(ComPort, true);
}

void TMainForm::LaberBaudComboChange() {
  focusCountdown_ = 100;
  const int32_t baud = DigitsToInt(LaberBaudCombo->currentText().toStdString());
  ComPort.SetBaud(baud);
  IniRec.Laber = baud;
  LaberBox->clear();
  StartApplication(ComPort, true);
}

void TMainForm::LaberBoxKeyPress(char key) {
  ComPort.WriteByte(static_cast<uint8_t>(key));
  if (key == '\r') ComPort.WriteByte('\n');
}

void TMainForm::OnLiBoTimer() {
  if (TerminalBox->isHidden()) return;
  while (LaberBox->count() > 200) delete LaberBox->takeItem(0);
  if (focusCountdown_ > 0) {
    --focusCountdown_;
    if (focusCountdown_ == 0) LaberBox->setFocus();
  }
  if (LaberBox->count() == 0) {
    LaberBox->addItem(QStringLiteral("Terminal ") + QString::number(ComPort.Baud()) +
                      QStringLiteral(" baud"));
    LaberBox->addItem(QString());
  }
  const int32_t n = ComPort.InCount();
  if (n == 0) return;
  QString current = LaberBox->item(LaberBox->count() - 1)->text();
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t c = ComPort.ReadByte();
    switch (TerminalActionOf(c)) {
      case TTerminalAction::EndLine:
        LaberBox->item(LaberBox->count() - 1)->setText(current);
        LaberBox->addItem(QString());
        current.clear();
        break;
      case TTerminalAction::Tab:
        current.append(QString(8 - current.size() % 8, QLatin1Char(' ')));
        break;
      case TTerminalAction::Backspace:
        if (!current.isEmpty()) current.chop(1);
        break;
      case TTerminalAction::Character:
        current.append(QChar(c));  // one byte, one character (Latin-1)
        break;
      case TTerminalAction::Drop:
        break;
    }
  }
  QListWidgetItem* last = LaberBox->item(LaberBox->count() - 1);
  last->setText(current);
  LaberBox->setCurrentItem(last);
  LaberBox->scrollToItem(last);
}

}  // namespace morvane
