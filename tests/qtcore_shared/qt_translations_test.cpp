// Qt's own buttons in the operator's language, from the translations Debian ships.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTranslator>

#include "qtcore_shared/qt_translations.h"
#include "support/qt_app.h"

namespace morvane {
namespace {

struct TranslationCase {
    QLocale locale;
    QString cancel;
    QString save;
};

QString ShownText(QDialogButtonBox& box, QDialogButtonBox::StandardButton which) {
    return box.button(which)->text().remove(QLatin1Char('&'));
}

// As the program's main loads them: for the default locale.
TEST(QtTranslations, StandardButtonsSpeakTheLocalesLanguage) {
    testing::EnsureApplication();
    const QLocale previous;
    const TranslationCase cases[] = {
        {QLocale(QLocale::French, QLocale::France), "Annuler", "Enregistrer"},
        {QLocale(QLocale::French, QLocale::Canada), "Annuler", "Enregistrer"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "Cancel", "Save"},
    };
    for (const TranslationCase& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        QLocale::setDefault(c.locale);
        QTranslator* translator = InstallQtTranslations();

        QDialogButtonBox box(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
        EXPECT_EQ(ShownText(box, QDialogButtonBox::Cancel), c.cancel);
        EXPECT_EQ(ShownText(box, QDialogButtonBox::Save), c.save);

        if (translator) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
    QLocale::setDefault(previous);
}

}  // namespace
}  // namespace morvane
