// Qt's French catalogue and a left-to-right layout for the windows.
#include "widgets_shared/french_qt.h"

#include <QGuiApplication>
#include <QLocale>

#include "qtcore_shared/qt_translations.h"

namespace morvane {

QTranslator* SpeakFrench() {
    QTranslator* translator = InstallQtTranslations(QLocale(QLocale::French, QLocale::France));
    // Set explicitly, the direction no longer follows the catalogues installed later either.
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    return translator;
}

}  // namespace morvane
