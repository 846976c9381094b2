// The documented bridge between a building's broker and the central one, as two mosquitto
// processes on 127.0.0.1: simulated benches publish in the building, the lab view reads the
// centre, and a bench's last will crosses the bridge too.
#include <gtest/gtest.h>

#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <regex>
#include <sstream>

#include "lab_test_support.h"
#include "labo/lab_feed.h"
#include "labo/lab_window.h"
#include "support/mosquitto_broker.h"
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
    ASSERT_TRUE(load.waitForStarted(5000));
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
    ASSERT_TRUE(load.waitForFinished(15000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return statusOf("banc000") == BenchStatus::Offline &&
                   statusOf("banc001") == BenchStatus::Offline;
        },
        15000))
        << "the last wills cross the bridge";
    EXPECT_EQ(window.Model().Counts().Dropped(), 0u);
}

}  // namespace
}  // namespace morvane
