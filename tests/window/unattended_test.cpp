// The main window over a long unattended run: a vanished device waited for and taken back, a
// box raised by a timer that lets the ticks go on, lamps that blink where an operator sees
// them, and the keyboard order of the radio buttons.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>

#include <QComboBox>

#include "serial/board_simulator.h"
#include "serial/setup_dialog.h"
#include "support/pty.h"
#include "support/qt_app.h"
#include "support/stand_in_messages.h"
#include "support/sysfs_fixture.h"
#include "window/Unit1.h"
#include "window/link_status.h"

namespace morvane {
namespace {

std::string ReadFile(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

constexpr int HeaderLines = 8;

std::vector<std::string> RecordLines(const QString& path) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    if (lines.size() <= HeaderLines)
        return {};
    return {lines.begin() + HeaderLines, lines.end()};
}

BoardOptions FixedBoard(const std::string& link, std::uint32_t count, int bootMs = 0) {
    BoardOptions options;
    options.fixedCounts.fill(count);
    options.linkPath = link;
    options.bootMs = bootMs;
    return options;
}

// The tab-separated fields of a record line: date, time, then channels 0 to 6.
QStringList Fields(const std::string& line) {
    return QString::fromStdString(line).trimmed().split('\t');
}

class UnattendedTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        testing::EnsureApplication();
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    }

    QTemporaryDir dir;
    const std::string link = dir.filePath(QStringLiteral("carte")).toStdString();
    const QString dataPath = dir.filePath(QStringLiteral("mesures.txt"));
    AcquisitionState state;
    testing::StandInMessages messages;
    std::unique_ptr<TForm1> form = std::make_unique<TForm1>(state, &messages);

    void OpenAndRecord(const QString& port) {
        form->ComPort1.Settings().Port = port.toStdString();
        form->Button7Click();
        ASSERT_TRUE(form->ComPort1.Connected())
            << (messages.errors.empty() ? "" : messages.errors[0]);
        form->RunSaveDialog = [this](const QString&) { return std::optional<QString>(dataPath); };
        form->ButtonSauvegardeClick();
        ASSERT_TRUE(state.Recording);
    }
    // A board at 2,502 V shown on every readout and recorded for `lines` lines, then unplugged
    // and waited for.
    void RecordThenUnplug(std::size_t lines) {
        auto board = std::make_unique<BoardSimulator>(FixedBoard(link, 0x020000));
        ASSERT_EQ(board->Start(), std::nullopt);
        OpenAndRecord(QString::fromStdString(link));
        ASSERT_TRUE(WaitForLines(lines));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (QLineEdit* readout : form->EditTension)
                    if (readout->text() != QStringLiteral("2,502"))
                        return false;
                return true;
            },
            Patience));
        board.reset();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return form->Acquisition.WaitingForDevice(); }, Patience));
    }
    // Lets the window's own timers run for `ms`, where nothing is to come: a watch.
    static void Run(int ms) { QTest::qWait(ms); }
    // Lets the window's clock tick `ticks` times.
    bool RunTicks(int ticks) {
        QSignalSpy spy(&form->Timer3, &WallClockTicks::Tick);
        return QTest::qWaitFor([&] { return spy.count() >= ticks; }, ticks * 1000 + Patience);
    }
    // Waits until the file holds at least `count` lines.
    bool WaitForLines(std::size_t count) {
        return QTest::qWaitFor([&] { return RecordLines(dataPath).size() >= count; }, Patience);
    }
    // However loaded the machine, what is to come comes well within this.
    static constexpr int Patience = 30000;
};

class ReturnTest : public UnattendedTest, public ::testing::WithParamInterface<int> {};

// 2,502 V before the loss, 5,000 V after it: no line after the gap holds a value from before
// it, whether the board answers at once when it is back or only seconds later (still booting).
TEST_P(ReturnTest, AVanishedDeviceIsWaitedForAndTheRecordingCarriesOnWhenItIsBack) {
    const int bootMs = GetParam();
    auto board = std::make_unique<BoardSimulator>(FixedBoard(link, 0x020000));
    ASSERT_EQ(board->Start(), std::nullopt);
    OpenAndRecord(QString::fromStdString(link));
    ASSERT_TRUE(WaitForLines(2));
    const auto before = RecordLines(dataPath);
    ASSERT_GE(before.size(), 2u);
    EXPECT_NE(before.back().find("2,502"), std::string::npos) << before.back();

    board.reset();  // unplugged: the pty and the link go
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Acquisition.WaitingForDevice(); }, Patience));
    ASSERT_TRUE(RunTicks(2));
    EXPECT_EQ(RecordLines(dataPath).size(), before.size()) << "no line while the device is away";
    EXPECT_TRUE(form->Button8->isEnabled());
    EXPECT_FALSE(form->Button7->isEnabled());
    EXPECT_TRUE(form->Timer3.IsActive());
    EXPECT_FALSE(form->ComLed1->IsLit());
    EXPECT_FALSE(form->LabelLiaison->isHidden());

    board = std::make_unique<BoardSimulator>(FixedBoard(link, 0x03FF00, bootMs));
    ASSERT_EQ(board->Start(), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->ComPort1.Connected(); }, Patience));
    EXPECT_FALSE(form->Acquisition.WaitingForDevice());
    EXPECT_TRUE(form->ComLed1->IsLit());
    ASSERT_TRUE(QTest::qWaitFor([&] { return RecordLines(dataPath).size() >= before.size() + 2; },
                                bootMs + Patience));
    const auto after = RecordLines(dataPath);
    ASSERT_GE(after.size(), before.size() + 2);
    // Every channel answered again before the first line after the gap.
    for (std::size_t i = before.size(); i < after.size(); ++i)
        EXPECT_EQ(after[i].find("2,502"), std::string::npos) << after[i];
    EXPECT_NE(after.back().find("5,000"), std::string::npos) << after.back();
    EXPECT_TRUE(std::count(state.DeviceGap.begin(), state.DeviceGap.end(), true) >= 2)
        << "the wait is a gap on the plot";
    for (const auto& line : after)
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 8) << line;
    EXPECT_LE(form->LabelLiaison->geometry().right(), form->width());
    EXPECT_TRUE(form->LabelLiaison->text().contains(QStringLiteral("rétablie")))
        << form->LabelLiaison->text().toStdString();
    EXPECT_FALSE(form->LabelLiaison->text().contains(QStringLiteral("muet")));

    ASSERT_EQ(messages.shown.size(), 1u) << "one message per unplug";
    EXPECT_EQ(messages.shown[0].second, "Erreur 07");
    EXPECT_EQ(messages.errors, std::vector<std::string>{});
    form->Button8Click();
}

INSTANTIATE_TEST_SUITE_P(AnsweringAtOnceOrLate, ReturnTest, ::testing::Values(0, 4000));

// While the device is away the readouts keep their last values, greyed and described as held
// to a screen reader; each is current again once its channel answers after the return.
TEST_F(UnattendedTest, TheReadoutsShowTheirValuesAsHeldWhileTheDeviceIsAway) {
    const auto colourOf = [](QLineEdit* readout) {
        return readout->palette().color(QPalette::Active, QPalette::Text);
    };
    std::array<QColor, ChannelCount> normal;
    for (int ch = 0; ch < ChannelCount; ++ch)
        normal[ch] = colourOf(form->EditTension[ch]);
    RecordThenUnplug(1);
    for (int ch = 0; ch < ChannelCount; ++ch) {
        SCOPED_TRACE(ch);
        EXPECT_TRUE(form->Held.Held(ch));
        EXPECT_EQ(form->EditTension[ch]->text(), QStringLiteral("2,502")) << "the last value stays";
        EXPECT_NE(colourOf(form->EditTension[ch]), normal[ch]);
        EXPECT_EQ(form->EditTension[ch]->accessibleDescription(),
                  QString::fromUtf8(HeldReadouts::Description));
    }

    BoardOptions options = FixedBoard(link, 0x03FF00);
    options.muted[5] = true;
    auto board = std::make_unique<BoardSimulator>(options);
    ASSERT_EQ(board->Start(), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->ComPort1.Connected(); }, Patience));
    // Every channel but the muted one answers again.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (int ch = 0; ch < ChannelCount; ++ch)
                if (ch != 5 && (form->Held.Held(ch) || form->EditTension[ch]->text() != "5,000"))
                    return false;
            return true;
        },
        Patience));
    for (int ch = 0; ch < ChannelCount; ++ch) {
        SCOPED_TRACE(ch);
        const bool silent = ch == 5;
        EXPECT_EQ(form->Held.Held(ch), silent);
        EXPECT_EQ(colourOf(form->EditTension[ch]) == normal[ch], !silent);
        EXPECT_EQ(form->EditTension[ch]->accessibleDescription().isEmpty(), !silent);
        EXPECT_EQ(form->EditTension[ch]->text(), silent ? "2,502" : "5,000");
    }
    form->Button8Click();
    EXPECT_FALSE(form->Held.Held(5)) << "nothing is waited for once the port is closed";
    EXPECT_EQ(colourOf(form->EditTension[5]), normal[5]);
}

// A channel still silent after the return does not hold the recording back for ever: lines
// resume after the bounded wait with that channel held, and the status line names it.
TEST_F(UnattendedTest, AChannelSilentAfterTheReturnIsHeldOnceTheWaitIsOverAndNamed) {
    RecordThenUnplug(2);
    const auto before = RecordLines(dataPath);
    BoardOptions options = FixedBoard(link, 0x03FF00);
    options.muted[3] = true;
    auto board = std::make_unique<BoardSimulator>(options);
    ASSERT_EQ(board->Start(), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->ComPort1.Connected(); }, Patience));
    Run(5000);  // polls are paced by the window's timers: a load lengthens the wait, not this
    EXPECT_EQ(RecordLines(dataPath).size(), before.size()) << "still waiting for channel 3";
    const int waitMs = AcquisitionLoop::ResumeWaitPolls * AcquisitionLoop::PollIntervalMs;
    ASSERT_TRUE(QTest::qWaitFor([&] { return RecordLines(dataPath).size() > before.size(); },
                                waitMs + Patience));
    const QStringList first = Fields(RecordLines(dataPath)[before.size()]);
    ASSERT_EQ(first.size(), 9);
    for (int ch = 0; ch < ChannelCount; ++ch)
        EXPECT_EQ(first[2 + ch], ch == 3 ? "2,502" : "5,000") << "channel " << ch;
    EXPECT_TRUE(form->LabelLiaison->text().contains(QStringLiteral("canal 3 muet")))
        << form->LabelLiaison->text().toStdString();
    form->Button8Click();
}

// A pty opened by its bare path is never opened again once it went: its number goes to the next
// terminal, which is somebody else's. The status line says the loss is final.
TEST_F(UnattendedTest, APtyOpenedByItsBarePathIsNotReopenedAndTheLossIsFinal) {
    auto pty = std::make_unique<testing::Pty>();
    const std::string path = pty->path;
    OpenAndRecord(QString::fromStdString(path));
    ASSERT_TRUE(RunTicks(1));
    pty->HangUp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Acquisition.WaitingForDevice(); }, Patience));
    EXPECT_TRUE(form->Acquisition.LossIsFinal());
    EXPECT_TRUE(form->LabelLiaison->text().contains(QStringLiteral("définitivement")))
        << form->LabelLiaison->text().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.shown.empty(); }, Patience));
    EXPECT_NE(messages.shown[0].first.find("pseudo-terminal"), std::string::npos);

    // Another terminal takes a pty number, most likely the same one.
    testing::Pty other;
    ASSERT_TRUE(RunTicks(2));
    EXPECT_FALSE(form->ComPort1.Connected());
    EXPECT_EQ(other.Received(), std::vector<std::uint8_t>{}) << "bytes sent to " << other.path;
    EXPECT_TRUE(form->Acquisition.WaitingForDevice());
    form->Button8Click();
}

// A USB adapter that comes back as ttyUSB1 is opened there; the port setting follows it, so
// the setup dialog shows it and a later opening opens it, and the status line names it.
TEST_F(UnattendedTest, AnAdapterBackUnderANewNameIsTakenThereAndTheSettingFollows) {
    testing::SysfsFixture sysfs;
    form->Acquisition.SetDeviceRoots(sysfs.roots);
    const testing::UsbTty adapter{"ttyUSB0", "1-1.2", "00", "0403", "6001", "A10K3Z7"};
    sysfs.AddUsb(adapter, false);
    auto board = std::make_unique<BoardSimulator>(FixedBoard(sysfs.Node("ttyUSB0"), 0x020000));
    ASSERT_EQ(board->Start(), std::nullopt);
    OpenAndRecord(QString::fromStdString(sysfs.Node("ttyUSB0")));
    ASSERT_TRUE(WaitForLines(1));

    board.reset();
    sysfs.Remove("ttyUSB0");
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Acquisition.WaitingForDevice(); }, Patience));
    testing::UsbTty renamed = adapter;
    renamed.name = "ttyUSB1";
    renamed.usbPort = "1-1.4";
    sysfs.AddUsb(renamed, false);
    board = std::make_unique<BoardSimulator>(FixedBoard(sysfs.Node("ttyUSB1"), 0x03FF00));
    ASSERT_EQ(board->Start(), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->ComPort1.Connected(); }, Patience));

    const std::string newName = sysfs.Node("ttyUSB1");
    EXPECT_EQ(form->ComPort1.DevicePath(), newName);
    EXPECT_EQ(form->ComPort1.Settings().Port, newName);
    EXPECT_TRUE(form->LabelLiaison->text().contains(QStringLiteral("ttyUSB1")))
        << form->LabelLiaison->text().toStdString();
    form->Button8Click();
    ComSetupDialog dialog(form->ComPort1.Settings(), {QStringLiteral("/dev/ttyS0")});
    EXPECT_EQ(dialog.findChild<QComboBox*>("Port")->currentText().toStdString(), newName);
    form->Button7Click();
    EXPECT_EQ(form->ComPort1.DevicePath(), newName);
    form->Button8Click();
}

TEST_F(UnattendedTest, ClosingThePortEndsTheWaitAndTheRecording) {
    auto board = std::make_unique<BoardSimulator>(FixedBoard(link, 0x020000));
    ASSERT_EQ(board->Start(), std::nullopt);
    OpenAndRecord(QString::fromStdString(link));
    EXPECT_FALSE(form->LabelLiaison->isHidden());
    EXPECT_TRUE(form->LabelLiaison->text().contains(QStringLiteral("mesures.txt")))
        << "the running recording's file is named";
    ASSERT_TRUE(WaitForLines(1));
    board.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Acquisition.WaitingForDevice(); }, Patience));
    const auto lines = RecordLines(dataPath);
    form->Button8Click();
    EXPECT_FALSE(form->Acquisition.Active());
    EXPECT_FALSE(state.Recording);
    EXPECT_FALSE(form->Timer3.IsActive());
    EXPECT_TRUE(form->Button7->isEnabled());
    EXPECT_TRUE(form->LabelLiaison->isHidden());

    // The device coming back afterwards is none of the program's business any more.
    board = std::make_unique<BoardSimulator>(FixedBoard(link, 0x020000));
    ASSERT_EQ(board->Start(), std::nullopt);
    Run(1500);  // a watch: the window's clock is stopped, nothing is to come
    EXPECT_FALSE(form->ComPort1.Connected());
    EXPECT_EQ(RecordLines(dataPath), lines);
}

TEST_F(UnattendedTest, ClosingTheWindowDuringTheWaitKeepsEveryLine) {
    RecordThenUnplug(2);
    const auto lines = RecordLines(dataPath);
    form.reset();
    EXPECT_EQ(RecordLines(dataPath), lines);
    const std::string file = ReadFile(dataPath);
    EXPECT_EQ(file.substr(file.size() - 2), "\r\n") << "the last line is whole";
}

// A box raised by the tick waits while the ticks go on; lines resume as soon as the disk takes
// them again, with the box still open.
TEST_F(UnattendedTest, TheTicksAndTheRecordingGoOnBehindAnOpenBox) {
    testing::Pty pty;
    OpenAndRecord(QString::fromStdString(pty.path));
    const auto headerSize = static_cast<rlim_t>(ReadFile(dataPath).size());
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previous);
    rlimit original{};
    ::getrlimit(RLIMIT_FSIZE, &original);
    rlimit full = original;
    full.rlim_cur = headerSize;  // the disk is full: no line fits
    ::setrlimit(RLIMIT_FSIZE, &full);

    int columnAtOpen = -1, columnAtEnd = -1;
    std::size_t linesWhileOpen = 0;
    messages.whileShowing = [&] {
        columnAtOpen = state.SweepX;
        ::setrlimit(RLIMIT_FSIZE, &original);  // room again
        QSignalSpy ticks(&form->Timer3, &WallClockTicks::Tick);
        (void)QTest::qWaitFor([&] { return ticks.count() >= 2 && !RecordLines(dataPath).empty(); },
                              Patience);
        columnAtEnd = state.SweepX;
        linesWhileOpen = RecordLines(dataPath).size();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return columnAtEnd >= 0; }, 2 * Patience));
    ::setrlimit(RLIMIT_FSIZE, &original);
    ::sigaction(SIGXFSZ, &previous, nullptr);

    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].second, "Erreur 06");
    EXPECT_GE(columnAtEnd - columnAtOpen, 2) << "ticks while the box was open";
    EXPECT_GE(linesWhileOpen, 1u) << "lines written again with the box open";
    form->Button8Click();
}

// Each request and each reply shows on the lamps long enough to be seen, then goes dark.
TEST_F(UnattendedTest, EachRequestAndReplyBlinksItsLamp) {
    auto board = std::make_unique<BoardSimulator>(FixedBoard(link, 0x020000));
    ASSERT_EQ(board->Start(), std::nullopt);
    form->ComPort1.Settings().Port = link;
    form->Button7Click();
    form->Timer2.stop();
    auto painted = [](ComLed* lamp) {
        QImage image(lamp->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        lamp->render(&image);
        return QColor(image.pixel(13, 13)).value();
    };
    const int dark = painted(form->ComLed2);
    const int darkRx = painted(form->ComLed3);
    const int channel = state.PolledChannel;
    form->Timer2Timer();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return state.SampleCount[static_cast<std::size_t>((channel + 1) % 7)] > 0; },
        Patience));
    QCoreApplication::processEvents();
    EXPECT_GT(painted(form->ComLed2), dark + 80) << "TX still lit after the reply came";
    EXPECT_GT(painted(form->ComLed3), darkRx + 80) << "RX lit";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return painted(form->ComLed2) == dark && painted(form->ComLed3) == darkRx; },
        ComLed::MinimumLitMs + Patience))
        << "the lamps go dark";
    form->Button8Click();
}

// Bytes of a reply that a closing cut short are not joined to those after the next opening.
TEST_F(UnattendedTest, AHalfReplyDoesNotSurviveClosingThePort) {
    testing::Pty pty;
    form->ComPort1.Settings().Port = pty.path;
    form->Timer2.stop();
    form->Button7Click();
    const int channel = state.PolledChannel;
    pty.Send({0x02});
    Run(100);
    form->Button8Click();
    form->Button7Click();
    pty.Send({0x03, 0xFF, 0x00});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return state.SampleCount[static_cast<std::size_t>(channel)] > 0; }, Patience));
    EXPECT_EQ(state.RawCount[static_cast<std::size_t>(channel)], 0x03FF00);
    form->Button8Click();
}

// The keyboard reaches every radio button at its group's place, whichever is chosen.
TEST_F(UnattendedTest, EveryRadioButtonSitsAtItsGroupsPlaceInTheKeyboardOrder) {
    form->RadioGroupItems->button(4)->setChecked(true);
    form->RadioButtonMinutes->setChecked(true);
    std::vector<QWidget*> chain;
    QWidget* widget = form->Edit1;
    do {
        if (widget->focusPolicy() & Qt::TabFocus)
            chain.push_back(widget);
        widget = widget->nextInFocusChain();
    } while (widget != form->Edit1);
    auto place = [&](QWidget* w) {
        return std::find(chain.begin(), chain.end(), w) - chain.begin();
    };
    const auto afterReadouts = place(form->EditTension[6]);
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(place(form->RadioGroupItems->button(k)), afterReadouts + 1 + k) << k;
    const auto units = afterReadouts + 8;
    EXPECT_EQ(place(form->RadioButtonSecondes), units);
    EXPECT_EQ(place(form->RadioButtonMinutes), units + 1);
    EXPECT_EQ(place(form->RadioButtonHeure), units + 2);
    EXPECT_EQ(place(form->RadioButtonJour), units + 3);
    EXPECT_EQ(place(form->ButtonValidationEchelleTemps), units + 4);
    EXPECT_EQ(place(form->Edit3), units + 5);
    EXPECT_EQ(place(form->ButtonValidationEtalonnage), units + 8);
}

}  // namespace
}  // namespace morvane
