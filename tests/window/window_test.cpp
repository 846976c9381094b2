// The main window offscreen: start-up state, opening and closing a pty port, replies on the
// readouts, a recording through the handler, the clock, the settings handlers' wiring.
#include <gtest/gtest.h>
#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "plot/plot.h"
#include "support/pty.h"
#include "support/qt_app.h"
#include "support/stand_in_messages.h"
#include "window/Unit1.h"
#include "window/link_status.h"

namespace morvane {
namespace {

using testing::StandInMessages;

std::string ReadFile(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// gtest builds a new fixture for each test, so the state, the window and the pty start afresh. The
// default locale, set once for the suite, is what the tests share.
class WindowTest : public ::testing::Test {
  protected:
    // The QApplication has to exist before the first widget is built. The French default explains
    // the decimal commas expected below, such as 5,000.
    static void SetUpTestSuite() {
        testing::EnsureApplication();
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    }

    // The window is built on state and messages, so they are declared before it: members are
    // destroyed in reverse order, and both must outlive the form.
    AcquisitionState state;
    StandInMessages messages;
    TForm1 form{state, &messages};
    testing::Pty pty;

    // Opens the port by the same handler as the button. ASSERT_TRUE needs a void function and ends
    // only this helper when it fails; the calling test then carries on.
    void OpenPty() {
        form.ComPort1.Settings().Port = pty.path;
        form.Button7Click();
        ASSERT_TRUE(form.ComPort1.Connected())
            << (messages.errors.empty() ? "" : messages.errors[0]);
    }
    // One poll answered by the board with `reply`; returns the request byte.
    int PollAndAnswer(std::vector<std::uint8_t> reply, int channel) {
        // Calls the poll handler directly rather than waiting for Timer2's next timeout. The tests
        // expect the request byte to be the channel number, with channel 1 polled first after the
        // first opening.
        form.Timer2Timer();
        const auto request = pty.Receive();
        // The two failures stay apart from a valid request: -1 when no request byte came, -2 when
        // the reply was not counted within 30 s.
        if (request.empty())
            return -1;
        pty.Send(reply);
        // qWaitFor runs the event loop, which lets the window take in the reply. The condition is
        // a count above zero, so it proves an answer only for a channel that had none before the
        // call.
        const bool answered = QTest::qWaitFor(
            [&] { return state.SampleCount[static_cast<std::size_t>(channel)] > 0; }, 30000);
        return answered ? request[0] : -2;
    }
    // The controls that are usable just while the port is open, the readouts included.
    // ButtonSchema1 is left out because it stays enabled with the port closed. A new control that
    // follows the port belongs in this list.
    std::vector<QWidget*> SettingControls() const {
        std::vector<QWidget*> controls = {form.Edit1,
                                          form.Edit2,
                                          form.Button1,
                                          form.RadioButtonSecondes,
                                          form.RadioButtonMinutes,
                                          form.RadioButtonHeure,
                                          form.RadioButtonJour,
                                          form.Edit3,
                                          form.ButtonValidationEchelleTemps,
                                          form.Labelsamplingperiod,
                                          form.RadioGroupSelectionCourbeCanal,
                                          form.EditVrefPlus,
                                          form.EditVrefMoins,
                                          form.ButtonValidationEtalonnage,
                                          form.ButtonSauvegarde};
        for (auto* edit : form.EditTension)
            controls.push_back(edit);
        return controls;
    }
    // Checks both states with one flag: Button6 and Button7 must be the opposite of `open`, while
    // Button8, the settings, Timer3 and ComLed1 must equal it. On a failure the object name tells
    // which control differs.
    void ExpectPortControls(bool open) {
        EXPECT_EQ(form.Button7->isEnabled(), !open);
        EXPECT_EQ(form.Button6->isEnabled(), !open);
        EXPECT_EQ(form.Button8->isEnabled(), open);
        for (auto* control : SettingControls()) {
            EXPECT_EQ(control->isEnabled(), open) << control->objectName().toStdString();
        }
        EXPECT_EQ(form.Timer3.IsActive(), open);
        EXPECT_EQ(form.ComLed1->IsLit(), open);
    }
};

TEST_F(WindowTest, StartsClosedWithTheDefaultTextsAndTimers) {
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Morvane 7 voies 10 bits    1.0.8"));
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_GE(form.width(), 769);
    EXPECT_GE(form.height(), 489);
    ExpectPortControls(false);
    EXPECT_TRUE(form.ButtonSchema1->isEnabled());
    // Timer1 and Timer2 run although the port is closed, unlike Timer3, which ExpectPortControls
    // has just found stopped.
    EXPECT_TRUE(form.Timer1.isActive());
    EXPECT_TRUE(form.Timer2.isActive());
    EXPECT_EQ(form.Timer1.interval(), 1000);
    EXPECT_EQ(form.Timer2.interval(), 140);
    EXPECT_EQ(form.Timer3.Period().count(), 1000);
    // Qt's default coarse timers may be off by 5 %, which is 7 ms on a 140 ms period; a precise
    // one keeps to the millisecond.
    EXPECT_EQ(form.Timer2.timerType(), Qt::PreciseTimer);
    EXPECT_EQ(form.GroupBox1->title(), QStringLiteral("Echelle Canal 0"));
    EXPECT_EQ(form.RadioGroupItems->checkedId(), 0);
    EXPECT_TRUE(form.RadioButtonSecondes->isChecked());
    EXPECT_EQ(form.Button8->text(), QStringLiteral("Fermer Port COM "));
    EXPECT_EQ(form.Label7date->text(), QStringLiteral("date"));
    EXPECT_EQ(form.Label7time->text(), QStringLiteral("heure"));
    EXPECT_EQ(state.History[480][6], 4.375);
    EXPECT_EQ(form.Canvas.PixelAt(0, 0), GridGreen);  // the grid is drawn
    EXPECT_EQ(form.Canvas.PixelAt(20, 20), White);
}

TEST_F(WindowTest, EveryTextFitsItsControl) {
    // findChildren searches the whole widget tree, so a control added later is checked without a
    // change here. Widths are measured in the control's own font.
    for (auto* button : form.findChildren<QAbstractButton*>()) {
        const int needed = QFontMetrics(button->font()).horizontalAdvance(button->text());
        // A radio button shares its width with its indicator, so 18 px are taken off instead of 6:
        // at 100 px wide it has 82 px left for the text.
        const int room = button->width() - (qobject_cast<QRadioButton*>(button) ? 18 : 6);
        EXPECT_LE(needed, room) << button->text().toStdString();
    }
    // A readout or a setting with a minus sign, as a negative VREF- gives, still fits.
    for (auto* edit : form.findChildren<QLineEdit*>()) {
        const int needed = QFontMetrics(edit->font()).horizontalAdvance("-" + edit->text());
        EXPECT_LE(needed, edit->width() - 8) << edit->text().toStdString();
    }
    for (auto* group : form.findChildren<QGroupBox*>()) {
        const int needed = QFontMetrics(group->font()).horizontalAdvance(group->title());
        EXPECT_LE(needed, group->width() - 8) << group->title().toStdString();
    }
    for (auto* label : form.findChildren<QLabel*>()) {
        const QWidget* box = label->parentWidget();
        // For labels the geometry is checked, not the text's width. It is relative to the parent,
        // so a label at x = 10 that is 50 px wide has its right edge at 59, to be compared with
        // the parent's width.
        EXPECT_LE(label->geometry().right(), box->width()) << label->text().toStdString();
    }
}

TEST_F(WindowTest, OpeningEnablesTheSettingsAndClosingLocksThemAgain) {
    OpenPty();
    ExpectPortControls(true);
    EXPECT_EQ(state.SweepX, 0);
    form.Button8Click();
    ExpectPortControls(false);
    EXPECT_TRUE(messages.errors.empty());
}

TEST_F(WindowTest, OpeningAMissingDeviceShowsTheErrorAndChangesNothing) {
    form.ComPort1.Settings().Port = "/dev/morvane-no-such-device";
    form.Button7Click();
    ASSERT_EQ(messages.errors.size(), 1u);
    // The whole text is compared, number included. 2 is ENOENT on Linux and also the Windows code
    // for a file not found.
    EXPECT_EQ(messages.errors[0], "Unable to open com port (win error code: 2)");
    ExpectPortControls(false);
}

TEST_F(WindowTest, RepliesReachTheirReadoutsInPollOrder) {
    OpenPty();
    // The three bytes form one count, high byte first, and the expected texts fit count / 0x03FF00
    // * 5 V. 0x03FF00 is full scale and gives 5,000; 0x020000 is 131072 / 261888 * 5 = 2,502.
    EXPECT_EQ(PollAndAnswer({0x03, 0xFF, 0x00}, 1), 1);
    EXPECT_EQ(form.EditTension[1]->text(), QStringLiteral("5,000"));
    EXPECT_EQ(PollAndAnswer({0x02, 0x00, 0x00}, 2), 2);
    EXPECT_EQ(form.EditTension[2]->text(), QStringLiteral("2,502"));
    // Channel 0 has not been polled yet, so its readout still has the start-up text.
    EXPECT_EQ(form.EditTension[0]->text(), QStringLiteral("0,000"));
    form.Timer1Timer();
    // With the port open and replies in, the time ends in two spaces; the clock test further down,
    // with the port closed, expects a space and a star in the same place.
    EXPECT_TRUE(form.Label7time->text().endsWith(QStringLiteral("  ")));
    form.Button8Click();
}

TEST_F(WindowTest, RecordsThroughTheHandlerUntilThePortCloses) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mesures.txt"));
    // Starts as a text the window would not propose, so the empty name expected at the first press
    // also proves that the dialog hook was called.
    QString proposed = QStringLiteral("unset");
    form.RunSaveDialog = [&](const QString& last) {
        proposed = last;
        return std::optional<QString>(path);
    };
    OpenPty();
    form.ButtonSauvegardeClick();
    EXPECT_EQ(proposed, QString());
    EXPECT_TRUE(state.Recording);
    EXPECT_FALSE(form.ButtonSauvegarde->isEnabled());
    // 0x01FF80 is 130944, exactly half of full scale 261888, hence 2,500 in the file.
    PollAndAnswer({0x01, 0xFF, 0x80}, 1);
    // Calls the tick handler directly, so a line is written without waiting for Timer3's period.
    form.Timer3Timer();
    form.Button8Click();
    EXPECT_FALSE(state.Recording);
    const std::string file = ReadFile(path);
    // rfind with position 0 can match only at the start, which makes this a test of the file's
    // first line.
    EXPECT_EQ(file.rfind("Morvane 7 canaux\r\n", 0), 0u);
    // Only channel 1 has answered: the others have no value yet, and no field makes one up.
    EXPECT_NE(file.find("\t\t2,500\t\t\t\t\t\r\n"), std::string::npos) << file;

    // Opening again offers the last name and needs a new press.
    OpenPty();
    EXPECT_TRUE(form.ButtonSauvegarde->isEnabled());
    form.ButtonSauvegardeClick();
    EXPECT_EQ(proposed, path);
    // Recording to the same name again keeps the earlier file, with .BAK in place of .txt.
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("mesures.BAK"))));
    form.Button8Click();
}

TEST_F(WindowTest, RecordingThatCannotStartIsToldAndTheButtonStaysUsable) {
    form.RunSaveDialog = [](const QString&) {
        // No ordinary file can be created under /proc, even by root, so the start fails whoever
        // runs the test.
        return std::optional<QString>(QStringLiteral("/proc/morvane/mesures.txt"));
    };
    OpenPty();
    form.ButtonSauvegardeClick();
    EXPECT_FALSE(state.Recording);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].second, "Erreur 05");
    EXPECT_TRUE(form.ButtonSauvegarde->isEnabled());
    form.Button8Click();
}

TEST_F(WindowTest, ClockShowsTimeWithTheMarkAndTheDate) {
    form.Timer1Timer();
    EXPECT_TRUE(form.Label7time->text().endsWith(QStringLiteral(" *")));
    EXPECT_NE(form.Label7date->text(), QStringLiteral("date"));
    EXPECT_FALSE(form.Label7time->text().contains(QStringLiteral("UTC")));
}

// 25/10/2026 in Paris: 02:00 to 02:59 come twice; the time shown repeats, the status line and
// the time's description say which pass it is, and nothing is said outside that hour.
TEST_F(WindowTest, TheHourGivenTwiceSaysWhichPassItShows) {
    // Copied into a string because setenv may invalidate the pointer getenv returned. An empty
    // copy means there is no zone to put back.
    const std::string zone = std::getenv("TZ") ? std::getenv("TZ") : "";
    ::setenv("TZ", "Europe/Paris", 1);
    ::tzset();
    constexpr std::int64_t kFirstPass = 1792888200;  // 02:30:00 CEST, 00:30 UTC
    // In Paris time the cases are 02:30 summer time, 02:30 winter time an hour later, 03:30 after
    // the repeated hour, and 02:30 on a July night 100 days earlier. The same window goes through
    // them in turn, so the last two also prove that the earlier notice is cleared.
    const struct {
        std::int64_t now;
        const char* pass;
    } cases[] = {{kFirstPass, "1er passage, UTC+02:00"},
                 {kFirstPass + 3600, "2e passage, UTC+01:00"},
                 {kFirstPass + 2 * 3600, ""},
                 {kFirstPass - 86400 * 100, ""}};
    for (const auto& c : cases) {
        form.ShowHourPass(c.now);
        const QString pass = QString::fromUtf8(c.pass);
        EXPECT_EQ(form.Label7time->accessibleDescription(), pass) << c.now;
        // With an empty pass the text sought is the bare prefix, so the notice must be missing
        // altogether and not just lack its pass.
        EXPECT_EQ(form.LabelLiaison->text().contains(QStringLiteral("Heure répétée : ") + pass),
                  !pass.isEmpty())
            << form.LabelLiaison->text().toStdString();
    }
    // The time zone is shared by the whole process. The loop uses EXPECT, which does not leave the
    // test on a failure, so this restoring is reached.
    if (zone.empty())
        ::unsetenv("TZ");
    else
        ::setenv("TZ", zone.c_str(), 1);
    ::tzset();
}

TEST_F(WindowTest, SettingsHandlersReachTheControls) {
    OpenPty();
    form.Edit1->setText(QStringLiteral("abc"));
    form.Button1Click();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].second, "Erreur 01");
    // The refused text is replaced by the value still in force, and both timers must be running
    // once the message has been given.
    EXPECT_EQ(form.Edit1->text(), QStringLiteral("5,000"));
    EXPECT_TRUE(form.Timer2.isActive());
    EXPECT_TRUE(form.Timer3.IsActive());

    // click() acts as the operator would and emits clicked, whereas setChecked() only changes the
    // choice and emits toggled.
    form.RadioGroupItems->button(3)->click();
    EXPECT_EQ(state.SelectedChannel, 3);
    EXPECT_EQ(form.GroupBox1->title(), QStringLiteral("Echelle Canal 3"));

    form.Edit3->setText(QStringLiteral("1"));
    form.RadioButtonHeure->setChecked(true);
    form.ButtonValidationEchelleTempsClick();
    // One hour over the sweep's 480 columns is 3600 / 480 = 7.5 s a tick. The start-up values fit
    // the same rule: 480 s give 1000 ms.
    EXPECT_EQ(form.Timer3.Period().count(), 7500);
    EXPECT_EQ(form.Labelsamplingperiod->text(), QStringLiteral("7,500 s"));
    EXPECT_EQ(form.LabelUniteTemps->text(), QStringLiteral("heure"));
    EXPECT_EQ(form.Labelt[12]->text(), QStringLiteral("1,00"));
    form.Button8Click();
}

}  // namespace
}  // namespace morvane

namespace morvane {
namespace {

// A window under fa_IR; the default locale is put back after it.
class PersianWindowTest : public ::testing::Test {
  protected:
    // The locale has to be set before the window is built, because the start-up texts are written
    // in it. That is why form_ is a pointer filled here and not a plain member.
    void SetUp() override {
        testing::EnsureApplication();
        QLocale::setDefault(QLocale(QLocale::Persian, QLocale::Iran));
        form_ = std::make_unique<TForm1>(state_, &messages_);
    }
    void TearDown() override {
        // The window goes first, so it never lives under the restored locale.
        form_.reset();
        QLocale::setDefault(previous_);
    }

    // A default-constructed QLocale takes the default of that moment. The fixture is constructed
    // before SetUp changes it, so this holds the locale to put back.
    const QLocale previous_;
    AcquisitionState state_;
    StandInMessages messages_;
    std::unique_ptr<TForm1> form_;
};

// In a Persian locale the operator types U+066B, and the window writes it back.
TEST_F(PersianWindowTest, TypedTextsAndWrittenTextsUseTheLocalesSeparator) {
    TForm1& form = *form_;
    form.Edit1->setText(QStringLiteral("4\u066B5"));
    form.Edit2->setText(QStringLiteral("0"));
    form.Button1Click();
    form.EditVrefPlus->setText(QStringLiteral("4\u066B5"));
    form.EditVrefMoins->setText(QStringLiteral("0\u066B5"));
    form.ButtonValidationEtalonnageClick();

    EXPECT_TRUE(messages_.shown.empty());
    EXPECT_EQ(state_.Vmax[0], 4.5);
    EXPECT_EQ(state_.VrefPlus, 4.5);
    EXPECT_EQ(state_.VrefMinus, 0.5);
    // The value comes back with three decimals and the locale's mark, but with Latin digits.
    EXPECT_EQ(form.Edit1->text(), QStringLiteral("4\u066B500"));
    EXPECT_EQ(form.EditVrefMoins->text(), QStringLiteral("0\u066B500"));
    EXPECT_EQ(form.Labelx[8]->text(), QStringLiteral("4\u066B500 V"));
}

// Under fa_IR the operator may type the locale's own digits, or the point as decimal mark; the
// boxes write the value back in the window's form for the locale.
TEST_F(PersianWindowTest, PersianDigitsAndThePointAreReadInAPersianLocale) {
    TForm1& form = *form_;
    // Persian digits four and five around U+066B, so 4.5. The next box has the same kind of value
    // with a point, and both must be read under one locale.
    form.Edit1->setText(QStringLiteral("\u06F4\u066B\u06F5"));
    form.Edit2->setText(QStringLiteral("0.5"));
    form.Button1Click();
    // The lower reference is left at its start-up text, which this validation must accept too.
    form.EditVrefPlus->setText(QStringLiteral("\u06F3"));
    form.ButtonValidationEtalonnageClick();

    EXPECT_TRUE(messages_.shown.empty());
    EXPECT_EQ(state_.Vmax[0], 4.5);
    EXPECT_EQ(state_.Vmin[0], 0.5);
    EXPECT_EQ(state_.VrefPlus, 3.0);
    EXPECT_EQ(form.Edit1->text(), QStringLiteral("4\u066B500"));
    EXPECT_EQ(form.Edit2->text(), QStringLiteral("0\u066B500"));
    EXPECT_EQ(form.EditVrefPlus->text(), QStringLiteral("3\u066B000"));
}

struct StartLocaleCase {
    QLocale locale;
    QString mark;  // the locale's decimal mark
};

// Every number on the window at start-up is written with the locale's mark, so validating the
// untouched boxes (or one value typed in the locale's form beside them) refuses nothing. In
// French the texts are those the window always had.
TEST(LocaleWindowTest, StartUpNumbersAreInTheLocalesFormAndValidateUntouched) {
    testing::EnsureApplication();
    const QLocale previous;
    const StartLocaleCase cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), QStringLiteral(".")},
        {QLocale(QLocale::French, QLocale::France), QStringLiteral(",")},
        {QLocale(QLocale::Persian, QLocale::Iran), QStringLiteral("\u066B")},
    };
    for (const StartLocaleCase& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        // Set before the window below is built; each turn of the loop makes a new state and window
        // under its own locale.
        QLocale::setDefault(c.locale);
        AcquisitionState state;
        StandInMessages messages;
        TForm1 form{state, &messages};
        // Swaps only the comma for the locale's mark: 3,125 V becomes 3.125 V in English. The
        // digits stay Latin in all three locales.
        const auto inLocale = [&c](const char* french) {
            return QString::fromUtf8(french).replace(QLatin1Char(','), c.mark);
        };

        EXPECT_EQ(form.Edit1->text(), inLocale("5,000"));
        EXPECT_EQ(form.Edit2->text(), inLocale("0,000"));
        EXPECT_EQ(form.Edit3->text(), inLocale("480,00"));
        EXPECT_EQ(form.EditVrefPlus->text(), inLocale("5,000"));
        EXPECT_EQ(form.EditVrefMoins->text(), inLocale("0,000"));
        EXPECT_EQ(form.Labelsamplingperiod->text(), inLocale("1,000 s"));
        EXPECT_EQ(form.EditTension[6]->text(), inLocale("0,000"));
        EXPECT_EQ(form.Labelx[0]->text(), inLocale("0,000 V"));
        // The voltage axis has eight steps from 0 to 5 V, so label 5 is 5 * 5 / 8 = 3.125.
        EXPECT_EQ(form.Labelx[5]->text(), inLocale("3,125 V"));
        EXPECT_EQ(form.Labelx[8]->text(), inLocale("5,000 V"));
        EXPECT_EQ(form.Labelt[0]->text(), QStringLiteral("0"));
        // The time axis has twelve steps, 480 / 12 = 40 for the first. The zero before it is
        // written without decimals and so is the same in every case.
        EXPECT_EQ(form.Labelt[1]->text(), inLocale("40,00"));
        EXPECT_EQ(form.Labelt[12]->text(), inLocale("480,00"));

        form.Button1Click();
        form.ButtonValidationEchelleTempsClick();
        form.EditVrefPlus->setText(inLocale("4,096"));
        form.ButtonValidationEtalonnageClick();

        EXPECT_TRUE(messages.shown.empty());
        EXPECT_EQ(state.Vmax[0], 5.0);
        EXPECT_EQ(state.Vmin[0], 0.0);
        EXPECT_EQ(state.SweepDuration, 480.0);
        EXPECT_EQ(state.VrefPlus, 4.096);
        EXPECT_EQ(state.VrefMinus, 0.0);
        EXPECT_EQ(form.Labelt[12]->text(), inLocale("480,00"));
        // The axis still ends at 5 V although the upper reference is now 4.096: it follows the
        // channel's Vmax, not the reference.
        EXPECT_EQ(form.Labelx[8]->text(), inLocale("5,000 V"));
    }
    // Nothing in the loop leaves the test early on a failed check, so the default is put back for
    // the tests that follow.
    QLocale::setDefault(previous);
}

TEST_F(WindowTest, SimulatedBoardFillsTheReadoutsAndTheTrace) {
    form.ComPort1.Settings().Port = SimulatedBoardName;
    form.Button7Click();
    ASSERT_TRUE(form.ComPort1.Connected()) << (messages.errors.empty() ? "" : messages.errors[0]);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // A readout still at its start-up text means that its channel has not shown a value
            // yet. Seven polls at 140 ms take about a second, well inside the 30 s limit.
            for (auto* edit : form.EditTension) {
                if (edit->text() == QStringLiteral("0,000"))
                    return false;
            }
            return true;
        },
        30000));
    // No event loop runs between this reading and the check, so Timer3 cannot add a tick and the
    // column moves by exactly one.
    const int column = state.SweepX;
    form.Timer3Timer();
    EXPECT_EQ(state.SweepX, column + 1);
    form.Button8Click();
    EXPECT_FALSE(form.ComPort1.Connected());
}

}  // namespace
}  // namespace morvane

namespace morvane {
namespace {

int VisibleMessageBoxes() {
    int visible = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Hidden widgets are in topLevelWidgets too, so visibility is checked as well.
        if (qobject_cast<QMessageBox*>(widget) && widget->isVisible())
            ++visible;
    }
    return visible;
}

// Accepting a box ends the call that is blocked showing it, which lets nested calls return.
void CloseMessageBoxes() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            box->accept();
    }
}

// A failing device reports at every poll: an identical box is never stacked on the open one,
// while a different message still gets its own box.
TEST_F(WindowTest, IdenticalMessageIsNotStackedOnAnOpenOne) {
    QtMessages boxes(nullptr);
    int boxesWhileOpen = 0, boxesDuringSecond = 0;
    bool identicalReturnedAtOnce = false;
    // Queued before the first box opens, since ShowError below blocks; the lambda runs inside that
    // box's own event loop.
    QTimer::singleShot(50, [&] {
        boxesWhileOpen = VisibleMessageBoxes();
        QTimer guard;
        guard.setSingleShot(true);
        guard.start(2000);  // closes everything if the call below were to open a box
        QObject::connect(&guard, &QTimer::timeout, CloseMessageBoxes);
        boxes.ShowError("WriteFile function failed (win error code: 5)");
        // The guard is still counting only if the identical call returned without waiting for a
        // box. Had one opened, the guard would have closed it after 2 s and be inactive here, so
        // the test fails instead of hanging.
        identicalReturnedAtOnce = guard.isActive();
        // Has to be queued before the next call, which blocks on its own box. It counts both boxes
        // and then closes them, which unwinds the inner call and then the outer one.
        QTimer::singleShot(50, [&] {
            boxesDuringSecond = VisibleMessageBoxes();
            CloseMessageBoxes();
        });
        boxes.Show("Erreur de réception !", "Erreur 04");
    });
    // Returns once the boxes are closed, so the three results are complete when they are checked.
    boxes.ShowError("WriteFile function failed (win error code: 5)");
    EXPECT_EQ(boxesWhileOpen, 1);
    EXPECT_TRUE(identicalReturnedAtOnce);
    EXPECT_EQ(boxesDuringSecond, 2);
}

}  // namespace
}  // namespace morvane
