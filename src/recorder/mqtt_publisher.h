// Publication of each sample tick on an MQTT broker, driven by the Qt event loop: the broker
// is never waited on, and while it is away the messages wait in a bounded queue.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "acquisition/tick_report.h"
#include "recorder/event_log.h"
#include "recorder/host_lookup.h"
#include "recorder/mqtt_settings.h"

class QSocketNotifier;
struct mosquitto;

namespace morvane {

// Topics under the prefix, and the retained state's three texts.
inline constexpr char MeasurementsTopic[] = "/mesures";
inline constexpr char StateTopic[] = "/etat";
inline constexpr char StateOnline[] = "en ligne";
inline constexpr char StateOffline[] = "hors ligne";  // the last will: a lost connection
inline constexpr char StateStopped[] = "arrêté";      // a clean stop

class MqttPublisher : public QObject, public TickObserver {
    Q_OBJECT
  public:
    // About seventeen minutes of one-second ticks.
    static constexpr std::size_t DefaultQueueBound = 1000;
    static constexpr std::chrono::milliseconds DefaultStopGrace{3000};

    MqttPublisher(MqttSettings settings, EventLog& log, std::size_t queueBound = DefaultQueueBound,
                  QObject* parent = nullptr);
    // Without Stop() first the connection simply drops: the broker then publishes the last
    // will, "hors ligne".
    ~MqttPublisher() override;

    // Sets up the client and starts connecting; returns at once. False, with the reason
    // logged, when the client cannot be set up at all (the TLS authority file refused).
    bool Start();
    // Queues the tick's message and hands it to the broker when connected. Never blocks.
    void OnTick(const TickReport& report) override;
    // Publishes what is queued and the retained "arrêté", waits up to `grace` for the broker
    // to take them, disconnects, then emits Stopped(). Ticks after Stop() are ignored.
    void Stop(std::chrono::milliseconds grace = DefaultStopGrace);

    bool Connected() const { return state_ == State::Connected; }
    // Messages waiting for the broker (not counting the few handed over but unacknowledged).
    std::size_t Queued() const { return queue_.size(); }
    // Messages dropped, oldest first, because the queue was full; since Start().
    std::uint64_t Dropped() const { return droppedTotal_; }

  signals:
    void Stopped();

  private:
    enum class State { Idle, Resolving, Connecting, Connected, Waiting, Stopping, Stopped };

    static void OnConnectCallback(mosquitto*, void* self, int rc);
    static void OnDisconnectCallback(mosquitto*, void* self, int rc);
    static void OnPublishCallback(mosquitto*, void* self, int mid);

    bool SetUpClient();
    void Connect();
    void OnResolved(const std::vector<std::string>& addresses, const std::string& error);
    void ConnectToAddress();
    void OnAttemptFailed();
    void OnConnected(int rc);
    void OnDisconnected(int rc);
    void OnAcknowledged(int mid);
    void OnConnectTimeout();
    void ScheduleRetry();
    void LogOutage(const std::string& text);
    void Pump(std::size_t inFlightLimit);
    bool PublishState(const char* text, int* mid = nullptr);
    void ReportDrops();
    void FinishStop();

    void OnReadable();
    void OnWritable();
    void OnMiscTimer();
    void AfterLoopCall(int rc);
    // Follows the client's socket after every call into the library: it may have closed the
    // socket, opened another, or queued bytes that wait for the socket to take them.
    void SyncNotifiers();
    void DropNotifiers();

    std::string Topic(const char* suffix) const { return settings_.TopicPrefix + suffix; }
    std::string Where() const;

    MqttSettings settings_;
    EventLog& log_;
    std::size_t queueBound_;
    std::unique_ptr<mosquitto, void (*)(mosquitto*)> client_;
    State state_ = State::Idle;
    bool everConnected_ = false;
    bool outageLogged_ = false;
    bool fullLogged_ = false;

    std::deque<std::string> queue_;
    std::set<int> inFlight_;  // message ids handed to the library, not yet acknowledged
    std::uint64_t droppedSinceReport_ = 0;
    std::uint64_t droppedTotal_ = 0;
    int stopMid_ = -1;

    HostLookup lookup_;
    std::vector<std::string> addresses_;  // of the last lookup, tried in turn
    std::size_t addressIndex_ = 0;
    std::chrono::seconds backoff_{1};
    QTimer retryTimer_;
    QTimer connectTimer_;
    QTimer miscTimer_;
    QTimer stopTimer_;
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
    int notifiedSocket_ = -1;
};

}  // namespace morvane
