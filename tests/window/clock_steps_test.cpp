// The window recording from a board on a pty while its wall clock is stepped under it, as NTP
// steps a drifting clock: every sample tick has its line, no second has two, and each step of a
// second or more is told in the status line. The test runs itself again under the faketime
// library, which then steps the clock of the very process that holds the window.
#include <gtest/gtest.h>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "serial/board_simulator.h"
#include "support/faketime.h"
#include "support/qt_app.h"
#include "support/stand_in_messages.h"
#include "window/Unit1.h"
#include "window/link_status.h"

namespace morvane {
namespace {

constexpr char UnderFakeTime[] = "MORVANE_TEST_UNDER_FAKETIME";

// The date and time of each record line, after the eight header lines.
std::vector<std::string> LineMoments(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::vector<std::string> moments;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        if (++number <= 8)
            continue;
        const auto first = line.find('\t');
        const auto second = line.find('\t', first + 1);
        moments.push_back(line.substr(0, second));
    }
    return moments;
}

struct TickCounter final : TickObserver {
    int ticks = 0;
    void OnTick(const TickReport&) override { ++ticks; }
};

// Runs this test again in a process of its own whose wall clock the library fakes, and passes
// or fails with it.
void RunUnderFakeTime(const QString& test) {
    QTemporaryDir dir;
    const std::string stamp = dir.filePath("horloge").toStdString();
    testing::SetFakeTime(stamp, "+0");
    QProcess child;
    QProcessEnvironment env = testing::FakeTimeEnvironment(stamp);
    env.insert(UnderFakeTime, "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("/proc/self/exe"), {QStringLiteral("--gtest_filter=") + test});
    ASSERT_TRUE(child.waitForStarted(5000));
    ASSERT_TRUE(child.waitForFinished(110000));
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(WindowClockSteps, EveryTickHasItsLineThroughStepsOfTheWallClock) {
    if (!testing::FakeTimeAvailable())
        GTEST_SKIP() << "the faketime package is missing (./bootstrap.sh --test)";
    if (std::getenv(UnderFakeTime) == nullptr) {
        RunUnderFakeTime(QStringLiteral("WindowClockSteps.*"));
        return;
    }
    const std::string stamp = std::getenv("FAKETIME_TIMESTAMP_FILE");
    testing::EnsureApplication();
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    QTemporaryDir dir;
    const QString dataPath = dir.filePath(QStringLiteral("mesures.txt"));
    AcquisitionState state;
    testing::StandInMessages messages;
    auto form = std::make_unique<TForm1>(state, &messages);
    TickCounter counter;
    form->Acquisition.SetTickObserver(&counter);
    BoardOptions options;
    options.fixedCounts.fill(0x020000);
    BoardSimulator board(options);
    ASSERT_EQ(board.Start(), std::nullopt);
    form->ComPort1.Settings().Port = board.SlavePath().toStdString();
    form->Button7Click();
    ASSERT_TRUE(form->ComPort1.Connected());
    form->RunSaveDialog = [&](const QString&) { return std::optional<QString>(dataPath); };
    form->ButtonSauvegardeClick();
    ASSERT_TRUE(state.Recording);
    const int ticksBefore = counter.ticks;
    const auto nextTicks = [&](int n) {
        const int seen = counter.ticks;
        return QTest::qWaitFor([&] { return counter.ticks >= seen + n; }, 10000);
    };
    ASSERT_TRUE(nextTicks(2));
    // The steps of fractions of a second (four of seven had cost a line), then steps of
    // more than a second each way, each told.
    const std::vector<std::pair<std::string, QString>> steps{
        {"+1.9", QStringLiteral("Horloge avancée de 1,9 s")},
        {"+1", {}},
        {"+0.3", {}},
        {"+0", {}},
        {"-0.8", {}},
        {"-1", {}},
        {"-1.6", {}},
        {"-1.9", {}},
        {"+0.2", QStringLiteral("Horloge avancée de 2,1 s")},
        {"-1.3", QStringLiteral("Horloge reculée de 1,5 s")}};
    for (const auto& [offset, told] : steps) {
        SCOPED_TRACE(offset);
        testing::SetFakeTime(stamp, offset);
        ASSERT_TRUE(nextTicks(2));
        if (!told.isEmpty()) {
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return form->LabelLiaison->accessibleName().contains(told); }, 3000))
                << form->LabelLiaison->accessibleName().toStdString();
        }
    }
    const int ticks = counter.ticks - ticksBefore;
    form->Button8Click();
    const auto moments = LineMoments(dataPath);
    EXPECT_EQ(static_cast<int>(moments.size()), ticks) << "one line per tick";
    for (std::size_t i = 1; i < moments.size(); ++i)
        EXPECT_NE(moments[i], moments[i - 1]) << "line " << i + 1;
}

}  // namespace
}  // namespace morvane
