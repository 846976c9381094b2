// The MQTT publisher against a real mosquitto broker that the test starts, stops and restarts.
#include "recorder/mqtt_publisher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "recorder/measurement_message.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_subscriber.h"

namespace morvane {
namespace {

using testing::MosquittoBroker;
using testing::MqttSubscriber;

class CollectedLog : public EventLog {
  public:
    std::vector<std::string> lines;
    void Event(std::string_view text) override {
        lines.emplace_back(text);
        if (std::getenv("MORVANE_TEST_VERBOSE") != nullptr)
            std::fprintf(stderr, "log: %s\n", lines.back().c_str());
    }
    int Count(std::string_view part) const {
        int count = 0;
        for (const std::string& line : lines)
            count += line.find(part) != std::string::npos;
        return count;
    }
};

void EnsureCoreApplication() {
    static int argc = 1;
    static char name[] = "recorder_tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        new QCoreApplication(argc, argv);
}

// Runs the event loop (the publisher's only driver) until `done`, reading the subscribers
// between turns.
bool RunUntil(const std::function<bool()>& done, std::vector<MqttSubscriber*> subscribers = {},
              int timeoutMs = 10000) {
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        for (MqttSubscriber* subscriber : subscribers)
            subscriber->Pump();
        if (done())
            return true;
        QTest::qWait(20);
    }
    return done();
}

// Tick n: its own second, a value that names it, channel 6 held.
TickReport Tick(int n) {
    TickReport report;
    report.Time = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000 + n));
    for (std::size_t channel = 0; channel < report.Volts.size(); ++channel) {
        report.Volts[channel] = n + channel / 10.0;
        report.Measured[channel] = channel != 6;
    }
    return report;
}

class MqttPublisherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        EnsureCoreApplication();
        ASSERT_TRUE(broker_->Start());
    }

    MqttSettings Settings(const std::string& host = "127.0.0.1") const {
        MqttSettings settings;
        settings.Host = host;
        settings.Port = broker_->Port();
        settings.TopicPrefix = "labo/banc1";
        return settings;
    }

    // The retained state, as a dashboard that starts now would read it.
    std::string RetainedState() const {
        MqttSubscriber late(broker_->Port(), "labo/banc1/etat");
        RunUntil([&] { return !late.On("labo/banc1/etat").empty(); }, {&late}, 3000);
        const auto states = late.On("labo/banc1/etat");
        if (states.empty() || !states.back().retained)
            return "(rien de retenu)";
        return states.back().payload;
    }

    std::unique_ptr<MosquittoBroker> broker_ = std::make_unique<MosquittoBroker>();
    CollectedLog log_;
};

TEST_F(MqttPublisherTest, PublishesEachTickAsJsonAndTheRetainedStates) {
    MqttSubscriber subscriber(broker_->Port(), "labo/banc1/#");
    ASSERT_TRUE(subscriber.Ready());
    // A name, not an address: the lookup path that never blocks the event loop.
    MqttPublisher publisher(Settings("localhost"), log_);
    ASSERT_TRUE(publisher.Start());
    ASSERT_TRUE(RunUntil([&] { return publisher.Connected(); }));
    EXPECT_EQ(RetainedState(), "en ligne");

    for (int n = 1; n <= 3; ++n)
        publisher.OnTick(Tick(n));
    ASSERT_TRUE(
        RunUntil([&] { return subscriber.On("labo/banc1/mesures").size() == 3; }, {&subscriber}));
    const auto measurements = subscriber.On("labo/banc1/mesures");
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(measurements[static_cast<std::size_t>(n - 1)].payload, MeasurementJson(Tick(n)));

    QSignalSpy stopped(&publisher, &MqttPublisher::Stopped);
    publisher.Stop();
    ASSERT_TRUE(RunUntil([&] { return stopped.count() == 1; }));
    EXPECT_EQ(RetainedState(), "arrêté");
    publisher.OnTick(Tick(4));  // after the stop: nothing more goes out
    QTest::qWait(200);
    subscriber.Pump();
    EXPECT_EQ(subscriber.On("labo/banc1/mesures").size(), 3u);
}

TEST_F(MqttPublisherTest, LostConnectionLeavesTheLastWill) {
    auto publisher = std::make_unique<MqttPublisher>(Settings(), log_);
    ASSERT_TRUE(publisher->Start());
    ASSERT_TRUE(RunUntil([&] { return publisher->Connected(); }));
    publisher.reset();  // the process dies: no clean disconnection
    MqttSubscriber late(broker_->Port(), "labo/banc1/etat");
    ASSERT_TRUE(RunUntil(
        [&] {
            const auto states = late.On("labo/banc1/etat");
            return !states.empty() && states.back().payload == "hors ligne";
        },
        {&late}, 5000));
    EXPECT_TRUE(late.On("labo/banc1/etat").back().retained);
}

// The broker goes away for some seconds while ticks go on: the queue keeps the newest
// messages up to its bound, the log counts the rest, and publication resumes by itself.
TEST_F(MqttPublisherTest, BrokerAwayQueuesUpToTheBoundThenDelivers) {
    constexpr std::size_t bound = 5;
    MqttPublisher publisher(Settings(), log_, bound);
    ASSERT_TRUE(publisher.Start());
    ASSERT_TRUE(RunUntil([&] { return publisher.Connected(); }));

    broker_->Stop();
    ASSERT_TRUE(RunUntil([&] { return !publisher.Connected(); }));
    const std::size_t linesAtLoss = log_.lines.size();
    EXPECT_EQ(log_.Count("connexion perdue"), 1);
    for (int n = 1; n <= 8; ++n) {
        publisher.OnTick(Tick(n));
        QTest::qWait(300);  // attempts to reconnect fail meanwhile
    }
    EXPECT_EQ(publisher.Queued(), bound);
    EXPECT_EQ(publisher.Dropped(), 3u);
    // One line when the queue filled; none for each failed attempt.
    EXPECT_EQ(log_.lines.size(), linesAtLoss + 1);
    EXPECT_EQ(log_.Count("file d'attente pleine"), 1);

    ASSERT_TRUE(broker_->Start());
    // Subscribed before the publisher's next attempt, which only the event loop can run.
    MqttSubscriber subscriber(broker_->Port(), "labo/banc1/#");
    ASSERT_TRUE(subscriber.Ready());
    ASSERT_TRUE(RunUntil([&] { return subscriber.On("labo/banc1/mesures").size() >= bound; },
                         {&subscriber}, 40000));
    QTest::qWait(300);
    subscriber.Pump();
    const auto measurements = subscriber.On("labo/banc1/mesures");
    ASSERT_EQ(measurements.size(), bound);
    for (std::size_t i = 0; i < bound; ++i)
        EXPECT_EQ(measurements[i].payload, MeasurementJson(Tick(static_cast<int>(4 + i))));
    EXPECT_EQ(log_.Count("3 mesures perdues"), 1);
    EXPECT_EQ(log_.Count("connexion rétablie"), 1);
    EXPECT_EQ(publisher.Queued(), 0u);
}

TEST_F(MqttPublisherTest, StopWithoutBrokerEndsAtOnceAndCountsWhatWasNotPublished) {
    broker_->Stop();
    MqttPublisher publisher(Settings(), log_);
    ASSERT_TRUE(publisher.Start());
    publisher.OnTick(Tick(1));
    publisher.OnTick(Tick(2));
    QSignalSpy stopped(&publisher, &MqttPublisher::Stopped);
    publisher.Stop();
    ASSERT_TRUE(RunUntil([&] { return stopped.count() == 1; }, {}, 1000));
    EXPECT_EQ(log_.Count("2 mesures non publiées"), 1);
}

class MqttPasswordTest : public MqttPublisherTest {
  protected:
    MqttPasswordTest() {
        broker_ = std::make_unique<MosquittoBroker>(
            MosquittoBroker::Options{{{"banc1", "s3cret"}}, false});
    }
};

TEST_F(MqttPasswordTest, WrongPasswordIsRefusedAndLoggedWithoutThePassword) {
    MqttSettings settings = Settings();
    settings.User = "banc1";
    settings.Password = "wrong-one";
    MqttPublisher refused(settings, log_);
    ASSERT_TRUE(refused.Start());
    ASSERT_TRUE(RunUntil([&] { return log_.Count("refusée") == 1; }));
    EXPECT_FALSE(refused.Connected());
    for (const std::string& line : log_.lines)
        EXPECT_EQ(line.find("wrong-one"), std::string::npos) << line;

    settings.Password = "s3cret";
    MqttPublisher accepted(settings, log_);
    ASSERT_TRUE(accepted.Start());
    EXPECT_TRUE(RunUntil([&] { return accepted.Connected(); }));
}

class MqttTlsTest : public MqttPublisherTest {
  protected:
    MqttTlsTest() {
        broker_ = std::make_unique<MosquittoBroker>(MosquittoBroker::Options{{}, true});
    }
};

// The handshake runs on the same event loop as the rest: it must complete without a thread,
// and the certificate is checked against the broker's name.
TEST_F(MqttTlsTest, ConnectsWithItsAuthorityAndRefusesAnother) {
    MqttSettings settings = Settings("localhost");
    settings.CaFile = broker_->CaFile();
    MqttPublisher publisher(settings, log_);
    ASSERT_TRUE(publisher.Start());
    ASSERT_TRUE(RunUntil([&] { return publisher.Connected(); }));
    QSignalSpy stopped(&publisher, &MqttPublisher::Stopped);
    publisher.OnTick(Tick(1));
    publisher.Stop();
    ASSERT_TRUE(RunUntil([&] { return stopped.count() == 1; }));
    EXPECT_EQ(log_.Count("arrêt sans confirmation"), 0) << "the stop was acknowledged";

    // An authority that did not sign the broker's certificate.
    const MosquittoBroker other(MosquittoBroker::Options{{}, true});
    settings.CaFile = other.CaFile();
    MqttPublisher misled(settings, log_);
    ASSERT_TRUE(misled.Start());
    ASSERT_TRUE(RunUntil([&] { return log_.Count("TLS") == 1; }, {}, 5000));
    EXPECT_FALSE(misled.Connected());
}

}  // namespace
}  // namespace morvane
