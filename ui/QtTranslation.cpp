#include "ui/QtTranslation.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace morvane {

bool LoadQtGermanTexts(QTranslator& translator) {
  // German whatever the desktop's language: the window's own texts are German only, and a
  // dialog in another language would mix the two.
  return translator.load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

}  // namespace morvane
