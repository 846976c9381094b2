// The MQTT client's inner parts: what its owner and its network thread share, and the
// connection that runs libmosquitto on that thread.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mqtt/mqtt_client.h"
#include "mqtt/mqtt_settings.h"

class QSocketNotifier;
struct mosquitto;
struct mosquitto_message;

namespace morvane {

struct OutgoingMessage {
    std::string Topic;
    std::string Payload;
    int Qos = 1;
    bool Retain = false;
};

// Guarded by `mutex`: the owner's thread and the network thread both reach it. Whatever the
// network thread has to tell goes to the owner's thread as a posted call, and only while the
// owner lives.
struct MqttShared {
    std::mutex mutex;
    std::deque<OutgoingMessage> outgoing;
    std::size_t bound = MqttClient::DefaultOutgoingBound;
    bool publishes = false;  // a reader (the lab view) has no messages waiting to speak of
    std::uint64_t droppedSinceReport = 0;
    std::uint64_t droppedTotal = 0;
    bool fullLogged = false;
    std::optional<OutgoingMessage> state;  // published at every connection
    bool stateChanged = false;
    std::vector<MqttMessage> incoming;
    std::atomic<bool> connected{false};
    MqttClient* owner = nullptr;  // null once the owner is gone

    // From the network thread: each call posts to the owner's thread.
    void Log(std::string text);
    void TellConnection(bool connected, std::string reason);
    void Received(MqttMessage message);
    void TellStopped();

    // Drops the oldest waiting messages past the bound; the caller holds `mutex`. True when
    // this is the first drop since the last report.
    bool TrimToBound();

  private:
    template <typename Call>
    void Post(Call call);
};

// What the owner set before Start().
struct MqttOptions {
    std::optional<OutgoingMessage> will;
    std::vector<std::string> filters;
    int filterQos = 1;
    std::chrono::milliseconds readPause{0};
    std::string clientId;  // empty: a fresh id and a clean session
    KeepBeforeAcknowledging keep;
};

class MqttConnection : public QObject {
    Q_OBJECT
  public:
    MqttConnection(MqttSettings settings, MqttOptions options, std::shared_ptr<MqttShared> shared);
    ~MqttConnection() override;

    // On the owner's thread, before the move to the network thread: false, with the reason,
    // when the library refuses the settings.
    bool SetUp(std::string& error);

    // Posted from the owner's thread.
    void Begin();
    void Wake();  // new outgoing messages or a new state
    void BeginStop(std::chrono::milliseconds grace);

  private:
    enum class State { Idle, Connecting, NextAddress, Connected, Waiting, Stopping, Stopped };

    static void OnConnectCallback(mosquitto*, void* self, int rc);
    static void OnDisconnectCallback(mosquitto*, void* self, int rc);
    static void OnPublishCallback(mosquitto*, void* self, int mid);
    static void OnMessageCallback(mosquitto*, void* self, const mosquitto_message* message);

    void Connect();
    void ConnectToAddress();
    void OnAttemptFailed();
    void OnConnected(int rc);
    void OnDisconnected(int rc);
    void OnAcknowledged(int mid);
    void OnConnectTimeout();
    void OnHeld();
    void ScheduleRetry();
    void LogOutage(const std::string& reason);
    void LogRound();
    std::size_t Bound() const;
    bool Publishes() const;
    void Pump(std::size_t inFlightLimit);
    void PublishState();
    void AfterResent();
    void ReportDrops();
    void CheckStopDone();
    void FinishStop();

    void OnReadable();
    // The messages read by the last loop call go to the keeper before their acknowledgements
    // can leave; false when it refused them.
    bool KeepReceived();
    void OnWritable();
    void OnMiscTimer();
    void AfterLoopCall(int rc);
    // Follows the client's socket after every call into the library: it may have closed the
    // socket, opened another, or queued bytes that wait for the socket to take them.
    void SyncNotifiers();
    void DropNotifiers();

    std::string Where() const;

    MqttSettings settings_;
    MqttOptions options_;
    std::shared_ptr<MqttShared> shared_;
    std::unique_ptr<mosquitto, void (*)(mosquitto*)> client_;
    State state_ = State::Idle;
    bool everConnected_ = false;
    bool held_ = false;       // the current connection has proved itself
    bool announced_ = false;  // the current connection was logged
    // The broker accepted the client and dropped it before the connection held.
    bool droppedOnAcceptance_ = false;
    bool attemptReasonNoted_ = false;
    std::vector<std::string> roundReasons_;  // why the attempts of this round failed
    std::string lastReason_;                 // of the outage under way, as last logged

    std::set<int> inFlight_;    // message ids handed to the library, not yet acknowledged
    std::set<int> queuedMids_;  // those of them that came from the owner's queue
    std::size_t addressIndex_ = 0;
    std::vector<std::string> addresses_;
    std::chrono::seconds backoff_;

    QTimer retryTimer_{this};
    QTimer connectTimer_{this};
    QTimer heldTimer_{this};
    QTimer miscTimer_{this};
    QTimer stopTimer_{this};
    QTimer resentTimer_{this};
    // After a reconnection, until what the library sends again has been acknowledged.
    bool resentFirst_ = false;
    QTimer readPauseTimer_{this};
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
    int notifiedSocket_ = -1;
    std::vector<MqttMessage> unkept_;  // read, not yet given to the keeper
    bool keepRefusalLogged_ = false;
};

}  // namespace morvane
