#pragma once

class QTranslator;

namespace morvane {

// Loads Qt's own German texts (file dialogs, message boxes, standard buttons) from the system's
// Qt translations into translator; false when the file is not there.
bool LoadQtGermanTexts(QTranslator& translator);

}  // namespace morvane
