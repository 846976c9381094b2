// The operator's everyday use of the window while it records from a board on a pty: Valider
// presses, error boxes left open, calibration changes. No second may be lost, doubled or hold a
// value of two calibrations.
#include <gtest/gtest.h>
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

#include "serial/board_simulator.h"
#include "support/qt_app.h"
#include "support/stand_in_messages.h"
#include "window/Unit1.h"

namespace morvane {
namespace {

constexpr int HeaderLines = 8;

std::vector<QStringList> RecordLines(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::vector<QStringList> lines;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        if (++number > HeaderLines)
            lines.push_back(QString::fromStdString(line).trimmed().split('\t'));
    }
    return lines;
}

// Seconds from each line's time to the next one's.
std::vector<int> Steps(const std::vector<QStringList>& lines) {
    std::vector<int> steps;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const QTime before = QTime::fromString(lines[i - 1][1], QStringLiteral("HH:mm:ss"));
        const QTime after = QTime::fromString(lines[i][1], QStringLiteral("HH:mm:ss"));
        steps.push_back((before.secsTo(after) + 86400) % 86400);
    }
    return steps;
}

std::string Show(const std::vector<QStringList>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line.join(' ').toStdString() + "\n";
    return text;
}

// Counts the sample ticks, whatever drives them, and tells whether every channel had answered
// by the last one.
struct TickCounter final : TickObserver {
    int ticks = 0;
    bool everyChannelMeasured = false;
    void OnTick(const TickReport& report) override {
        ++ticks;
        everyChannelMeasured = std::none_of(report.NeverMeasured.begin(),
                                            report.NeverMeasured.end(), [](bool n) { return n; });
    }
};

class OperatorWhileRecordingTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        testing::EnsureApplication();
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    }

    QTemporaryDir dir;
    const QString dataPath = dir.filePath(QStringLiteral("mesures.txt"));
    AcquisitionState state;
    testing::StandInMessages messages;
    std::unique_ptr<TForm1> form = std::make_unique<TForm1>(state, &messages);
    std::unique_ptr<BoardSimulator> board;
    TickCounter counter;
    int& ticks = counter.ticks;
    int ticksAtRecord = 0;
    // However loaded the machine, what is to come comes well within this.
    static constexpr int Patience = 30000;

    void SetUp() override { form->Acquisition.SetTickObserver(&counter); }
    void TearDown() override { form->Button8Click(); }

    // A board answering `count` on every channel; the port is opened half-way through a second
    // of the clock, so the ticks fall far from its edges and a line only goes missing or
    // doubles when something moves them.
    void OpenAndRecord(std::uint32_t count) {
        BoardOptions options;
        options.fixedCounts.fill(count);
        board = std::make_unique<BoardSimulator>(options);
        ASSERT_EQ(board->Start(), std::nullopt);
        form->ComPort1.Settings().Port = board->SlavePath().toStdString();
        ASSERT_TRUE(
            QTest::qWaitFor([] { return QTime::currentTime().msec() / 100 == 5; }, Patience));
        form->Button7Click();
        ASSERT_TRUE(form->ComPort1.Connected());
        // Every channel has answered before the first line: none holds the start-up fill.
        ASSERT_TRUE(QTest::qWaitFor([&] { return counter.everyChannelMeasured; }, Patience));
        form->RunSaveDialog = [this](const QString&) { return std::optional<QString>(dataPath); };
        form->ButtonSauvegardeClick();
        ticksAtRecord = ticks;
        ASSERT_TRUE(state.Recording);
    }
    // Lines written beyond one per tick since the recording began, once the writer's thread
    // has caught up with the ticks (or failed to within the patience: then negative).
    long ExtraLines() {
        long extra = 0;
        (void)QTest::qWaitFor(
            [&] {
                extra = static_cast<long>(RecordLines(dataPath).size()) - (ticks - ticksAtRecord);
                return extra >= 0;
            },
            Patience);
        return extra;
    }
    // Waits for the next tick, then `afterMs` more: the press then falls inside an interval.
    void NextTickThen(int afterMs) {
        const int seen = ticks;
        ASSERT_TRUE(QTest::qWaitFor([&] { return ticks > seen; }, Patience));
        QTest::qWait(afterMs);  // places the press; nothing waits on it
    }
    // `press` is done with its box held open until `heldTicks` ticks have passed (or long
    // after they should have).
    void HoldBoxOpen(int heldTicks) {
        messages.whileShowing = [this, heldTicks] {
            const int seen = ticks;
            (void)QTest::qWaitFor([&] { return ticks >= seen + heldTicks; },
                                  1000 * heldTicks + Patience);
        };
    }
};

struct Press {
    const char* what;
    std::function<void(TForm1&)> type;  // what the operator types before pressing
    void (TForm1::*handler)();
    int periodAfter;  // seconds
};

void Keep(TForm1&) {}

// Untouched or changed, no press costs a line or writes one twice; a new period starts one
// period after the last tick of the old one.
TEST_F(OperatorWhileRecordingTest, ValiderPressesNeitherLoseNorDoubleASecond) {
    auto scale = [](const char* vmax) {
        return [vmax](TForm1& f) { f.Edit1->setText(QString::fromUtf8(vmax)); };
    };
    auto sweep = [](const char* duration, bool minutes) {
        return [duration, minutes](TForm1& f) {
            f.Edit3->setText(QString::fromUtf8(duration));
            (minutes ? f.RadioButtonMinutes : f.RadioButtonSecondes)->setChecked(true);
        };
    };
    auto vref = [](const char* plus) {
        return [plus](TForm1& f) { f.EditVrefPlus->setText(QString::fromUtf8(plus)); };
    };
    const Press presses[] = {
        {"scale untouched", Keep, &TForm1::Button1Click, 1},
        {"scale untouched", Keep, &TForm1::Button1Click, 1},
        {"scale untouched", Keep, &TForm1::Button1Click, 1},
        {"scale changed", scale("4"), &TForm1::Button1Click, 1},
        {"scale changed back", scale("5"), &TForm1::Button1Click, 1},
        {"time base untouched", Keep, &TForm1::ButtonValidationEchelleTempsClick, 1},
        {"time base untouched", Keep, &TForm1::ButtonValidationEchelleTempsClick, 1},
        {"same period in minutes", sweep("8", true), &TForm1::ButtonValidationEchelleTempsClick, 1},
        {"period of 2 s", sweep("960", false), &TForm1::ButtonValidationEchelleTempsClick, 2},
        {"period of 1 s", sweep("480", false), &TForm1::ButtonValidationEchelleTempsClick, 1},
        {"calibration untouched", Keep, &TForm1::ButtonValidationEtalonnageClick, 1},
        {"calibration untouched", Keep, &TForm1::ButtonValidationEtalonnageClick, 1},
        {"calibration changed", vref("2,5"), &TForm1::ButtonValidationEtalonnageClick, 1},
        {"calibration changed back", vref("5"), &TForm1::ButtonValidationEtalonnageClick, 1},
    };
    OpenAndRecord(0x020000);
    for (const Press& press : presses) {
        SCOPED_TRACE(press.what);
        NextTickThen(300);
        press.type(*form);
        (form.get()->*press.handler)();
        ASSERT_TRUE(messages.shown.empty()) << messages.shown[0].first;
        const int seen = ticks;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return ticks > seen; }, 1000 * press.periodAfter + Patience));
        // The line reaches the file from the writer's thread a moment after its tick.
        EXPECT_EQ(ExtraLines(), 0) << "one line at each tick";
    }
    ASSERT_EQ(ExtraLines(), 0);
    const auto lines = RecordLines(dataPath);
    ASSERT_GE(lines.size(), 15u);
    const std::vector<int> steps = Steps(lines);
    // Every step is one second, but the first tick of the 2 s period and the tick after it.
    int twoSecondSteps = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_TRUE(steps[i] == 1 || steps[i] == 2) << "line " << i + 1 << "\n" << Show(lines);
        twoSecondSteps += steps[i] == 2 ? 1 : 0;
    }
    EXPECT_EQ(twoSecondSteps, 2) << Show(lines);
    EXPECT_EQ(form->Timer3.Period().count(), 1000);
}

// Each of the settings' boxes left open for seconds: the ticks and the lines go on behind it.
TEST_F(OperatorWhileRecordingTest, AnErrorBoxLeftOpenCostsNoSecond) {
    struct Box {
        const char* caption;
        std::function<void(TForm1&)> type;
        void (TForm1::*handler)();
    };
    const Box boxes[] = {
        {"Erreur 01", [](TForm1& f) { f.Edit1->setText("abc"); }, &TForm1::Button1Click},
        {"Erreur 02", [](TForm1& f) { f.Edit1->setText("0"); }, &TForm1::Button1Click},
        {"Erreur 08",
         [](TForm1& f) {
             f.Edit1->setText("1E308");
             f.Edit2->setText("-1E308");
         },
         &TForm1::Button1Click},
        {"Erreur 01", [](TForm1& f) { f.Edit3->setText("x"); },
         &TForm1::ButtonValidationEchelleTempsClick},
        {"Erreur 03", [](TForm1& f) { f.Edit3->setText("100"); },
         &TForm1::ButtonValidationEchelleTempsClick},
        {"Erreur 01", [](TForm1& f) { f.EditVrefMoins->setText("?"); },
         &TForm1::ButtonValidationEtalonnageClick},
        {"Erreur 02", [](TForm1& f) { f.EditVrefMoins->setText("6"); },
         &TForm1::ButtonValidationEtalonnageClick},
    };
    OpenAndRecord(0x020000);
    HoldBoxOpen(2);
    for (const Box& box : boxes) {
        SCOPED_TRACE(box.caption);
        NextTickThen(300);
        messages.shown.clear();
        const int seen = ticks;
        box.type(*form);
        (form.get()->*box.handler)();
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].second, box.caption);
        EXPECT_GE(ticks, seen + 2) << "ticks behind the open box";
    }
    NextTickThen(0);
    ASSERT_EQ(ExtraLines(), 0) << "one line at each tick";
    const auto lines = RecordLines(dataPath);
    ASSERT_GE(lines.size(), 20u);
    const std::vector<int> steps = Steps(lines);
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(steps[i], 1) << "line " << i + 1 << "\n" << Show(lines);
    for (const auto& line : lines) {
        ASSERT_EQ(line.size(), 9);
        for (int ch = 0; ch < ChannelCount; ++ch)
            EXPECT_EQ(line[2 + ch], QStringLiteral("2,502")) << line.join(' ').toStdString();
    }
}

struct CalibrationCase {
    std::uint32_t count;
    const char* plus;  // VREF+ switched to and back from 5
    const char* oldText;
    const char* newText;
};

// A board at a fixed count, three replies of each channel per line, VREF+ switched half-way
// through intervals: each value is the old or the new conversion of that count, never a mix.
TEST_F(OperatorWhileRecordingTest, EveryValueOfALineIsConvertedWithOneCalibration) {
    const CalibrationCase c{0x03FF00, "2,5", "5,000", "2,500"};
    form->Edit3->setText(QStringLiteral("1440"));  // a tick every 3 s
    OpenAndRecord(c.count);
    form->ButtonValidationEchelleTempsClick();
    ASSERT_EQ(form->Timer3.Period().count(), 3000);
    for (const char* plus : {c.plus, "5", c.plus, "5"}) {
        NextTickThen(1500);
        form->EditVrefPlus->setText(QString::fromUtf8(plus));
        form->ButtonValidationEtalonnageClick();
        ASSERT_TRUE(messages.shown.empty());
    }
    NextTickThen(0);
    ASSERT_EQ(ExtraLines(), 0) << "one line at each tick";
    const auto lines = RecordLines(dataPath);
    ASSERT_GE(lines.size(), 4u);
    std::set<QString> values;
    for (const auto& line : lines) {
        ASSERT_EQ(line.size(), 9);
        for (int ch = 0; ch < ChannelCount; ++ch)
            values.insert(line[2 + ch]);
    }
    EXPECT_EQ(values, (std::set<QString>{c.oldText, c.newText})) << Show(lines);
}

}  // namespace
}  // namespace morvane
