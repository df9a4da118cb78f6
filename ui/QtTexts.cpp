#include "ui/QtTexts.h"

#include <QCoreApplication>
#include <QTranslator>

namespace morvane {

bool InstallGermanQtTexts(QCoreApplication& app) {
  auto* translator = new QTranslator(&app);
  if (!translator->load(QStringLiteral(":/i18n/qtbase_de.qm"))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

}  // namespace morvane
