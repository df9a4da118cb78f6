// The port list of the hardware set-up panel.

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include "ui/MainForm.h"

namespace morvane {

void TMainForm::ComAktuButtonClick() {
  ComAktuButton->repaint();
  const QString before = PortComboBox->currentText();
  PortComboBox->clear();
  PortComboBox->clearEditText();
  int last = -1;
  for (int i = 1; i <= 99; ++i) {
    const QString name = QStringLiteral("COM ") + QString::number(i);
    if (!CbCOMScan->isChecked()) {
      PortComboBox->addItem(name);
      continue;
    }
    // Changing the number releases a port that was open, so the scan finds it like any other.
    ComPort.SetPort(i);
    if (ComPort.Open()) {
      last = i;
      PortComboBox->addItem(name);
      ComPort.Close();
    }
  }
  // Adding the first name selected it; the field's text follows the rule below instead.
  PortComboBox->setCurrentIndex(-1);
  if (!before.isEmpty())
    PortComboBox->setEditText(before);
  else if (last > 0)
    PortComboBox->setEditText(QStringLiteral("COM ") + QString::number(last));
  else
    PortComboBox->clearEditText();
  HWChanged();
}

}  // namespace morvane
