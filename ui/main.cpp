#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <exception>

#include "platform/Files.h"
#include "platform/Version.h"
#include "sim/SimulatedChip.h"
#include "ui/ControlsReport.h"
#include "ui/MainForm.h"
#include "ui/QtTexts.h"
#include "ui/StopSignals.h"
#include "ui/WindowBeep.h"

namespace {

// Hooks for making the documentation's screenshot without a user: MORVANE_AUTORUN names
// buttons (object names or texts, separated by commas) clicked once each after start;
// MORVANE_SCREENSHOT names a PNG file into which the window is drawn half a second later (the
// terminal's timer has shown what arrived by then), and its status text into <file.png>.txt;
// the program then closes. MORVANE_CONTROLS names a file that gets what the controls show at
// that moment (ControlsReport); the program goes on running.
void RunStartHooks(morvane::TMainForm& form) {
  const QStringList buttons =
      qEnvironmentVariable("MORVANE_AUTORUN").split(QLatin1Char(','), Qt::SkipEmptyParts);
  const QString shot = qEnvironmentVariable("MORVANE_SCREENSHOT");
  const QString controls = qEnvironmentVariable("MORVANE_CONTROLS");
  if (buttons.isEmpty() && shot.isEmpty() && controls.isEmpty()) return;
  QTimer::singleShot(300, &form, [&form, buttons, shot, controls] {
    for (const QString& name : buttons) {
      for (QPushButton* b : form.findChildren<QPushButton*>())
        if (b->objectName() == name || b->text() == name) {
          b->click();
          break;
        }
    }
    if (shot.isEmpty() && controls.isEmpty()) return;
    QTimer::singleShot(500, &form, [&form, shot, controls] {
      // Whole or not at all, for a script that waits for the file.
      if (!controls.isEmpty()) try {
          morvane::ReplaceFileContents(controls.toStdString(), morvane::ControlsReport(form));
        } catch (const std::exception& e) {
          std::fprintf(stderr, "%s\n", e.what());
        }
      if (shot.isEmpty()) return;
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
  // Before the toolkit starts, so that it needs no display.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("morvane %s\n", morvane::ProgramVersion);
    return 0;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Morvane"));
  // The desktop finds the menu entry's icon through it (Wayland shows no other).
  QGuiApplication::setDesktopFileName(QStringLiteral("org.morvane.Morvane"));
  QIcon icon;
  for (const char* size : {"48", "128", "256"})
    icon.addFile(QStringLiteral(":/icons/morvane-%1.png").arg(QLatin1String(size)));
  QApplication::setWindowIcon(icon);
  morvane::InstallGermanQtTexts(app);
  morvane::SetProgramPathHint(argv[0]);
  morvane::sim::RegisterSimulatedChip();
  morvane::InstallWindowBeep();
  QStringList arguments = QApplication::arguments();
  arguments.removeFirst();
  morvane::TMainForm form(arguments);
  form.show();
  morvane::CloseOnStopSignals(form);
  RunStartHooks(form);
  return QApplication::exec();
}
