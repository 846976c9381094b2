// Qt's own texts (standard buttons, the file dialog) in the operator's language.
#pragma once

#include <QLocale>

class QTranslator;

namespace morvane {

// Loads Qt's translation of its own texts for `locale` (the one catalogue of that language,
// from Qt's translations folder) and installs it in the running application. Returns the
// installed translator, owned by the application, or nullptr when there is none for the
// language (English needs none). Call it once the application exists, before any window.
QTranslator* InstallQtTranslations(const QLocale& locale = QLocale());

}  // namespace morvane
