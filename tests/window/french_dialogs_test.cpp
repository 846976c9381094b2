// Qt's own dialogs in French and the window left to right, whatever the locale.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QTranslator>

#include "support/qt_app.h"
#include "support/stand_in_messages.h"
#include "widgets_shared/french_qt.h"
#include "window/Unit1.h"

namespace morvane {
namespace {

// A null box or a missing button gives an empty string, so the caller's comparison fails instead
// of crashing. The mnemonic mark is dropped: "&Fermer" compares as "Fermer".
QString ButtonText(QDialogButtonBox* box, QDialogButtonBox::StandardButton which) {
    QPushButton* button = box ? box->button(which) : nullptr;
    return button ? button->text().remove(QLatin1Char('&')) : QString();
}

// Under en_US the save dialog read "Save / Cancel"; under fa_IR Qt's Persian catalogue turned
// the whole window right to left.
TEST(FrenchDialogs, QtsOwnTextsAreFrenchAndTheLayoutLeftToRightInAnyLocale) {
    testing::EnsureApplication();
    // A default-constructed QLocale copies the current default, kept here to be put back after the
    // loop.
    const QLocale previous;
    for (const QLocale& locale :
         {QLocale(QLocale::English, QLocale::UnitedStates),
          QLocale(QLocale::Persian, QLocale::Iran), QLocale(QLocale::Arabic, QLocale::Egypt)}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        // Called after the default locale is set, so each pass checks the French texts against
        // that locale.
        QTranslator* translator = SpeakFrench();
        EXPECT_NE(translator, nullptr);

        QFileDialog dialog;
        // Only Qt's own dialog has a QDialogButtonBox child to find; a native one would leave the
        // pointer null.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        EXPECT_EQ(ButtonText(buttons, QDialogButtonBox::Save), QStringLiteral("Enregistrer"));
        EXPECT_EQ(ButtonText(buttons, QDialogButtonBox::Cancel), QStringLiteral("Annuler"));
        QDialogButtonBox ok(QDialogButtonBox::Ok | QDialogButtonBox::Close);
        EXPECT_EQ(ButtonText(&ok, QDialogButtonBox::Close), QStringLiteral("Fermer"));

        EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
        AcquisitionState state;
        testing::StandInMessages messages;
        TForm1 form{state, &messages};
        EXPECT_EQ(form.layoutDirection(), Qt::LeftToRight);
        EXPECT_EQ(form.GroupBox6->layoutDirection(), Qt::LeftToRight);
        // Mapped into the form's coordinates, since a mirrored layout would move the lamps to the
        // other side.
        EXPECT_LT(form.ComLed1->mapTo(&form, QPoint()).x(), 430) << "the lamps stay on the left";

        // The translator is dropped on each pass, so the next locale cannot pass on French texts
        // left installed by this one.
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    QLocale::setDefault(previous);
}

}  // namespace
}  // namespace morvane
