// The documented bridge between a building's broker and the central one, as two mosquitto
// processes on 127.0.0.1: simulated benches publish in the building, the lab view reads the
// centre, a bench's last will crosses the bridge too, and the building keeps the ticks of a
// link that is down until the centre is back.
#include <gtest/gtest.h>
#include <mosquitto.h>

#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "lab_test_support.h"
#include "labo/lab_feed.h"
#include "labo/lab_window.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_subscriber.h"
#include "support/qt_app.h"

namespace morvane {
namespace {

using testing::MosquittoBroker;

using testing::QuietLog;

// The bridge section of the example file (from its "connection" line on), aimed at the test's
// central broker instead of the site's.
std::string ExampleBridgeTo(int centralPort) {
    std::ifstream in(MORVANE_BRIDGE_EXAMPLE);
    std::stringstream text;
    text << in.rdbuf();
    std::string file = text.str();
    const auto from = file.find("\nconnection ");
    EXPECT_NE(from, std::string::npos) << "no bridge in " << MORVANE_BRIDGE_EXAMPLE;
    file = file.substr(from + 1);
    const std::string address = "address central.labo:1883";
    const auto at = file.find(address);
    EXPECT_NE(at, std::string::npos);
    return file.replace(at, address.size(), "address 127.0.0.1:" + std::to_string(centralPort));
}

TEST(MosquittoBridge, BenchesOfABuildingReachTheCentralLabView) {
    testing::EnsureApplication();
    MosquittoBroker central;
    ASSERT_TRUE(central.Start());
    MosquittoBroker building(MosquittoBroker::Options{}, ExampleBridgeTo(central.Port()));
    ASSERT_TRUE(building.Start());

    QTemporaryDir dir;
    QSettings settings(dir.filePath("labo.conf"), QSettings::IniFormat);
    LabWindow window("labo", "central", settings);
    QuietLog log;
    LabFeed feed(testing::LocalBroker(central.Port()), log, window);
    ASSERT_TRUE(feed.Start());

    QProcess load;
    load.start(MORVANE_LABO_LOAD_EXE, {"--port", QString::number(building.Port()), "--benches", "2",
                                       "--period", "1", "--duration", "3", "--end", "coupure"});
    ASSERT_TRUE(load.waitForStarted(30000));
    const auto statusOf = [&](const char* bench) {
        const auto index = window.Model().Find(bench);
        return index ? window.Model().At(*index).Status(window.Clock()) : BenchStatus::Unknown;
    };
    const auto ticksOf = [&](const char* bench) {
        const auto index = window.Model().Find(bench);
        return index ? window.Model().At(*index).History().Size() : 0u;
    };
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return ticksOf("banc000") >= 2 && ticksOf("banc001") >= 2; }, 15000))
        << "the ticks cross the bridge";
    ASSERT_TRUE(load.waitForFinished(30000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return statusOf("banc000") == BenchStatus::Offline &&
                   statusOf("banc001") == BenchStatus::Offline;
        },
        15000))
        << "the last wills cross the bridge";
    EXPECT_EQ(window.Model().Counts().Dropped(), 0u);
}

// A reader of the central broker whose session the broker keeps while it is away, and across the
// broker's own restart (the centre keeps its sessions, as the example's "persistence true"):
// what crosses the bridge then waits for it rather than being lost between two connections.
class KeptReader {
  public:
    explicit KeptReader(int port) : port_(port) {
        mosquitto_lib_init();
        client_ = mosquitto_new("morvane-test-lecteur-central", false, this);
        mosquitto_message_callback_set(client_,
                                       [](mosquitto*, void* self, const mosquitto_message* m) {
                                           const auto* bytes = static_cast<const char*>(m->payload);
                                           static_cast<KeptReader*>(self)->messages_.emplace_back(
                                               m->topic, std::string(bytes, bytes + m->payloadlen));
                                       });
        mosquitto_subscribe_callback_set(client_, [](mosquitto*, void* self, int, int, const int*) {
            static_cast<KeptReader*>(self)->subscribed_ = true;
        });
    }
    ~KeptReader() {
        mosquitto_disconnect(client_);
        mosquitto_destroy(client_);
    }
    KeptReader(const KeptReader&) = delete;
    KeptReader& operator=(const KeptReader&) = delete;

    // Connects (again), subscribes at QoS 1 to the benches' ticks, waits for the broker's answer.
    bool Connect() {
        subscribed_ = false;
        if (mosquitto_connect(client_, "127.0.0.1", port_, 60) != MOSQ_ERR_SUCCESS)
            return false;
        mosquitto_subscribe(client_, nullptr, "labo/+/mesures", 1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!subscribed_ && std::chrono::steady_clock::now() < deadline)
            mosquitto_loop(client_, 50, 1);
        return subscribed_;
    }
    void Pump() { mosquitto_loop(client_, 0, 1); }
    std::size_t CountOn(const std::string& topic) const {
        std::size_t count = 0;
        for (const auto& [where, payload] : messages_)
            count += where == topic ? 1 : 0;
        return count;
    }

  private:
    int port_;
    mosquitto* client_;
    bool subscribed_ = false;
    std::vector<std::pair<std::string, std::string>> messages_;
};

// Ticks published for one bench while the link is down: the number the load tool reports.
int PublishWhileDown(int port, const char* first, const char* qos) {
    QProcess load;
    load.start(MORVANE_LABO_LOAD_EXE,
               {"--port", QString::number(port), "--benches", "1", "--first", first, "--qos", qos,
                "--period", "0.1", "--duration", "1", "--end", "arret"});
    if (!load.waitForFinished(30000) || load.exitCode() != 0)
        return -1;
    return QString::fromUtf8(load.readAllStandardOutput()).section(' ', 0, 0).toInt();
}

// The centre stopped (the link between the buildings down), ticks published in the building,
// the centre started again on its port: the building's bridge, with its kept session, sends the
// QoS 1 ticks it held (the recorder's ticks are QoS 1); ticks sent at QoS 0 are not held.
TEST(MosquittoBridge, TheBuildingKeepsTheTicksOfALinkThatIsDownAndSendsThemOnceItIsBack) {
    testing::EnsureApplication();
    QTemporaryDir kept;
    MosquittoBroker central(MosquittoBroker::Options{
        {},
        false,
        {"persistence true", "persistence_location " + kept.path().toStdString() + "/"}});
    ASSERT_TRUE(central.Start());
    MosquittoBroker building(MosquittoBroker::Options{}, ExampleBridgeTo(central.Port()));
    ASSERT_TRUE(building.Start());
    KeptReader reader(central.Port());
    ASSERT_TRUE(reader.Connect());
    // The bridge is up once a tick crosses it.
    ASSERT_EQ(PublishWhileDown(building.Port(), "9", "1"), 10);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            reader.Pump();
            return reader.CountOn("labo/banc009/mesures") == 10;
        },
        15000));

    // The building tells on its own broker when its bridge is up ("1") or down ("0").
    testing::MqttSubscriber bridgeState(building.Port(), "$SYS/broker/connection/+/state");
    ASSERT_TRUE(bridgeState.Ready());
    const auto bridgeDown = [&] {
        bridgeState.Pump();
        const auto& states = bridgeState.Messages();
        return !states.empty() && states.back().payload == "0";
    };
    central.Stop();
    ASSERT_TRUE(QTest::qWaitFor(bridgeDown, 30000)) << "the building sees its bridge drop";
    const int heldTicks = PublishWhileDown(building.Port(), "0", "1");
    const int lostTicks = PublishWhileDown(building.Port(), "1", "0");
    ASSERT_EQ(heldTicks, 10);
    ASSERT_EQ(lostTicks, 10);
    reader.Pump();  // the reader sees its connection gone
    ASSERT_TRUE(central.Start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return reader.Connect(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            reader.Pump();
            return reader.CountOn("labo/banc000/mesures") == 10;
        },
        40000))
        << reader.CountOn("labo/banc000/mesures") << " of the 10 held ticks came";
    QTest::qWait(500);
    reader.Pump();
    EXPECT_EQ(reader.CountOn("labo/banc000/mesures"), 10u) << "each held tick once";
    EXPECT_EQ(reader.CountOn("labo/banc001/mesures"), 0u) << "QoS 0 ticks are not held";
}

}  // namespace
}  // namespace morvane
