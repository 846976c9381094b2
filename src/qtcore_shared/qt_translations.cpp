// Qt's translation catalogue for the locale, loaded from Qt's own translations folder.
#include "qtcore_shared/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace morvane {

QTranslator* InstallQtTranslations(const QLocale& locale) {
    auto* translator = new QTranslator(QCoreApplication::instance());
    // Tries the locale's names from the most precise (qtbase_fr_FR) to the language alone
    // (qtbase_fr) and maps the first found: one file, read once.
    const bool loaded = translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                                         QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (!loaded || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

}  // namespace morvane
