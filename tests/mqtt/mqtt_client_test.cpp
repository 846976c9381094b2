// The MQTT client against a real mosquitto broker that the test starts, stops and restarts.
#include "mqtt/mqtt_client.h"

#include <gtest/gtest.h>
#include <mosquitto.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mqtt/client_test_support.h"
#include "mqtt/measurement_message.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_subscriber.h"

namespace morvane {
namespace {

using testing::CollectedLog;
using testing::EnsureCoreApplication;
using testing::MosquittoBroker;
using testing::MqttSubscriber;
using testing::RunUntil;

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

// A client set up as the recorder sets up its own: the will, the state, the measurements.
class Recorderlike {
  public:
    Recorderlike(MqttSettings settings, EventLog& log,
                 std::size_t bound = MqttClient::DefaultOutgoingBound)
        : client(std::move(settings), log) {
        client.SetOutgoingBound(bound);
        client.SetWill("labo/banc1/etat", "hors ligne", 1, true);
        client.SetStateOnConnect("labo/banc1/etat", "en ligne");
    }
    void OnTick(const TickReport& report) {
        client.Publish("labo/banc1/mesures", MeasurementJson(report), 1, false);
    }
    void Stop() {
        client.SetStateOnConnect("labo/banc1/etat", "arrêté");
        client.Stop();
    }
    bool Start() { return client.Start(); }
    bool Connected() const { return client.Connected(); }
    std::size_t Queued() const { return client.Queued(); }
    std::uint64_t Dropped() const { return client.Dropped(); }

    MqttClient client;
};

class MqttClientTest : public ::testing::Test {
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
        RunUntil([&] { return !late.On("labo/banc1/etat").empty(); }, {&late}, 30000);
        const auto states = late.On("labo/banc1/etat");
        if (states.empty() || !states.back().retained)
            return "(rien de retenu)";
        return states.back().payload;
    }

    std::unique_ptr<MosquittoBroker> broker_ = std::make_unique<MosquittoBroker>();
    CollectedLog log_;
};

TEST_F(MqttClientTest, PublishesEachTickAsJsonAndTheRetainedStates) {
    MqttSubscriber subscriber(broker_->Port(), "labo/banc1/#");
    ASSERT_TRUE(subscriber.Ready());
    // A name, not an address: the lookup path that never blocks the event loop.
    Recorderlike publisher(Settings("localhost"), log_);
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

    QSignalSpy stopped(&publisher.client, &MqttClient::Stopped);
    publisher.Stop();
    ASSERT_TRUE(RunUntil([&] { return stopped.count() == 1; }));
    EXPECT_EQ(RetainedState(), "arrêté");
    publisher.OnTick(Tick(4));  // after the stop: nothing more goes out
    QTest::qWait(200);
    subscriber.Pump();
    EXPECT_EQ(subscriber.On("labo/banc1/mesures").size(), 3u);
}

TEST_F(MqttClientTest, LostConnectionLeavesTheLastWill) {
    auto publisher = std::make_unique<Recorderlike>(Settings(), log_);
    ASSERT_TRUE(publisher->Start());
    ASSERT_TRUE(RunUntil([&] { return publisher->Connected(); }));
    publisher.reset();  // the process dies: no clean disconnection
    MqttSubscriber late(broker_->Port(), "labo/banc1/etat");
    ASSERT_TRUE(RunUntil(
        [&] {
            const auto states = late.On("labo/banc1/etat");
            return !states.empty() && states.back().payload == "hors ligne";
        },
        {&late}, 30000));
    EXPECT_TRUE(late.On("labo/banc1/etat").back().retained);
}

// The broker goes away for some seconds while ticks go on: the queue keeps the newest
// messages up to its bound, the log counts the rest, and publication resumes by itself.
TEST_F(MqttClientTest, BrokerAwayQueuesUpToTheBoundThenDelivers) {
    constexpr std::size_t bound = 5;
    Recorderlike publisher(Settings(), log_, bound);
    ASSERT_TRUE(publisher.Start());
    ASSERT_TRUE(RunUntil([&] { return publisher.Connected(); }));

    broker_->Stop();
    ASSERT_TRUE(RunUntil([&] { return log_.Count("connexion perdue") == 1; }));
    EXPECT_FALSE(publisher.Connected());
    const std::size_t linesAtLoss = log_.lines.size();
    for (int n = 1; n <= 8; ++n) {
        publisher.OnTick(Tick(n));
        QTest::qWait(300);  // attempts to reconnect fail meanwhile
    }
    EXPECT_EQ(publisher.Queued(), bound);
    EXPECT_EQ(publisher.Dropped(), 3u);
    // The first failed attempt's reason, however late the attempt came.
    ASSERT_TRUE(RunUntil([&] { return log_.Count("injoignable") >= 1; }));
    // One line when the queue filled, one for the reason of the failed attempts; none for each.
    EXPECT_EQ(log_.lines.size(), linesAtLoss + 2);
    EXPECT_EQ(log_.Count("file d'attente pleine"), 1);
    EXPECT_EQ(log_.Count("injoignable"), 1);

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
    ASSERT_TRUE(RunUntil([&] { return log_.Count("connexion rétablie") == 1; }));
    EXPECT_EQ(log_.Count("3 messages perdus"), 1);
    EXPECT_EQ(publisher.Queued(), 0u);
}

TEST_F(MqttClientTest, StopWithoutBrokerEndsAtOnceAndCountsWhatWasNotPublished) {
    broker_->Stop();
    Recorderlike publisher(Settings(), log_);
    ASSERT_TRUE(publisher.Start());
    publisher.OnTick(Tick(1));
    publisher.OnTick(Tick(2));
    QSignalSpy stopped(&publisher.client, &MqttClient::Stopped);
    QElapsedTimer clock;
    clock.start();
    publisher.Stop();
    ASSERT_TRUE(RunUntil([&] { return stopped.count() == 1; }, {}, 30000));
    // No broker to wait for: the stop does not sit out its grace.
    EXPECT_LT(clock.elapsed(), MqttClient::DefaultStopGrace.count());
    EXPECT_EQ(log_.Count("2 messages non publiés"), 1);
}

// A reader of the measurements, as a lab view: what arrives is handed over in order, with one
// signal per batch, and the subscription is renewed when the broker comes back. The test takes
// the messages as a lab view does, when told: a signal that finds nothing to take was sent
// without a new message.
TEST_F(MqttClientTest, SubscribesAndHandsOverWhatArrivesInOrderAcrossARestart) {
    MqttClient reader(Settings(), log_);
    reader.Subscribe({"labo/+/mesures"}, 1);
    std::vector<MqttMessage> received;
    int batches = 0, emptyBatches = 0;
    QObject::connect(&reader, &MqttClient::MessagesWaiting, [&] {
        std::vector<MqttMessage> batch = reader.TakeMessages();
        ++batches;
        emptyBatches += batch.empty() ? 1 : 0;
        for (MqttMessage& message : batch)
            received.push_back(std::move(message));
    });
    const auto receivedCount = [&](std::size_t count) {
        return RunUntil([&] { return received.size() >= count; });
    };
    ASSERT_TRUE(reader.Start());
    Recorderlike publisher(Settings(), log_);
    ASSERT_TRUE(publisher.Start());
    ASSERT_TRUE(RunUntil([&] { return reader.Connected() && publisher.Connected(); }));
    // A retained probe reaches the reader once, whether the broker takes it before or after the
    // subscription: once it is in, so is the subscription.
    publisher.client.Publish("labo/sonde/mesures", "sonde", 1, true);
    ASSERT_TRUE(receivedCount(1));
    ASSERT_EQ(received[0].Payload, "sonde");
    received.clear();
    const int batchesBefore = batches;

    for (int n = 1; n <= 3; ++n)
        publisher.OnTick(Tick(n));
    ASSERT_TRUE(receivedCount(3));
    ASSERT_EQ(received.size(), 3u);
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(received[static_cast<std::size_t>(n - 1)].Topic, "labo/banc1/mesures");
        EXPECT_EQ(received[static_cast<std::size_t>(n - 1)].Payload, MeasurementJson(Tick(n)));
    }
    EXPECT_GE(batches - batchesBefore, 1);
    EXPECT_LE(batches - batchesBefore, 3);
    EXPECT_EQ(emptyBatches, 0) << "no signal without a new message";
    const int batchesAfter = batches;
    QTest::qWait(300);  // nothing comes: no signal may come either
    EXPECT_EQ(batches, batchesAfter) << "no signal without a new message";

    broker_->Stop();
    ASSERT_TRUE(RunUntil([&] { return !reader.Connected(); }));
    ASSERT_TRUE(broker_->Start());
    ASSERT_TRUE(RunUntil([&] { return reader.Connected() && publisher.Connected(); }, {}, 20000));
    received.clear();
    publisher.client.Publish("labo/sonde/mesures", "sonde encore", 1, true);
    ASSERT_TRUE(receivedCount(1)) << "the subscription was renewed";
    EXPECT_EQ(received[0].Payload, "sonde encore");
    publisher.OnTick(Tick(4));
    ASSERT_TRUE(receivedCount(2));
    EXPECT_EQ(received[1].Payload, MeasurementJson(Tick(4)));
    EXPECT_EQ(emptyBatches, 0) << "no signal without a new message";
}

// A flood of small QoS 0 messages, published as fast as a client can, to a reader that reads in
// batches (a pause after each): every message is handed over once, in order, and one more
// message after the flood still comes (the socket is watched again after the pause).
TEST_F(MqttClientTest, ReaderWithAReadPauseTakesAFloodWholeAndInOrder) {
    MqttClient reader(Settings(), log_);
    reader.Subscribe({"labo/+/mesures"}, 0);
    reader.SetReadPause(std::chrono::milliseconds(10));
    ASSERT_TRUE(reader.Start());
    ASSERT_TRUE(RunUntil([&] { return reader.Connected(); }));

    mosquitto_lib_init();
    std::unique_ptr<mosquitto, void (*)(mosquitto*)> flood(mosquitto_new(nullptr, true, nullptr),
                                                           mosquitto_destroy);
    ASSERT_EQ(mosquitto_connect(flood.get(), "127.0.0.1", broker_->Port(), 10), MOSQ_ERR_SUCCESS);
    const auto publish = [&](int n) {
        const std::string payload = std::to_string(n);
        mosquitto_publish(flood.get(), nullptr, "labo/banc1/mesures",
                          static_cast<int>(payload.size()), payload.data(), 0, false);
    };
    const auto flush = [&] {
        for (int round = 0; round < 500 && mosquitto_want_write(flood.get()); ++round)
            mosquitto_loop(flood.get(), 10, 1);
    };
    // A retained probe reaches the reader once, whether the broker takes it before or after the
    // subscription: once it is in, so is the subscription.
    const std::string probe = "sonde";
    mosquitto_publish(flood.get(), nullptr, "labo/sonde/mesures", static_cast<int>(probe.size()),
                      probe.data(), 0, true);
    flush();
    ASSERT_TRUE(RunUntil([&] {
        const std::vector<MqttMessage> messages = reader.TakeMessages();
        return std::any_of(messages.begin(), messages.end(),
                           [&](const MqttMessage& m) { return m.Payload == probe; });
    }));
    constexpr int Flood = 5000;
    for (int n = 0; n < Flood; ++n) {
        publish(n);
        if (n % 100 == 99)
            mosquitto_loop(flood.get(), 0, 1);
    }
    flush();

    std::vector<std::string> received;
    const auto receivedCount = [&](std::size_t count) {
        return RunUntil([&] {
            for (MqttMessage& message : reader.TakeMessages())
                received.push_back(std::move(message.Payload));
            return received.size() >= count;
        });
    };
    ASSERT_TRUE(receivedCount(Flood)) << received.size() << " received";
    for (int n = 0; n < Flood; ++n)
        ASSERT_EQ(received[static_cast<std::size_t>(n)], std::to_string(n));
    QTest::qWait(100);
    publish(Flood);
    flush();
    ASSERT_TRUE(receivedCount(Flood + 1));
    EXPECT_EQ(received.back(), std::to_string(Flood));
    EXPECT_EQ(received.size(), static_cast<std::size_t>(Flood + 1));
    mosquitto_disconnect(flood.get());
}

class MqttPasswordTest : public MqttClientTest {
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
    Recorderlike refused(settings, log_);
    ASSERT_TRUE(refused.Start());
    ASSERT_TRUE(RunUntil([&] { return log_.Count("refusée") == 1; }));
    EXPECT_FALSE(refused.Connected());
    for (const std::string& line : log_.lines)
        EXPECT_EQ(line.find("wrong-one"), std::string::npos) << line;
    EXPECT_EQ(log_.Count("en clair"), 1) << "a password without TLS is warned of, once";

    settings.Password = "s3cret";
    Recorderlike accepted(settings, log_);
    ASSERT_TRUE(accepted.Start());
    EXPECT_TRUE(RunUntil([&] { return accepted.Connected(); }));
}

class MqttTlsTest : public MqttClientTest {
  protected:
    MqttTlsTest() {
        broker_ = std::make_unique<MosquittoBroker>(MosquittoBroker::Options{{}, true});
    }
};

// The certificate is checked against the broker's name.
TEST_F(MqttTlsTest, ConnectsWithItsAuthorityAndRefusesAnother) {
    MqttSettings settings = Settings("localhost");
    settings.CaFile = broker_->CaFile();
    Recorderlike publisher(settings, log_);
    ASSERT_TRUE(publisher.Start());
    ASSERT_TRUE(RunUntil([&] { return publisher.Connected(); }));
    QSignalSpy stopped(&publisher.client, &MqttClient::Stopped);
    publisher.OnTick(Tick(1));
    publisher.Stop();
    ASSERT_TRUE(RunUntil([&] { return stopped.count() == 1; }));
    EXPECT_EQ(log_.Count("arrêt sans confirmation"), 0) << "the stop was acknowledged";
    EXPECT_EQ(log_.Count("en clair"), 0);

    // An authority that did not sign the broker's certificate.
    const MosquittoBroker other(MosquittoBroker::Options{{}, true});
    settings.CaFile = other.CaFile();
    Recorderlike misled(settings, log_);
    ASSERT_TRUE(misled.Start());
    ASSERT_TRUE(RunUntil([&] { return log_.Count("TLS") == 1; }, {}, 30000));
    EXPECT_FALSE(misled.Connected());
}

}  // namespace
}  // namespace morvane

namespace morvane {
namespace {

// A persistent session acknowledges a QoS 1 message only once its keeper kept it: a message the
// keeper refused is sent again by the broker, and the client's own number reaches its owner.
TEST(MqttClientSession, AMessageIsAcknowledgedOnlyOnceKept) {
    EnsureCoreApplication();
    MosquittoBroker broker;
    ASSERT_TRUE(broker.Start());
    CollectedLog log;
    MqttSettings settings;
    settings.Host = "127.0.0.1";
    settings.Port = broker.Port();
    MqttClient keeper(settings, log);
    std::atomic<int> refusals{0};
    std::atomic<std::uint64_t> numbered{0};
    keeper.SetPersistentSession("session-test", [&](std::vector<MqttMessage>& messages) {
        for (const MqttMessage& message : messages)
            if (message.Payload == "un" && refusals == 0) {
                ++refusals;
                return false;
            }
        for (MqttMessage& message : messages)
            message.Sequence = ++numbered;
        return true;
    });
    keeper.Subscribe({"site/#"}, 1);
    ASSERT_TRUE(keeper.Start());
    std::vector<MqttMessage> taken;
    auto take = [&] {
        for (MqttMessage& message : keeper.TakeMessages())
            taken.push_back(std::move(message));
    };
    settings.TopicPrefix = "site";
    MqttClient publisher(settings, log);
    ASSERT_TRUE(publisher.Start());
    // Probes until one arrives: the keeper is subscribed from then on.
    ASSERT_TRUE(RunUntil([&] {
        publisher.Publish("site/sonde", "sonde", 1, false);
        take();
        return !taken.empty();
    }));
    publisher.Publish("site/a", "un", 1, false);
    ASSERT_TRUE(RunUntil([&] {
        take();
        return std::any_of(taken.begin(), taken.end(),
                           [](const MqttMessage& m) { return m.Payload == "un"; });
    })) << "the broker sent the refused message again";
    EXPECT_EQ(refusals, 1);
    EXPECT_EQ(log.Count("messages non gardés"), 1);
    EXPECT_NE(taken.back().Sequence, 0u);
}

}  // namespace
}  // namespace morvane
