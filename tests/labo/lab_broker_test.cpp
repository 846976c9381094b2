// The lab window on a real mosquitto that the test starts on 127.0.0.1: the real morvane-record
// against a board on a pty for one bench, morvane-labo-load for the others, and the broker
// stopped and started under them.
#include <gtest/gtest.h>
#include <signal.h>

#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "lab_test_support.h"
#include "labo/alarm_panel.h"
#include "labo/lab_feed.h"
#include "labo/lab_window.h"
#include "support/mosquitto_broker.h"
#include "support/qt_app.h"

namespace morvane {
namespace {

using testing::MosquittoBroker;

using testing::QuietLog;

class LabBrokerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::EnsureApplication();
        ASSERT_TRUE(broker.Start());
    }
    void TearDown() override {
        for (QProcess* process : {&load, &recorder, &board}) {
            if (process->state() != QProcess::NotRunning) {
                ::kill(static_cast<pid_t>(process->processId()), SIGCONT);
                process->kill();
                process->waitForFinished(3000);
            }
        }
    }
    QString Broker() const { return QStringLiteral("127.0.0.1:%1").arg(broker.Port()); }
    std::unique_ptr<LabWindow> OpenWindow() {
        auto window = std::make_unique<LabWindow>("labo", Broker(), settings);
        feed = std::make_unique<LabFeed>(testing::LocalBroker(broker.Port()), log, *window);
        EXPECT_TRUE(feed->Start());
        return window;
    }
    void StartLoad(const QStringList& arguments) {
        load.start(MORVANE_LABO_LOAD_EXE,
                   QStringList{"--port", QString::number(broker.Port())} + arguments);
        ASSERT_TRUE(load.waitForStarted(5000));
    }
    void StartRecorder() {
        board.start(MORVANE_BOARD_EXE, {"--link", dir.filePath("carte"), "--count", "1=0x020000"});
        ASSERT_TRUE(board.waitForStarted(5000));
        ASSERT_TRUE(board.waitForReadyRead(5000));
        recorder.start(MORVANE_RECORD_EXE, {"--port", dir.filePath("carte"), "--period", "1",
                                            "--mqtt", Broker(), "--topic", "labo/reel"});
        ASSERT_TRUE(recorder.waitForStarted(5000));
    }
    // Runs the window's event loop until `done`, refreshing it as its timers would.
    static bool RunUntil(LabWindow& window, const std::function<bool()>& done,
                         int timeoutMs = 15000) {
        for (int waited = 0; waited < timeoutMs; waited += 50) {
            window.RefreshNow();
            if (done())
                return true;
            QTest::qWait(50);
        }
        window.RefreshNow();
        return done();
    }
    static BenchStatus StatusOf(LabWindow& window, const std::string& bench) {
        const auto index = window.Model().Find(bench);
        return index ? window.Model().At(*index).Status(window.Clock()) : BenchStatus::Unknown;
    }
    static bool AllAre(LabWindow& window, std::initializer_list<const char*> benches,
                       BenchStatus status) {
        for (const char* bench : benches) {
            if (StatusOf(window, bench) != status)
                return false;
        }
        return true;
    }

    MosquittoBroker broker;
    QTemporaryDir dir;
    QSettings settings{dir.filePath("labo.conf"), QSettings::IniFormat};
    QuietLog log;
    std::unique_ptr<LabFeed> feed;
    QProcess load, recorder, board;
};

TEST_F(LabBrokerTest, RecordersThroughWillStopSilenceThresholdAndBrokerRestart) {
    settings.setValue("seuils/reel/canal1/max", 2.0);  // the board gives 2.502 V on channel 1
    auto window = OpenWindow();
    StartRecorder();
    StartLoad({"--benches", "3", "--period", "1", "--duration", "60", "--end", "coupure"});
    const auto benches = {"banc000", "banc001", "banc002", "reel"};
    ASSERT_TRUE(RunUntil(*window, [&] {
        const auto reel = window->Model().Find("reel");
        return AllAre(*window, benches, BenchStatus::Online) && reel &&
               window->Model().At(*reel).Latest();
    })) << window->Counts().text().toStdString();
    EXPECT_EQ(window->BrokerStatus().text(), "Courtier " + Broker() + " : connecté");
    const Bench& reel = window->Model().At(*window->Model().Find("reel"));
    EXPECT_NEAR(reel.Latest()->Volts[1], 2.502, 0.0005);
    ASSERT_TRUE(RunUntil(*window, [&] { return window->Alarms().Table().rowCount() == 1; }));
    EXPECT_EQ(window->Alarms().Table().item(0, 0)->text(), "reel");
    EXPECT_EQ(window->Alarms().Table().item(0, 1)->text(), "1");
    EXPECT_TRUE(reel.AnyBeyond());

    // Benches that stop talking without leaving turn silent after three of their periods,
    // once those are known.
    ASSERT_TRUE(RunUntil(*window, [&] {
        for (const char* bench : {"banc000", "banc001", "banc002"}) {
            if (!window->Model().At(*window->Model().Find(bench)).PeriodKnown())
                return false;
        }
        return true;
    }));
    ::kill(static_cast<pid_t>(load.processId()), SIGSTOP);
    ASSERT_TRUE(RunUntil(*window, [&] {
        return AllAre(*window, {"banc000", "banc001", "banc002"}, BenchStatus::Silent);
    }));
    EXPECT_EQ(StatusOf(*window, "reel"), BenchStatus::Online);
    // Their connections gone, the broker gives their last will.
    load.kill();
    ASSERT_TRUE(load.waitForFinished(5000));
    ASSERT_TRUE(RunUntil(*window, [&] {
        return AllAre(*window, {"banc000", "banc001", "banc002"}, BenchStatus::Offline);
    }));

    // The broker away: the window says so and keeps what it has.
    const std::int64_t before = reel.Latest()->EpochSeconds;
    broker.Stop();
    ASSERT_TRUE(RunUntil(*window, [&] {
        return window->BrokerStatus().text().contains("injoignable");
    })) << window->BrokerStatus().text().toStdString();
    EXPECT_EQ(window->Model().BenchCount(), 4u);
    EXPECT_EQ(reel.Latest()->EpochSeconds, before);
    ASSERT_TRUE(broker.Start());
    ASSERT_TRUE(RunUntil(
        *window,
        [&] {
            return window->BrokerStatus().text().endsWith("connecté") &&
                   reel.Latest()->EpochSeconds > before + 1;
        },
        40000))
        << window->BrokerStatus().text().toStdString();
    EXPECT_EQ(StatusOf(*window, "reel"), BenchStatus::Online);

    // A recorder ended cleanly says so.
    ::kill(static_cast<pid_t>(recorder.processId()), SIGTERM);
    ASSERT_TRUE(recorder.waitForFinished(8000));
    ASSERT_TRUE(
        RunUntil(*window, [&] { return StatusOf(*window, "reel") == BenchStatus::Stopped; }));
    EXPECT_EQ(window->Model().Counts().Dropped(), 0u);
}

TEST_F(LabBrokerTest, WindowOpenedLaterShowsTheRetainedStates) {
    StartLoad({"--benches", "2", "--period", "1", "--duration", "1", "--end", "arret"});
    ASSERT_TRUE(load.waitForFinished(10000));
    auto window = OpenWindow();
    ASSERT_TRUE(RunUntil(*window, [&] {
        return AllAre(*window, {"banc000", "banc001"}, BenchStatus::Stopped);
    }));
}

TEST(LabProgram, RefusedOptionsExitWithTwoBeforeConnecting) {
    const QStringList cases[] = {
        {"--topic", "labo"},
        {"--mqtt", "127.0.0.1:1"},
        {"--mqtt", "127.0.0.1:99999", "--topic", "labo"},
        {"--mqtt", "127.0.0.1", "--topic", "labo/#"},
        {"--mqtt", "127.0.0.1", "--topic", "labo", "--port", "/dev/null"},
        {"--mqtt", "127.0.0.1", "--topic", "labo", "--mqtt-cafile", "/nulle/part.pem"},
        {"--config", "/nulle/part.conf"},
    };
    for (const QStringList& arguments : cases) {
        QProcess run;
        run.setProcessEnvironment([] {
            auto env = QProcessEnvironment::systemEnvironment();
            env.remove("DISPLAY");
            return env;
        }());
        run.start(MORVANE_LABO_EXE, arguments);
        ASSERT_TRUE(run.waitForFinished(5000));
        EXPECT_EQ(run.exitCode(), 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(run.readAllStandardError().startsWith("morvane-labo : "));
    }
}

}  // namespace
}  // namespace morvane
