#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTimer>

#include "platform/Files.h"
#include "sim/SimulatedChip.h"
#include "ui/MainForm.h"
#include "ui/QtTexts.h"
#include "ui/WindowBeep.h"

namespace {

// Hooks for making the documentation's screenshot without a user: MORVANE_AUTORUN names
// buttons (object names or texts, separated by commas) clicked once each after start;
// MORVANE_SCREENSHOT names a PNG file into which the window is drawn half a second later (the
// terminal's timer has shown what arrived by then), and its status text into <file.png>.txt;
// the program then closes.
void RunStartHooks(morvane::TMainForm& form) {
  const QStringList buttons =
      qEnvironmentVariable("MORVANE_AUTORUN").split(QLatin1Char(','), Qt::SkipEmptyParts);
  const QString shot = qEnvironmentVariable("MORVANE_SCREENSHOT");
  if (buttons.isEmpty() && shot.isEmpty()) return;
  QTimer::singleShot(300, &form, [&form, buttons, shot] {
    for (const QString& name : buttons) {
      for (QPushButton* b : form.findChildren<QPushButton*>())
        if (b->objectName() == name || b->text() == name) {
          b->click();
          break;
        }
    }
    if (shot.isEmpty()) return;
    QTimer::singleShot(500, &form, [&form, shot] {
      form.grab().save(shot, "PNG");
      // The status text beside it, so that a script can check what the run reported.
      QFile status(shot + QStringLiteral(".txt"));
      if (status.open(QIODevice::WriteOnly))
        status.write(QByteArray::fromStdString(form.StatusBar().Text() + "\n"));
      form.close();
    });
  });
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Morvane"));
  morvane::InstallGermanQtTexts(app);
  morvane::SetProgramPathHint(argv[0]);
  morvane::sim::RegisterSimulatedChip();
  morvane::InstallWindowBeep();
  QStringList arguments = QApplication::arguments();
  arguments.removeFirst();
  morvane::TMainForm form(arguments);
  form.show();
  RunStartHooks(form);
  return QApplication::exec();
}
