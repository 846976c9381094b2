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
#include <chrono>
#include <cstdio>
#include <functional>

#include "lab_test_support.h"
#include "labo/alarm_history.h"
#include "labo/alarm_panel.h"
#include "labo/lab_feed.h"
#include "labo/lab_window.h"
#include "labo/labo_options.h"
#include "labo/tile_grid.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_subscriber.h"
#include "support/qt_app.h"

namespace morvane {
namespace {

using testing::MosquittoBroker;

using testing::QuietLog;

// The tests run the lab window against a live broker and real child processes, then compare its
// model, texts and tiles with what was published. Data goes from a publisher (recorder, load tool
// or Stranger) to the broker, then through LabFeed into the window; each hop is asynchronous, so
// tests poll for a result instead of expecting it at once. The broker must be started first,
// because the feed and the publishers need its port. LabStrangerTest adds a clock set by hand, so
// that delays of minutes or of an hour pass at once.
class LabBrokerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::EnsureApplication();
        ASSERT_TRUE(broker.Start());
    }
    void TearDown() override {
        for (QProcess* process : {&load, &recorder, &board}) {
            // A process that is not running has the id 0, and kill(0, ...) would signal the test's
            // own process group, hence the check. SIGCONT is for the load tool, which a test may
            // have left stopped.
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
        // A second call replaces the feed, so a window opened earlier receives nothing more from
        // then on.
        feed = std::make_unique<LabFeed>(testing::LocalBroker(broker.Port()), log, *window);
        // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
        EXPECT_TRUE(feed->Start());
        return window;
    }
    void StartLoad(const QStringList& arguments) {
        load.start(MORVANE_LABO_LOAD_EXE,
                   QStringList{"--port", QString::number(broker.Port())} + arguments);
        ASSERT_TRUE(load.waitForStarted(30000));
    }
    void StartRecorder() {
        board.start(MORVANE_BOARD_EXE, {"--link", dir.filePath("carte"), "--count", "1=0x020000"});
        ASSERT_TRUE(board.waitForStarted(30000));
        // The board's first output is taken as the sign that its link is there; the recorder opens
        // that link as its port, so it must not start before.
        ASSERT_TRUE(board.waitForReadyRead(30000));
        recorder.start(MORVANE_RECORD_EXE, {"--port", dir.filePath("carte"), "--period", "1",
                                            "--mqtt", Broker(), "--topic", "labo/reel"});
        ASSERT_TRUE(recorder.waitForStarted(30000));
    }
    // Runs the window's event loop until `done`, refreshing it as its timers would.
    static bool RunUntil(LabWindow& window, const std::function<bool()>& done,
                         int timeoutMs = 30000) {
        // Only the 50 ms waits are counted, not the time spent refreshing, so the real limit is
        // somewhat longer. The default of 30000 gives 600 rounds.
        for (int waited = 0; waited < timeoutMs; waited += 50) {
            window.RefreshNow();
            if (done())
                return true;
            QTest::qWait(50);
        }
        // One more look after the last wait, so that a result which came during it is not reported
        // as a timeout.
        window.RefreshNow();
        return done();
    }
    static BenchStatus StatusOf(LabWindow& window, const std::string& bench) {
        const auto index = window.Model().Find(bench);
        // A bench the model does not know reads as Unknown, so it can be polled before its first
        // message. The time comes from the window's own Clock, which a test may have replaced.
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
    // Built from dir, so it must stay declared after it.
    QSettings settings{dir.filePath("labo.conf"), QSettings::IniFormat};
    QuietLog log;
    // Declared after the log that the feed is given, so that it is destroyed before that log.
    std::unique_ptr<LabFeed> feed;
    // These last members are destroyed first; TearDown has ended the processes by then.
    QProcess load, recorder, board;
};

TEST_F(LabBrokerTest, RecordersThroughWillStopSilenceThresholdAndBrokerRestart) {
    // The limit of 2.0 V lies under the 2.502 V measured, so the recorder's ticks must raise
    // exactly one alarm. It is stored before the window opens, to be there when the settings are
    // read.
    settings.setValue("seuils/reel/canal1/max", 2.0);  // the board gives 2.502 V on channel 1
    auto window = OpenWindow();
    StartRecorder();
    StartLoad({"--benches", "3", "--period", "1", "--duration", "60", "--end", "coupure"});
    const auto benches = {"banc000", "banc001", "banc002", "reel"};
    // Being online is told by a state message and carries no voltages, so the wait also asks for a
    // first tick from "reel", which the next lines read.
    ASSERT_TRUE(RunUntil(*window, [&] {
        const auto reel = window->Model().Find("reel");
        return AllAre(*window, benches, BenchStatus::Online) && reel &&
               window->Model().At(*reel).Latest();
    })) << window->Counts().text().toStdString();
    EXPECT_EQ(window->BrokerStatus().text(), "Courtier " + Broker() + " : connecté");
    // This reference is used until the end of the test, so it relies on the bench staying in the
    // model: nothing here forgets it.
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
    // The stopped process keeps its connections open, so the broker has no reason yet to give a
    // last will: the window must find the silence by itself, from the missing ticks.
    ASSERT_TRUE(RunUntil(*window, [&] {
        return AllAre(*window, {"banc000", "banc001", "banc002"}, BenchStatus::Silent);
    }));
    // The recorder is a process of its own and still ticks, so the silence must not spread to its
    // bench.
    EXPECT_EQ(StatusOf(*window, "reel"), BenchStatus::Online);
    // Their connections gone, the broker gives their last will.
    load.kill();
    ASSERT_TRUE(load.waitForFinished(30000));
    ASSERT_TRUE(RunUntil(*window, [&] {
        return AllAre(*window, {"banc000", "banc001", "banc002"}, BenchStatus::Offline);
    }));

    // The broker away: the window says so and keeps what it has. A tick on its way when the
    // broker stopped may still come, but before the loss is told: the client hands both over
    // in the order they came.
    broker.Stop();
    ASSERT_TRUE(RunUntil(*window, [&] {
        return window->BrokerStatus().text().contains("injoignable");
    })) << window->BrokerStatus().text().toStdString();
    // Read only after the loss is shown, because a last tick may still be taken up to that moment.
    const std::int64_t atLoss = reel.Latest()->EpochSeconds;
    // Until the broker is back, nothing changes: not after a failed attempt to reconnect either.
    const QString attemptFailed = "MQTT " + Broker() + " injoignable";
    // The first loss already says "injoignable"; this longer text, with the address, is the one
    // that tells of a failed attempt.
    ASSERT_TRUE(RunUntil(*window, [&] {
        return window->BrokerStatus().text().contains(attemptFailed);
    })) << window->BrokerStatus().text().toStdString();
    // The three simulated benches and "reel": losing the broker removes none of them, even those
    // already offline.
    EXPECT_EQ(window->Model().BenchCount(), 4u);
    EXPECT_EQ(reel.Latest()->EpochSeconds, atLoss);
    ASSERT_TRUE(broker.Start());
    ASSERT_TRUE(RunUntil(
        *window,
        [&] {
            // Asks for a tick at least two seconds newer than the last one seen: with 100 at the
            // loss, 101 is not enough and 102 is. This shows that ticks flow again after the
            // restart.
            return window->BrokerStatus().text().endsWith("connecté") &&
                   reel.Latest()->EpochSeconds > atLoss + 1;
        },
        40000))
        << window->BrokerStatus().text().toStdString();
    EXPECT_EQ(StatusOf(*window, "reel"), BenchStatus::Online);

    // A recorder ended cleanly says so.
    ::kill(static_cast<pid_t>(recorder.processId()), SIGTERM);
    ASSERT_TRUE(recorder.waitForFinished(30000));
    ASSERT_TRUE(
        RunUntil(*window, [&] { return StatusOf(*window, "reel") == BenchStatus::Stopped; }));
    // Nothing was refused during the whole run, including the stop and the restart of the broker.
    EXPECT_EQ(window->Model().Counts().Dropped(), 0u);
}

// A stranger on the site broker: publishes what it likes, retained or not, through the same
// client the programs use.
class Stranger {
  public:
    explicit Stranger(int port) : port_(port), client_(testing::LocalBroker(port), log_) {}
    bool Connect() {
        if (!client_.Start())
            return false;
        // Start only sets the client going; the connection comes later and is polled every 20 ms
        // for about 30 s.
        for (int waited = 0; waited < 30000 && !client_.Connected(); waited += 20)
            QTest::qWait(20);
        return client_.Connected();
    }
    // Must be called before Connect: in MQTT the will travels in the connection request, and the
    // broker keeps it for that session. It is sent at QoS 1 and retained.
    void SetWill(const std::string& topic, const std::string& payload) {
        client_.SetWill(topic, payload, 1, true);
    }
    void Publish(const std::string& topic, const std::string& payload, bool retain = false) {
        client_.Publish(topic, payload, 1, retain);
    }
    // Waits until the broker took everything published so far: the broker takes one client's
    // messages in order, so once a marker published last has come through, the rest is there.
    bool Flush() {
        // The marker lies outside "labo/", so that a window following that prefix never counts it.
        const std::string marker = "essai/vidage";
        // The marker is retained, so the watcher of a second flush may first be given "1" from the
        // previous one; the growing number makes it wait for "2".
        const std::string number = std::to_string(++flushes_);
        // Subscribed before the marker is published, and given up at once if the subscription does
        // not come.
        testing::MqttSubscriber watcher(port_, marker);
        if (!watcher.Ready())
            return false;
        client_.Publish(marker, number, 1, true);
        for (int waited = 0; waited < 30000; waited += 20) {
            watcher.Pump();
            const auto seen = watcher.On(marker);
            if (!seen.empty() && seen.back().payload == number)
                return true;
            QTest::qWait(20);
        }
        return false;
    }

  private:
    int port_;
    int flushes_ = 0;
    // The client is built with this log, so the log must be declared before it and outlive it.
    QuietLog log_;
    MqttClient client_;
};

// The recorder's tick at `epoch` (UTC), channel 0 at `volts`, channel 6 as given.
std::string TickAt(std::int64_t epoch, double volts = 1.0,
                   const char* channel6 = "\"tension\":0.500,\"mesure\":true") {
    // Splits the time into whole days and the seconds left: 90061 gives day 1 and second 3661,
    // written as 1970-01-02T01:01:01+00:00. The split holds for times from 1970 on; a negative one
    // would leave a negative remainder.
    const std::int64_t day = epoch / 86400, second = epoch % 86400;
    const std::chrono::year_month_day date{std::chrono::sys_days(std::chrono::days(day))};
    char json[700];
    // Channels 1 to 5 have fixed voltages equal to their number, which tests can look for.
    // snprintf cuts a text that is too long instead of overrunning the buffer, so a much longer
    // channel 6 would give broken JSON.
    std::snprintf(json, sizeof json,
                  "{\"heure\":\"%04d-%02u-%02uT%02lld:%02lld:%02lld+00:00\",\"canaux\":["
                  "{\"canal\":0,\"tension\":%.3f,\"mesure\":true},"
                  "{\"canal\":1,\"tension\":1.000,\"mesure\":true},"
                  "{\"canal\":2,\"tension\":2.000,\"mesure\":true},"
                  "{\"canal\":3,\"tension\":3.000,\"mesure\":true},"
                  "{\"canal\":4,\"tension\":4.000,\"mesure\":true},"
                  "{\"canal\":5,\"tension\":5.000,\"mesure\":true},"
                  "{\"canal\":6,%s}]}",
                  int(date.year()), unsigned(date.month()), unsigned(date.day()),
                  static_cast<long long>(second / 3600), static_cast<long long>(second / 60 % 60),
                  static_cast<long long>(second % 60), volts, channel6);
    return json;
}

// Dates in ticks follow the real clock, while the window's delays in these tests follow nowMs,
// which starts at 0. The two are independent: moving one leaves the other alone.
std::int64_t WallSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The window on a clock the test moves, fed by the real broker.
class LabStrangerTest : public LabBrokerTest {
  protected:
    void SetUp() override {
        // Comes first, since the stranger needs the port of a broker that is already running.
        LabBrokerTest::SetUp();
        stranger = std::make_unique<Stranger>(broker.Port());
        ASSERT_TRUE(stranger->Connect());
    }
    // Once the window has the probe the broker kept, it is subscribed: what is published next
    // reaches it. The probe is then forgotten.
    std::unique_ptr<LabWindow> OpenClockedWindow() {
        stranger->Publish("labo/sonde/etat", "en ligne", true);
        // The probe must be on the broker before the window subscribes, or it would not be given
        // as a retained message.
        EXPECT_TRUE(stranger->Flush());
        auto window = OpenWindow();
        // The lambda reads nowMs at each call, so a test moves the window's time just by assigning
        // it.
        window->Clock = [this] { return nowMs; };
        EXPECT_TRUE(RunUntil(*window, [&] { return window->Model().Find("sonde").has_value(); }));
        // Leaves the model without the probe, so that tests can count benches exactly. The broker
        // still has it, and gives it again to the next window.
        window->Model().Forget("sonde");
        window->RefreshNow();
        return window;
    }
    // Publishes, then lets the window take what the broker passes on.
    void Publish(LabWindow& window, const std::string& topic, const std::string& payload,
                 bool retain = false) {
        // Read before publishing, so that a quick answer is not missed. Refused messages count
        // too: the wait ends whether the window takes the message or drops it, and a test can then
        // look at the reason.
        const std::uint64_t before = Received(window);
        stranger->Publish(topic, payload, retain);
        ASSERT_TRUE(RunUntil(window, [&] { return Received(window) > before; }))
            << topic << " " << payload;
    }
    static std::uint64_t Received(LabWindow& window) {
        return window.Model().Counts().Taken + window.Model().Counts().Dropped();
    }
    // The bench must already be known, because the result of Find is used without a check.
    static const Bench& BenchOf(LabWindow& window, const std::string& name) {
        return window.Model().At(*window.Model().Find(name));
    }

    std::unique_ptr<Stranger> stranger;
    std::int64_t nowMs = 0;
};

TEST_F(LabStrangerTest, ForgedOrRetainedTicksNeverFreezeABenchAndItsClockMayStepBack) {
    const std::int64_t now = WallSeconds();
    // Retained on the broker before the window starts: old news, whatever its date.
    stranger->Publish("labo/b/mesures", TickAt(4102444800, 9.0), true);
    ASSERT_TRUE(stranger->Flush());
    auto window = OpenClockedWindow();
    // The old tick is counted but creates no bench: only live ticks say that a bench is there.
    ASSERT_TRUE(RunUntil(*window, [&] { return window->Model().Counts().RetainedTicks == 1; }));
    EXPECT_EQ(window->Model().BenchCount(), 0u);
    Publish(*window, "labo/b/mesures", TickAt(now - 5, 1.0));
    // A forged tick dated 2099, live this time: refused, counted.
    Publish(*window, "labo/b/mesures", TickAt(4102444800, 9.0));
    EXPECT_EQ(window->Model().Counts().TooFarAhead, 1u);
    nowMs = 1000;
    Publish(*window, "labo/b/mesures", TickAt(now - 4, 2.0));
    // Had the forged date been kept as the latest, this tick would look decades old and the bench
    // would stay frozen on its earlier values.
    EXPECT_EQ(BenchOf(*window, "b").Latest()->EpochSeconds, now - 4);
    EXPECT_DOUBLE_EQ(BenchOf(*window, "b").Latest()->Volts[0], 2.0);
    // The bench's clock steps back 90 s: its values are shown all the same, the bench live.
    for (int k = 0; k < 3; ++k) {
        // The three ticks are dated now - 94, - 93 and - 92, against now - 4 for the last one,
        // with 3, 4 and 5 V. Each must replace the values although its date is older.
        nowMs += 1000;
        Publish(*window, "labo/b/mesures", TickAt(now - 94 + k, 3.0 + k));
        EXPECT_DOUBLE_EQ(BenchOf(*window, "b").Latest()->Volts[0], 3.0 + k);
        EXPECT_EQ(StatusOf(*window, "b"), BenchStatus::Online);
    }
    // One retained tick and one too far ahead; the three ticks from the clock that stepped back
    // are not among the refusals.
    EXPECT_EQ(window->Model().Counts().Dropped(), 2u);
    EXPECT_TRUE(window->Counts().text().contains(QStringLiteral("refusés : 2")))
        << window->Counts().text().toStdString();
}

TEST_F(LabStrangerTest, TicksBeatAStaleLastWillAndTheStateComesBackWhenTheyStop) {
    auto window = OpenClockedWindow();
    const std::int64_t now = WallSeconds();
    // Ticks at 0, 1000 and 2000 ms let the window learn a period of one second, on which the last
    // step of this test depends.
    for (int k = 0; k < 3; ++k) {
        nowMs = k * 1000;
        Publish(*window, "labo/b/mesures", TickAt(now - 10 + k));
    }
    // An old session of the recorder drops: the broker gives its will while the bench ticks on.
    {
        // The inner block ends this session without an announced stop, so the broker gives its
        // will. The will is set before Connect, as it must be.
        Stranger oldSession(broker.Port());
        oldSession.SetWill("labo/b/etat", "hors ligne");
        ASSERT_TRUE(oldSession.Connect());
    }
    // The will came after the last tick, so it holds for now; the next tick, at 3000 ms, is newer
    // and puts the bench back online.
    ASSERT_TRUE(RunUntil(*window, [&] { return StatusOf(*window, "b") == BenchStatus::Offline; }));
    nowMs = 3000;
    Publish(*window, "labo/b/mesures", TickAt(now - 7));
    EXPECT_EQ(StatusOf(*window, "b"), BenchStatus::Online);
    // A second recorder on the same topic stops: the bench ticks on.
    Publish(*window, "labo/b/etat", "arrêté", true);
    EXPECT_EQ(StatusOf(*window, "b"), BenchStatus::Stopped);
    nowMs = 4000;
    Publish(*window, "labo/b/mesures", TickAt(now - 6));
    EXPECT_EQ(StatusOf(*window, "b"), BenchStatus::Online);
    window->RefreshNow();
    EXPECT_TRUE(window->TileOf("b")->Summary().contains(QStringLiteral("en ligne")));
    // The ticks stop: the published state again.
    nowMs = 4000 + 3001;
    window->RefreshNow();
    EXPECT_EQ(StatusOf(*window, "b"), BenchStatus::Stopped);
}

TEST_F(LabStrangerTest, RetainedOnlineWithNoTickTurnsSilentWithinThreeMinutes) {
    stranger->Publish("labo/b/etat", "en ligne", true);
    ASSERT_TRUE(stranger->Flush());
    auto window = OpenClockedWindow();
    ASSERT_TRUE(RunUntil(*window, [&] { return StatusOf(*window, "b") == BenchStatus::Online; }));
    // The limit itself still counts as online: the state was taken at 0, so 180000 ms is within it
    // and 180001, just below, is past it.
    nowMs = 3 * 60 * 1000;
    window->RefreshNow();
    EXPECT_EQ(StatusOf(*window, "b"), BenchStatus::Online);
    nowMs = 3 * 60 * 1000 + 1;
    window->RefreshNow();
    EXPECT_EQ(StatusOf(*window, "b"), BenchStatus::Silent);
    EXPECT_TRUE(window->TileOf("b")->Summary().contains(QStringLiteral("muet")));
}

// A broker that keeps its retained messages across a restart, as a site's does.
TEST(LabRetainedAgain, StateGivenAgainAtAReconnectionIsNoNews) {
    testing::EnsureApplication();
    QTemporaryDir dir;
    MosquittoBroker::Options options;
    // With its retained messages saved on disk, the broker gives the state again after its
    // restart, which is the repeat this test is about.
    options.settings = {"persistence true",
                        "persistence_location " + dir.path().toStdString() + "/"};
    MosquittoBroker broker(options);
    ASSERT_TRUE(broker.Start());
    Stranger stranger(broker.Port());
    ASSERT_TRUE(stranger.Connect());
    stranger.Publish("labo/b/etat", "en ligne", true);
    ASSERT_TRUE(stranger.Flush());
    QSettings settings(dir.filePath("labo.conf"), QSettings::IniFormat);
    LabWindow window("labo", "127.0.0.1", settings);
    std::int64_t nowMs = 0;
    window.Clock = [&nowMs] { return nowMs; };
    QuietLog log;
    LabFeed feed(testing::LocalBroker(broker.Port()), log, window);
    ASSERT_TRUE(feed.Start());
    const auto taken = [&window] { return window.Model().Counts().Taken; };
    for (int waited = 0; waited < 30000 && taken() < 1; waited += 50)
        QTest::qWait(50);
    // Exactly one message so far, so that the second one awaited below can only be the state given
    // again.
    ASSERT_EQ(taken(), 1u);
    nowMs = 3 * 60 * 1000 + 1;
    EXPECT_EQ(window.Model().At(0).Status(nowMs), BenchStatus::Silent);
    broker.Stop();
    ASSERT_TRUE(broker.Start());
    // The clock stays at 180001 ms meanwhile. If the repeated state passed for fresh news, its age
    // would be 0 and the bench would be online again; it must stay silent.
    for (int waited = 0; waited < 40000 && taken() < 2; waited += 50)
        QTest::qWait(50);
    ASSERT_EQ(taken(), 2u);
    EXPECT_EQ(window.Model().At(0).Status(nowMs), BenchStatus::Silent);
}

TEST_F(LabStrangerTest, ChannelNeverMeasuredAndSilentBoardAreShown) {
    auto window = OpenClockedWindow();
    // The null voltage comes with "mesure" false. The other channels are still measured, and the
    // tile must show both kinds side by side.
    Publish(*window, "labo/b/mesures",
            TickAt(WallSeconds(), 1.0, "\"tension\":null,\"mesure\":false"));
    Publish(*window, "labo/b/etat", "carte muette", true);
    window->RefreshNow();
    // No time has passed since the tick, but the state came after it, so the state is the one
    // shown.
    EXPECT_EQ(StatusOf(*window, "b"), BenchStatus::BoardSilent);
    const QString summary = window->TileOf("b")->Summary();
    EXPECT_TRUE(summary.contains(QStringLiteral("carte muette"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("canal 6 : non mesuré"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("canal 5 : 5"))) << summary.toStdString();
}

TEST_F(LabStrangerTest, NamesThatPassForAnotherAreRefused) {
    auto window = OpenClockedWindow();
    const std::string tick = TickAt(WallSeconds());
    Publish(*window, "labo/banc1/mesures", tick);
    // The names are "banc1" with an invisible zero-width space, a right-to-left override that
    // makes "1cnab" display as "banc1", and "banc1" with a space at the end. The second literal is
    // cut in two because a hexadecimal escape takes in all the hex digits that follow, here "1c".
    for (const char* name : {"banc1\xe2\x80\x8b",
                             "\xe2\x80\xae"
                             "1cnab",
                             "banc1 "})
        Publish(*window, std::string("labo/") + name + "/mesures", tick);
    EXPECT_EQ(window->Model().BenchCount(), 1u);
    EXPECT_EQ(window->Model().Counts().BadTopic, 3u);
}

TEST_F(LabStrangerTest, TheSiteFollowsItsBenchesForgetsOneAndJunkExpires) {
    for (int k = 0; k < 20; ++k)
        stranger->Publish("labo/rebut" + std::to_string(k) + "/etat", "en ligne", true);
    stranger->Publish("labo/salle-b-1/etat", "arrêté", true);
    ASSERT_TRUE(stranger->Flush());
    auto window = OpenClockedWindow();
    // An entry ending in "*" stands for all names with that beginning. Of the 21 states kept by
    // the broker, only that of "salle-b-1" matches the list.
    window->Model().Follow({"banc1", "salle-b-*"});
    ASSERT_TRUE(RunUntil(*window, [&] {
        return window->Model().BenchCount() == 1 && window->Model().Find("salle-b-1");
    }));
    Publish(*window, "labo/rebut0/etat", "en ligne");
    Publish(*window, "labo/banc2/mesures", TickAt(WallSeconds()));
    // One state and one tick from benches outside the list; the retained junk adds nothing to this
    // count.
    EXPECT_EQ(window->Model().Counts().NotFollowed, 2u);
    EXPECT_EQ(window->Model().BenchCount(), 1u);
    Publish(*window, "labo/banc1/mesures", TickAt(WallSeconds()));
    window->RefreshNow();
    ASSERT_EQ(window->Grid().Tiles().size(), 2u);

    // Forgotten from its tile's menu, the bench goes, and comes back with its next tick.
    emit window->TileOf("banc1")->ForgetAsked(*window->Model().Find("banc1"));
    ASSERT_TRUE(RunUntil(*window, [&] { return window->Grid().Tiles().size() == 1; }));
    EXPECT_FALSE(window->Model().Find("banc1"));
    EXPECT_NE(window->TileOf("salle-b-1"), nullptr);
    // Forgetting removes the bench but not its entry in the followed list, so its next tick is
    // welcome.
    Publish(*window, "labo/banc1/mesures", TickAt(WallSeconds()));
    ASSERT_TRUE(RunUntil(*window, [&] { return window->Grid().Tiles().size() == 2; }));

    // With no list, junk that never ticks leaves after an hour.
    auto open = OpenClockedWindow();
    // The new window has a model of its own and no list, so it takes the twenty junk names and
    // "salle-b-1". "banc1" is missing because its ticks were not retained.
    ASSERT_TRUE(RunUntil(*open, [&] { return open->Model().BenchCount() == 21; }));
    Publish(*open, "labo/banc1/mesures", TickAt(WallSeconds()));
    // One millisecond past the limit. "salle-b-1" leaves with the junk, as it has a state but
    // never ticked here; "banc1" ticked once and stays, however old that tick is.
    nowMs = NeverTickedExpirySeconds * 1000 + 1;
    ASSERT_TRUE(RunUntil(*open, [&] { return open->Model().BenchCount() == 1; }));
    EXPECT_EQ(open->Grid().Tiles().size(), 1u);
    EXPECT_NE(open->TileOf("banc1"), nullptr);
}

TEST_F(LabStrangerTest, AnotherPublishersJsonIsRead) {
    auto window = OpenClockedWindow();
    // Valid JSON unlike the recorder's: spaces and line breaks, integers and an exponent as
    // voltages, an unknown key in a channel and another at the top, and the time after the
    // channels.
    const std::string json =
        "{\n  \"canaux\": [\n"
        "    {\"canal\": 0, \"tension\": 1.5, \"mesure\": true},\n"
        "    {\"canal\": 1, \"tension\": 1, \"mesure\": true},\n"
        "    {\"canal\": 2, \"tension\": 2e0, \"mesure\": true},\n"
        "    {\"canal\": 3, \"tension\": 3.0, \"mesure\": true},\n"
        "    {\"canal\": 4, \"tension\": 4, \"mesure\": true},\n"
        "    {\"canal\": 5, \"tension\": 5, \"mesure\": true, \"unite\": \"V\"},\n"
        "    {\"canal\": 6, \"tension\": null, \"mesure\": false}\n"
        "  ],\n  \"source\": \"python\",\n  \"heure\": \"" +
        [] {
            std::string t = TickAt(WallSeconds());
            // The text of TickAt opens with ten characters, {"heure":", and the time that follows
            // is 25 characters long, offset included.
            return t.substr(10, 25);
        }() +
        "\"\n}\n";
    Publish(*window, "labo/python/mesures", json);
    EXPECT_EQ(window->Model().Counts().Dropped(), 0u) << json;
    ASSERT_TRUE(window->Model().Find("python"));
    EXPECT_DOUBLE_EQ(BenchOf(*window, "python").Latest()->Volts[0], 1.5);
    EXPECT_EQ(StatusOf(*window, "python"), BenchStatus::Online);
}

TEST(LabOptions, TheSitesBenchesFromTheCommandLineOrItsFile) {
    QTemporaryDir dir;
    const std::string conf = dir.filePath("labo.conf").toStdString();
    std::FILE* file = std::fopen(conf.c_str(), "w");
    std::fputs("mqtt = 127.0.0.1\ntopic = labo\nbancs = banc1, salle-b-*\n", file);
    std::fclose(file);
    const auto read = LoadLaboOptions({"--config", conf, "--bancs=banc9"});
    ASSERT_TRUE(read.options) << read.error;
    // The command line adds to the file's list instead of replacing it, and comes after it.
    EXPECT_EQ(read.options->Benches, (std::vector<std::string>{"banc1", "salle-b-*", "banc9"}));
    // An empty entry, a "/" that would make two topic levels, and "#", a wildcard in MQTT: none of
    // them can name a bench.
    for (const char* refused : {"a,,b", "labo/b", "b#"}) {
        const auto bad = LoadLaboOptions({"--mqtt", "h", "--topic", "labo", "--bancs", refused});
        EXPECT_FALSE(bad.options) << refused;
        EXPECT_TRUE(bad.error.starts_with("--bancs : ")) << bad.error;
    }
}

// A bench whose recorder is cut off: the broker publishes its last will, the bench shows "hors
// ligne", and after the site's delay its alarm is raised, told in the panel and kept in the
// history file.
TEST_F(LabBrokerTest, BenchCutOffRaisesItsStateAlarmKeptInTheHistory) {
    auto window = OpenWindow();
    window->Model().SetStateAlarmDelay(1);
    const QString history = dir.filePath("alarmes.tsv");
    // Set before the load tool starts, so that the alarm finds the file when it is raised.
    window->SetAlarmHistory(history);
    StartLoad({"--benches", "1", "--period", "1", "--duration", "3", "--end", "coupure"});
    ASSERT_TRUE(RunUntil(
        *window, [&] { return window->Alarms().Table().rowCount() == 1; }, 30000));
    QTableWidget& table = window->Alarms().Table();
    EXPECT_EQ(table.item(0, AlarmPanel::BenchColumn)->text(), "banc000");
    // An alarm about the bench itself has "état" where a threshold alarm has the channel number.
    EXPECT_EQ(table.item(0, AlarmPanel::ChannelColumn)->text(), "état");
    EXPECT_EQ(table.item(0, AlarmPanel::ValueColumn)->text(), "hors ligne");
    EXPECT_EQ(StatusOf(*window, "banc000"), BenchStatus::Offline);
    const std::vector<QStringList> lines = window->History()->Read();
    ASSERT_EQ(lines.size(), 1u);
    // Compares the four fields after the first one, which is left out.
    EXPECT_EQ(lines[0].mid(1, 4), (QStringList{"levée", "banc000", "état", "hors ligne"}));
}

TEST_F(LabBrokerTest, WindowOpenedLaterShowsTheRetainedStates) {
    StartLoad({"--benches", "2", "--period", "1", "--duration", "1", "--end", "arret"});
    // The load tool has ended before the window opens, so the states can only come from what the
    // broker retained.
    ASSERT_TRUE(load.waitForFinished(30000));
    auto window = OpenWindow();
    ASSERT_TRUE(RunUntil(*window, [&] {
        return AllAre(*window, {"banc000", "banc001"}, BenchStatus::Stopped);
    }));
}

TEST(LabProgram, RefusedOptionsExitWithTwoBeforeConnecting) {
    // A missing broker, a missing prefix, a port above 65535, a wildcard in the prefix, an option
    // that belongs to the recorder, and two files that do not exist.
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
            // With no X display given, the refusal cannot depend on opening a window first.
            env.remove("DISPLAY");
            return env;
        }());
        run.start(MORVANE_LABO_EXE, arguments);
        ASSERT_TRUE(run.waitForFinished(30000));
        EXPECT_EQ(run.exitCode(), 2) << arguments.join(' ').toStdString();
        // The message must start with the program's name, so that whoever reads the errors knows
        // where it comes from.
        EXPECT_TRUE(run.readAllStandardError().startsWith("morvane-labo : "));
    }
}

}  // namespace
}  // namespace morvane
