// The MQTT client over libmosquitto, its socket watched by the event loop.
#include "recorder/mqtt_publisher.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <QMetaObject>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "recorder/measurement_message.h"

namespace morvane {
namespace {

using namespace std::chrono_literals;

constexpr int KeepAliveSeconds = 60;
// The library's keep-alive and ping checks; the ticks already wake the program each second.
constexpr auto MiscInterval = 1s;
constexpr auto FirstRetry = 1s;
constexpr auto LongestRetry = 30s;
// A connection that has not been accepted by then is given up and tried again.
constexpr auto ConnectTimeout = 15s;
// Measurement messages handed to the library at once; the rest wait in our bounded queue, so
// that the library's own unbounded queue never holds more than these.
constexpr std::size_t InFlightLimit = 10;
constexpr int QoS = 1;

void InitialiseLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// The library's texts are English; the few that an operator meets are said in French.
std::string ErrorText(int rc) {
    switch (rc) {
        case MOSQ_ERR_ERRNO:
            return std::strerror(errno);
        case MOSQ_ERR_CONN_LOST:
            return "connexion coupée";
        case MOSQ_ERR_KEEPALIVE:
            return "le courtier ne répond plus";
        case MOSQ_ERR_NO_CONN:
            return "pas de connexion";
        case MOSQ_ERR_TLS:
        case MOSQ_ERR_TLS_HANDSHAKE:
            return "échec de la négociation TLS";
        case MOSQ_ERR_EAI:
            return "adresse introuvable";
        case MOSQ_ERR_NOMEM:
            return "mémoire insuffisante";
        case MOSQ_ERR_INVAL:
            return "paramètre refusé";
        default:
            return mosquitto_strerror(rc);
    }
}

std::string RefusalText(int connack) {
    switch (connack) {
        case CONNACK_REFUSED_PROTOCOL_VERSION:
            return "version du protocole refusée";
        case CONNACK_REFUSED_IDENTIFIER_REJECTED:
            return "identifiant refusé";
        case CONNACK_REFUSED_SERVER_UNAVAILABLE:
            return "courtier indisponible";
        case CONNACK_REFUSED_BAD_USERNAME_PASSWORD:
            return "nom d'utilisateur ou mot de passe refusé";
        case CONNACK_REFUSED_NOT_AUTHORIZED:
            return "accès non autorisé";
        default:
            return mosquitto_connack_string(connack);
    }
}

}  // namespace

MqttPublisher::MqttPublisher(MqttSettings settings, EventLog& log, std::size_t queueBound,
                             QObject* parent)
    : QObject(parent),
      settings_(std::move(settings)),
      log_(log),
      queueBound_(queueBound > 0 ? queueBound : 1),
      client_(nullptr, mosquitto_destroy) {
    retryTimer_.setSingleShot(true);
    connectTimer_.setSingleShot(true);
    stopTimer_.setSingleShot(true);
    miscTimer_.setInterval(MiscInterval);
    miscTimer_.setTimerType(Qt::VeryCoarseTimer);
    connect(&retryTimer_, &QTimer::timeout, this, &MqttPublisher::Connect);
    connect(&connectTimer_, &QTimer::timeout, this, &MqttPublisher::OnConnectTimeout);
    connect(&miscTimer_, &QTimer::timeout, this, &MqttPublisher::OnMiscTimer);
    connect(&stopTimer_, &QTimer::timeout, this, [this] {
        log_.Event("courtier MQTT : arrêt sans confirmation du courtier");
        FinishStop();
    });
}

MqttPublisher::~MqttPublisher() {
    DropNotifiers();
}

bool MqttPublisher::Start() {
    if (state_ != State::Idle)
        return true;
    if (!SetUpClient())
        return false;
    Connect();
    return true;
}

bool MqttPublisher::SetUpClient() {
    InitialiseLibraryOnce();
    client_.reset(mosquitto_new(nullptr, true, this));
    if (!client_) {
        log_.Event("courtier MQTT : client impossible à créer : " +
                   std::string(std::strerror(errno)));
        return false;
    }
    mosquitto* client = client_.get();
    mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(client, OnConnectCallback);
    mosquitto_disconnect_callback_set(client, OnDisconnectCallback);
    mosquitto_publish_callback_set(client, OnPublishCallback);
    const std::string stateTopic = Topic(StateTopic);
    int rc = mosquitto_will_set(client, stateTopic.c_str(), std::strlen(StateOffline), StateOffline,
                                QoS, true);
    if (rc == MOSQ_ERR_SUCCESS && !settings_.User.empty()) {
        rc = mosquitto_username_pw_set(
            client, settings_.User.c_str(),
            settings_.Password.empty() ? nullptr : settings_.Password.c_str());
    }
    if (rc == MOSQ_ERR_SUCCESS && !settings_.CaFile.empty())
        rc =
            mosquitto_tls_set(client, settings_.CaFile.c_str(), nullptr, nullptr, nullptr, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
        log_.Event("courtier MQTT : réglages refusés : " + ErrorText(rc));
        client_.reset();
        return false;
    }
    return true;
}

// --- Connecting ----------------------------------------------------------------------------

void MqttPublisher::Connect() {
    state_ = State::Resolving;
    lookup_.Start(settings_.Host,
                  [this](const std::vector<std::string>& addresses, const std::string& error) {
                      OnResolved(addresses, error);
                  });
}

void MqttPublisher::OnResolved(const std::vector<std::string>& addresses,
                               const std::string& error) {
    if (state_ != State::Resolving)
        return;
    if (addresses.empty()) {
        LogOutage("courtier MQTT « " + settings_.Host + " » introuvable : " + error);
        ScheduleRetry();
        return;
    }
    addresses_ = addresses;
    addressIndex_ = 0;
    ConnectToAddress();
}

void MqttPublisher::ConnectToAddress() {
    // With TLS the library checks the certificate against the name it connects to, so it
    // gets the name (and tries the addresses itself); the lookup just made has shown that the
    // resolver answers.
    const bool tls = !settings_.CaFile.empty();
    const std::string& target = tls ? settings_.Host : addresses_[addressIndex_];
    state_ = State::Connecting;
    const int rc =
        mosquitto_connect_async(client_.get(), target.c_str(), settings_.Port, KeepAliveSeconds);
    SyncNotifiers();
    if (rc != MOSQ_ERR_SUCCESS) {
        LogOutage("courtier MQTT " + Where() + " injoignable : " + ErrorText(rc));
        OnAttemptFailed();
        return;
    }
    connectTimer_.start(ConnectTimeout);
}

// The next address of the name at once; after the last one, the next round after a pause.
void MqttPublisher::OnAttemptFailed() {
    connectTimer_.stop();
    const bool tls = !settings_.CaFile.empty();
    if (!tls && addressIndex_ + 1 < addresses_.size()) {
        ++addressIndex_;
        state_ = State::Connecting;
        QTimer::singleShot(0, this, [this] {
            if (state_ == State::Connecting)
                ConnectToAddress();
        });
        return;
    }
    ScheduleRetry();
}

void MqttPublisher::OnConnectTimeout() {
    if (state_ != State::Connecting)
        return;
    LogOutage("courtier MQTT " + Where() + " : pas de réponse");
    // The next attempt closes this socket; until then it is not watched.
    DropNotifiers();
    OnAttemptFailed();
}

void MqttPublisher::ScheduleRetry() {
    state_ = State::Waiting;
    connectTimer_.stop();
    miscTimer_.stop();
    retryTimer_.start(backoff_);
    backoff_ = std::min<std::chrono::seconds>(backoff_ * 2, LongestRetry);
}

// One line per outage, not one per attempt: the journal of a week-end without broker stays
// readable.
void MqttPublisher::LogOutage(const std::string& text) {
    if (outageLogged_)
        return;
    outageLogged_ = true;
    log_.Event(text + " ; nouvel essai régulier, les mesures attendent (au plus " +
               std::to_string(queueBound_) + ")");
}

void MqttPublisher::OnConnected(int rc) {
    if (state_ != State::Connecting)
        return;
    if (rc != 0) {
        // The library closes the connection next and reports it through OnDisconnected.
        LogOutage("courtier MQTT " + Where() + " : connexion refusée (" + RefusalText(rc) + ")");
        return;
    }
    state_ = State::Connected;
    connectTimer_.stop();
    miscTimer_.start();
    backoff_ = FirstRetry;
    log_.Event(std::string("courtier MQTT ") + Where() +
               (everConnected_ ? " : connexion rétablie" : " : connecté"));
    everConnected_ = true;
    outageLogged_ = false;
    ReportDrops();
    PublishState(StateOnline);
    Pump(InFlightLimit);
}

void MqttPublisher::OnDisconnected(int rc) {
    if (state_ == State::Stopping || state_ == State::Stopped) {
        FinishStop();
        return;
    }
    const bool wasConnected = state_ == State::Connected;
    if (wasConnected) {
        log_.Event("courtier MQTT : connexion perdue (" + ErrorText(rc) + ")");
        outageLogged_ = true;
        ScheduleRetry();
        return;
    }
    LogOutage("courtier MQTT " + Where() + " injoignable : " + ErrorText(rc));
    OnAttemptFailed();
}

// --- Publishing ----------------------------------------------------------------------------

void MqttPublisher::OnTick(const TickReport& report) {
    if (state_ == State::Idle || state_ == State::Stopping || state_ == State::Stopped)
        return;
    if (queue_.size() >= queueBound_) {
        queue_.pop_front();
        ++droppedSinceReport_;
        ++droppedTotal_;
        if (!fullLogged_) {
            fullLogged_ = true;
            log_.Event("courtier MQTT : file d'attente pleine (" + std::to_string(queueBound_) +
                       " mesures), les plus anciennes sont abandonnées");
        }
    }
    queue_.push_back(MeasurementJson(report));
    if (state_ == State::Connected) {
        Pump(InFlightLimit);
        SyncNotifiers();
    }
}

void MqttPublisher::Pump(std::size_t inFlightLimit) {
    const std::string topic = Topic(MeasurementsTopic);
    while (!queue_.empty() && inFlight_.size() < inFlightLimit) {
        const std::string& payload = queue_.front();
        int mid = 0;
        const int rc =
            mosquitto_publish(client_.get(), &mid, topic.c_str(), static_cast<int>(payload.size()),
                              payload.data(), QoS, false);
        // A connection found dead during the call still leaves the message with the library,
        // which sends it again after reconnecting: it is handed over all the same.
        if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN)
            break;
        inFlight_.insert(mid);
        queue_.pop_front();
    }
    if (queue_.empty())
        ReportDrops();
}

bool MqttPublisher::PublishState(const char* text, int* mid) {
    const std::string topic = Topic(StateTopic);
    const int rc = mosquitto_publish(client_.get(), mid, topic.c_str(),
                                     static_cast<int>(std::strlen(text)), text, QoS, true);
    return rc == MOSQ_ERR_SUCCESS;
}

void MqttPublisher::OnAcknowledged(int mid) {
    if (state_ == State::Stopping && mid == stopMid_) {
        mosquitto_disconnect(client_.get());
        return;
    }
    inFlight_.erase(mid);
    if (state_ == State::Connected)
        Pump(InFlightLimit);
}

void MqttPublisher::ReportDrops() {
    if (droppedSinceReport_ == 0)
        return;
    log_.Event("courtier MQTT : " + std::to_string(droppedSinceReport_) +
               " mesures perdues, file d'attente pleine (au plus " + std::to_string(queueBound_) +
               ")");
    droppedSinceReport_ = 0;
    fullLogged_ = false;
}

// --- Stopping ------------------------------------------------------------------------------

void MqttPublisher::Stop(std::chrono::milliseconds grace) {
    if (state_ == State::Stopping || state_ == State::Stopped)
        return;
    retryTimer_.stop();
    connectTimer_.stop();
    lookup_.Cancel();
    const bool connected = state_ == State::Connected;
    state_ = State::Stopping;
    if (!connected) {
        FinishStop();
        return;
    }
    Pump(queue_.size() + inFlight_.size());
    if (!PublishState(StateStopped, &stopMid_)) {
        FinishStop();
        return;
    }
    stopTimer_.start(grace);
    SyncNotifiers();
}

void MqttPublisher::FinishStop() {
    if (state_ == State::Stopped)
        return;
    state_ = State::Stopped;
    stopTimer_.stop();
    miscTimer_.stop();
    DropNotifiers();
    ReportDrops();
    if (!queue_.empty())
        log_.Event("courtier MQTT : " + std::to_string(queue_.size()) +
                   " mesures non publiées à l'arrêt");
    QMetaObject::invokeMethod(this, &MqttPublisher::Stopped, Qt::QueuedConnection);
}

// --- The socket ----------------------------------------------------------------------------

void MqttPublisher::OnReadable() {
    AfterLoopCall(mosquitto_loop_read(client_.get(), 1));
}

void MqttPublisher::OnWritable() {
    AfterLoopCall(mosquitto_loop_write(client_.get(), 1));
}

void MqttPublisher::OnMiscTimer() {
    AfterLoopCall(mosquitto_loop_misc(client_.get()));
}

// Some failures (a TLS handshake refused) close the socket without the disconnect callback.
void MqttPublisher::AfterLoopCall(int rc) {
    const bool live =
        state_ == State::Connecting || state_ == State::Connected || state_ == State::Stopping;
    if (client_ && live && mosquitto_socket(client_.get()) < 0)
        OnDisconnected(rc != MOSQ_ERR_SUCCESS ? rc : MOSQ_ERR_CONN_LOST);
    SyncNotifiers();
}

void MqttPublisher::SyncNotifiers() {
    if (!client_ || state_ == State::Stopped)
        return;
    const int socket = mosquitto_socket(client_.get());
    if (socket < 0) {
        DropNotifiers();
        return;
    }
    if (socket != notifiedSocket_) {
        DropNotifiers();
        notifiedSocket_ = socket;
        readNotifier_ = new QSocketNotifier(socket, QSocketNotifier::Read, this);
        writeNotifier_ = new QSocketNotifier(socket, QSocketNotifier::Write, this);
        connect(readNotifier_, &QSocketNotifier::activated, this, &MqttPublisher::OnReadable);
        connect(writeNotifier_, &QSocketNotifier::activated, this, &MqttPublisher::OnWritable);
    }
    // Watching for room to write only while bytes wait: a socket is nearly always writable.
    writeNotifier_->setEnabled(mosquitto_want_write(client_.get()));
}

// A notifier may be the one whose signal is being handled: it goes once control is back in
// the event loop.
void MqttPublisher::DropNotifiers() {
    for (QSocketNotifier* notifier : {readNotifier_, writeNotifier_}) {
        if (notifier != nullptr) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    readNotifier_ = writeNotifier_ = nullptr;
    notifiedSocket_ = -1;
}

std::string MqttPublisher::Where() const {
    return settings_.Host + ":" + std::to_string(settings_.Port);
}

// --- Library callbacks, called from inside the loop calls above -----------------------------

void MqttPublisher::OnConnectCallback(mosquitto*, void* self, int rc) {
    static_cast<MqttPublisher*>(self)->OnConnected(rc);
}

void MqttPublisher::OnDisconnectCallback(mosquitto*, void* self, int rc) {
    static_cast<MqttPublisher*>(self)->OnDisconnected(rc);
}

void MqttPublisher::OnPublishCallback(mosquitto*, void* self, int mid) {
    static_cast<MqttPublisher*>(self)->OnAcknowledged(mid);
}

}  // namespace morvane
