// The one MQTT client of the programs: publishes through a bounded queue, subscribes, and keeps
// every network step (name lookup, connection, TLS handshake, reads and writes) on a thread of
// its own, so that the thread that owns it never waits on the broker.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mqtt/event_log.h"
#include "mqtt/mqtt_settings.h"

class QThread;

namespace morvane {

struct MqttMessage {
    std::string Topic;
    std::string Payload;
    bool Retained = false;  // kept by the broker and sent at subscription, not just published
    std::uint64_t Sequence = 0;  // given by a keeper (see SetPersistentSession), else 0
};

// Called on the network thread with the messages just read, before the broker is told that
// they arrived: true once they are kept (it may number them); false to leave them
// unacknowledged, the connection then dropped so that the broker sends them again.
using KeepBeforeAcknowledging = std::function<bool(std::vector<MqttMessage>&)>;

class MqttConnection;
struct MqttOptions;
struct MqttShared;

class MqttClient : public QObject {
    Q_OBJECT
  public:
    // About seventeen minutes of one message a second.
    static constexpr std::size_t DefaultOutgoingBound = 1000;
    static constexpr std::chrono::milliseconds DefaultStopGrace{3000};

    MqttClient(MqttSettings settings, EventLog& log, QObject* parent = nullptr);
    // Without Stop() first the connection simply drops: the broker then publishes the will.
    ~MqttClient() override;

    // Before Start():
    void SetWill(std::string topic, std::string payload, int qos, bool retain);
    // Before Start(): a session that the broker keeps while the client is away (fixed client
    // id, clean session off), each QoS 1 message acknowledged only once `keep` has kept it.
    void SetPersistentSession(std::string clientId, KeepBeforeAcknowledging keep);
    // Renewed at every (re)connection.
    void Subscribe(std::vector<std::string> filters, int qos);
    // Past the bound the oldest waiting message is dropped, and counted.
    void SetOutgoingBound(std::size_t messages);
    // Once what arrived is read, the socket is looked at again only after `pause`: a flood of
    // small messages then wakes the network thread a hundred times a second, not once per
    // message, each waiting at most `pause` more. None by default.
    void SetReadPause(std::chrono::milliseconds pause);

    // Retained, QoS 1, published at every (re)connection before anything else; when connected,
    // a new state is also published at once. May be called at any time.
    void SetStateOnConnect(std::string topic, std::string payload);

    // Sets up the client and starts connecting; returns at once. False, with the reason logged,
    // when the client cannot be set up at all (the TLS authority file refused).
    bool Start();

    // Queues the message and hands it to the broker when connected. Never blocks.
    void Publish(std::string topic, std::string payload, int qos, bool retain);
    // The messages received since the last call, in order.
    std::vector<MqttMessage> TakeMessages();

    // Publishes what is queued, waits up to `grace` for the broker to take it, disconnects
    // cleanly (no will), then emits Stopped(). Publications after Stop() are ignored.
    void Stop(std::chrono::milliseconds grace = DefaultStopGrace);

    bool Connected() const;
    // Messages waiting for the broker (not counting the few handed over but unacknowledged).
    std::size_t Queued() const;
    // Messages dropped, oldest first, because the queue was full; since Start().
    std::uint64_t Dropped() const;

  signals:
    // Once when the first of a batch of received messages arrives: call TakeMessages().
    void MessagesWaiting();
    // The reason, in French, suits a status line: "connecté", "connexion perdue (...)".
    void ConnectionChanged(bool connected, QString reason);
    void Stopped();

  private:
    friend struct MqttShared;
    void FinishStop();

    MqttSettings settings_;
    EventLog& log_;
    std::shared_ptr<MqttShared> shared_;
    std::unique_ptr<MqttOptions> options_;
    MqttConnection* connection_ = nullptr;  // lives on thread_
    QThread* thread_ = nullptr;
    QTimer stopDeadline_;
    bool started_ = false;
    bool stopping_ = false;
    bool stopped_ = false;
};

}  // namespace morvane
