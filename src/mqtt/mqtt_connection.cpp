// The MQTT connection over libmosquitto, on the client's network thread: its socket watched by
// that thread's event loop, its reconnections paced by a back-off.
#include "mqtt/mqtt_connection.h"

#include "common/system_reason.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <netdb.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <QMetaObject>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace morvane {
namespace {

using namespace std::chrono_literals;

constexpr int KeepAliveSeconds = 60;
// The library's keep-alive and ping checks.
constexpr auto MiscInterval = 1s;
constexpr auto FirstRetry = 1s;
constexpr auto LongestRetry = 30s;
// A connection that has not been accepted by then is given up and tried again.
constexpr auto ConnectTimeout = 15s;
// A connection that lasts this long, or sees one of the owner's messages acknowledged, has
// proved itself: only then does the back-off start again from its shortest pause. A broker
// that accepts and then drops the client at once is otherwise retried every second.
constexpr auto HoldTime = 30s;
// How long the state and the queue wait after a reconnection for the broker to take what the
// library sends again; a broker that never acknowledges it must not hold them for ever.
constexpr auto ResentPatience = 10s;
// Messages handed to the library at once; the rest wait in our bounded queue, so that the
// library's own unbounded queue never holds more than these.
constexpr std::size_t InFlightLimit = 10;
// Packets read at one wake-up of the socket at most, so that writes and timers keep their turn
// under a flood of messages.
constexpr int PacketsPerWake = 1000;

// Bytes received and not read yet: false once the socket is empty, or closed.
bool BytesWaiting(int socket) {
    int waiting = 0;
    return socket >= 0 && ::ioctl(socket, FIONREAD, &waiting) == 0 && waiting > 0;
}

// The library's texts are English; the few that an operator meets are said in French.
std::string ErrorText(int rc) {
    switch (rc) {
        case MOSQ_ERR_ERRNO:
            // The library's errno may be overwritten before the callback reports it; none
            // left means the socket simply ended.
            return errno != 0 ? FrenchReason(errno) : "connexion coupée";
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
            return "erreur MQTT n° " + std::to_string(rc);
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
            return "refus n° " + std::to_string(connack);
    }
}

// The numeric addresses ("192.0.2.7", "::1") of `host` in the resolver's order, or none and a
// reason.
std::vector<std::string> NumericAddresses(const std::string& host, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* list = nullptr;
    if (const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &list); rc != 0) {
        error = rc == EAI_SYSTEM                       ? FrenchReason(errno)
                : rc == EAI_NONAME || rc == EAI_NODATA ? "nom inconnu"
                : rc == EAI_AGAIN ? "serveur de noms injoignable pour l'instant"
                                  : "échec de la recherche du nom (n° " + std::to_string(rc) + ")";
        return {};
    }
    std::vector<std::string> addresses;
    for (const addrinfo* info = list; info != nullptr; info = info->ai_next) {
        char text[NI_MAXHOST] = {};
        if (::getnameinfo(info->ai_addr, info->ai_addrlen, text, sizeof text, nullptr, 0,
                          NI_NUMERICHOST) == 0)
            addresses.emplace_back(text);
    }
    ::freeaddrinfo(list);
    if (addresses.empty())
        error = "adresse illisible";
    return addresses;
}

}  // namespace

// --- What the two threads share --------------------------------------------------------------

template <typename Call>
void MqttShared::Post(Call call) {
    std::lock_guard lock(mutex);
    if (owner != nullptr)
        QMetaObject::invokeMethod(
            owner, [owner = owner, call = std::move(call)] { call(*owner); }, Qt::QueuedConnection);
}

void MqttShared::Log(std::string text) {
    Post([text = std::move(text)](MqttClient& client) { client.log_.Event(text); });
}

void MqttShared::TellConnection(bool isConnected, std::string reason) {
    Post([isConnected, reason = std::move(reason)](MqttClient& client) {
        emit client.ConnectionChanged(isConnected, QString::fromStdString(reason));
    });
}

void MqttShared::Received(MqttMessage message) {
    bool first = false;
    {
        std::lock_guard lock(mutex);
        first = incoming.empty();
        incoming.push_back(std::move(message));
    }
    if (first)
        Post([](MqttClient& client) { emit client.MessagesWaiting(); });
}

void MqttShared::TellStopped() {
    Post([](MqttClient& client) { client.FinishStop(); });
}

bool MqttShared::TrimToBound() {
    bool firstDrop = false;
    while (outgoing.size() > bound) {
        outgoing.pop_front();
        ++droppedSinceReport;
        ++droppedTotal;
        firstDrop = firstDrop || !fullLogged;
        fullLogged = true;
    }
    return firstDrop;
}

// --- Setting up --------------------------------------------------------------------------------

MqttConnection::MqttConnection(MqttSettings settings, MqttOptions options,
                               std::shared_ptr<MqttShared> shared)
    : settings_(std::move(settings)),
      options_(std::move(options)),
      shared_(std::move(shared)),
      client_(nullptr, mosquitto_destroy),
      backoff_(FirstRetry) {
    retryTimer_.setSingleShot(true);
    connectTimer_.setSingleShot(true);
    heldTimer_.setSingleShot(true);
    resentTimer_.setSingleShot(true);
    stopTimer_.setSingleShot(true);
    readPauseTimer_.setSingleShot(true);
    readPauseTimer_.setTimerType(Qt::PreciseTimer);
    connect(&readPauseTimer_, &QTimer::timeout, this, [this] {
        if (readNotifier_ != nullptr)
            readNotifier_->setEnabled(true);
    });
    miscTimer_.setInterval(MiscInterval);
    miscTimer_.setTimerType(Qt::VeryCoarseTimer);
    connect(&retryTimer_, &QTimer::timeout, this, &MqttConnection::Connect);
    connect(&connectTimer_, &QTimer::timeout, this, &MqttConnection::OnConnectTimeout);
    connect(&heldTimer_, &QTimer::timeout, this, &MqttConnection::OnHeld);
    connect(&resentTimer_, &QTimer::timeout, this, &MqttConnection::AfterResent);
    connect(&miscTimer_, &QTimer::timeout, this, &MqttConnection::OnMiscTimer);
    connect(&stopTimer_, &QTimer::timeout, this, [this] {
        shared_->Log("courtier MQTT : arrêt sans confirmation du courtier");
        FinishStop();
    });
}

MqttConnection::~MqttConnection() {
    DropNotifiers();
}

bool MqttConnection::SetUp(std::string& error) {
    const bool persistent = !options_.clientId.empty();
    client_.reset(
        mosquitto_new(persistent ? options_.clientId.c_str() : nullptr, !persistent, this));
    if (!client_) {
        error = "client impossible à créer : " + FrenchReason(errno);
        return false;
    }
    mosquitto* client = client_.get();
    mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(client, OnConnectCallback);
    mosquitto_disconnect_callback_set(client, OnDisconnectCallback);
    mosquitto_publish_callback_set(client, OnPublishCallback);
    mosquitto_message_callback_set(client, OnMessageCallback);
    // libmosquitto sends a QoS 1 message's PUBACK before it calls the message callback, and
    // unthreaded it writes it at once. Told that another thread drives it, it only queues the
    // PUBACK, which then leaves at the next loop write: after KeepReceived() has run.
    if (options_.keep)
        mosquitto_threaded_set(client, true);
    int rc = MOSQ_ERR_SUCCESS;
    if (const auto& will = options_.will)
        rc = mosquitto_will_set(client, will->Topic.c_str(), static_cast<int>(will->Payload.size()),
                                will->Payload.data(), will->Qos, will->Retain);
    if (rc == MOSQ_ERR_SUCCESS && !settings_.User.empty()) {
        rc = mosquitto_username_pw_set(
            client, settings_.User.c_str(),
            settings_.Password.empty() ? nullptr : settings_.Password.c_str());
    }
    if (rc == MOSQ_ERR_SUCCESS && !settings_.CaFile.empty())
        rc =
            mosquitto_tls_set(client, settings_.CaFile.c_str(), nullptr, nullptr, nullptr, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = "réglages refusés : " + ErrorText(rc);
        client_.reset();
        return false;
    }
    return true;
}

void MqttConnection::Begin() {
    if (state_ == State::Idle)
        Connect();
}

// --- Connecting ----------------------------------------------------------------------------

// The name is looked up here, on the network thread, where a resolver that takes its time
// holds nothing else.
void MqttConnection::Connect() {
    std::string error;
    // With TLS the library checks the certificate against the name it connects to, so it gets
    // the name, looks it up itself, and tries its addresses.
    const bool tls = !settings_.CaFile.empty();
    addresses_ = tls ? std::vector{settings_.Host} : NumericAddresses(settings_.Host, error);
    if (addresses_.empty()) {
        LogOutage("courtier MQTT « " + settings_.Host + " » introuvable : " + error);
        ScheduleRetry();
        return;
    }
    addressIndex_ = 0;
    ConnectToAddress();
}

void MqttConnection::ConnectToAddress() {
    state_ = State::Connecting;
    attemptReasonNoted_ = false;
    const int rc = mosquitto_connect_async(client_.get(), addresses_[addressIndex_].c_str(),
                                           settings_.Port, KeepAliveSeconds);
    SyncNotifiers();
    if (rc != MOSQ_ERR_SUCCESS) {
        LogOutage("courtier MQTT " + Where() + " injoignable : " + ErrorText(rc));
        OnAttemptFailed();
        return;
    }
    connectTimer_.start(ConnectTimeout);
}

// The next address of the name at once; after the last one, the next round after a pause.
// The attempt is over: whatever the library reports of it later is not a second failure.
void MqttConnection::OnAttemptFailed() {
    connectTimer_.stop();
    if (addressIndex_ + 1 < addresses_.size()) {
        ++addressIndex_;
        state_ = State::NextAddress;
        QTimer::singleShot(0, this, [this] {
            if (state_ == State::NextAddress)
                ConnectToAddress();
        });
        return;
    }
    ScheduleRetry();
}

void MqttConnection::OnConnectTimeout() {
    if (state_ != State::Connecting)
        return;
    LogOutage("courtier MQTT " + Where() + " : pas de réponse");
    // The next attempt closes this socket; until then it is not watched.
    DropNotifiers();
    OnAttemptFailed();
}

void MqttConnection::ScheduleRetry() {
    LogRound();
    state_ = State::Waiting;
    connectTimer_.stop();
    miscTimer_.stop();
    retryTimer_.start(backoff_);
    backoff_ = std::min<std::chrono::seconds>(backoff_ * 2, LongestRetry);
}

// The first reason an attempt fails for is its reason; those of a round of attempts (one per
// address) are told together at its end.
void MqttConnection::LogOutage(const std::string& reason) {
    if (attemptReasonNoted_)
        return;
    attemptReasonNoted_ = true;
    if (std::find(roundReasons_.begin(), roundReasons_.end(), reason) == roundReasons_.end())
        roundReasons_.push_back(reason);
}

// A line when the reasons change, not one per attempt: the journal of a week-end without
// broker stays readable, and a new fault (a password refused once the name is found) is told.
void MqttConnection::LogRound() {
    std::string reason;
    for (const std::string& part : roundReasons_)
        reason += (reason.empty() ? "" : " ; ") + part;
    roundReasons_.clear();
    if (reason.empty() || reason == lastReason_)
        return;
    lastReason_ = reason;
    std::string retry = " ; nouvel essai régulier";
    if (Publishes())
        retry += ", les messages attendent (au plus " + std::to_string(Bound()) + ")";
    shared_->Log(reason + retry);
    shared_->TellConnection(false, reason);
}

bool MqttConnection::Publishes() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->publishes;
}

std::size_t MqttConnection::Bound() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->bound;
}

void MqttConnection::OnConnected(int rc) {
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
    heldTimer_.start(HoldTime);
    held_ = false;
    const std::string text = everConnected_ ? "connexion rétablie" : "connecté";
    // While a broker keeps dropping the client as soon as it is accepted, the one line that
    // says so stands for every such connection.
    announced_ = !droppedOnAcceptance_;
    if (announced_)
        shared_->Log("courtier MQTT " + Where() + " : " + text);
    everConnected_ = true;
    shared_->connected = true;
    shared_->TellConnection(true, text);
    if (!options_.filters.empty()) {
        std::vector<char*> filters;
        for (std::string& filter : options_.filters)
            filters.push_back(filter.data());
        mosquitto_subscribe_multiple(client_.get(), nullptr, static_cast<int>(filters.size()),
                                     filters.data(), options_.filterQos, 0, nullptr);
    }
    ReportDrops();
    // What the last connection handed over unacknowledged goes out again first, by the
    // library's own doing: the state and the newer messages wait until the broker has taken
    // it, so that what reaches the broker last is the current state, and ticks keep their order.
    if (!inFlight_.empty()) {
        resentFirst_ = true;
        resentTimer_.start(ResentPatience);
        return;
    }
    PublishState();
    Pump(InFlightLimit);
}

// The messages sent again are taken (or the broker never acknowledges them): the connection
// goes on with the current state and the queue.
void MqttConnection::AfterResent() {
    if (!resentFirst_)
        return;
    resentFirst_ = false;
    resentTimer_.stop();
    if (state_ != State::Connected)
        return;
    PublishState();
    Pump(InFlightLimit);
    SyncNotifiers();
}

// Only now is the outage over: the next loss starts again from the shortest pause.
void MqttConnection::OnHeld() {
    if (state_ != State::Connected || held_)
        return;
    held_ = true;
    heldTimer_.stop();
    backoff_ = FirstRetry;
    lastReason_.clear();
    droppedOnAcceptance_ = false;
    if (!announced_)
        shared_->Log("courtier MQTT " + Where() + " : connexion rétablie");
    announced_ = true;
}

void MqttConnection::OnDisconnected(int rc) {
    if (state_ == State::Stopping || state_ == State::Stopped) {
        FinishStop();
        return;
    }
    if (state_ != State::Connected && state_ != State::Connecting)
        return;  // that attempt has already been dealt with
    const bool wasConnected = state_ == State::Connected;
    shared_->connected = false;
    heldTimer_.stop();
    resentFirst_ = false;
    resentTimer_.stop();
    if (wasConnected && held_) {
        const std::string reason = "connexion perdue (" + ErrorText(rc) + ")";
        shared_->Log("courtier MQTT : " + reason);
        lastReason_ = reason;
        shared_->TellConnection(false, reason);
        ScheduleRetry();
        return;
    }
    if (wasConnected) {
        droppedOnAcceptance_ = true;
        const std::string reason = "connexion perdue peu après avoir été acceptée";
        shared_->TellConnection(false, reason);
        LogOutage("courtier MQTT " + Where() + " : " + reason + " (" + ErrorText(rc) + ")");
        ScheduleRetry();
        return;
    }
    LogOutage("courtier MQTT " + Where() + " injoignable : " + ErrorText(rc));
    OnAttemptFailed();
}

// --- Publishing ----------------------------------------------------------------------------

void MqttConnection::Wake() {
    if (state_ != State::Connected && state_ != State::Stopping)
        return;
    if (resentFirst_ && state_ == State::Connected)
        return;  // AfterResent publishes the newest state and the queue
    bool newState = false;
    {
        std::lock_guard lock(shared_->mutex);
        newState = shared_->stateChanged;
    }
    if (newState)
        PublishState();
    Pump(InFlightLimit);
    SyncNotifiers();
}

void MqttConnection::Pump(std::size_t inFlightLimit) {
    while (inFlight_.size() < inFlightLimit) {
        OutgoingMessage message;
        {
            std::lock_guard lock(shared_->mutex);
            if (shared_->outgoing.empty())
                break;
            message = std::move(shared_->outgoing.front());
            shared_->outgoing.pop_front();
        }
        int mid = 0;
        const int rc = mosquitto_publish(client_.get(), &mid, message.Topic.c_str(),
                                         static_cast<int>(message.Payload.size()),
                                         message.Payload.data(), message.Qos, message.Retain);
        // A connection found dead during the call still leaves the message with the library,
        // which sends it again after reconnecting: it is handed over all the same.
        if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN) {
            std::lock_guard lock(shared_->mutex);
            shared_->outgoing.push_front(std::move(message));
            break;
        }
        inFlight_.insert(mid);
        queuedMids_.insert(mid);
    }
    bool empty = false;
    {
        std::lock_guard lock(shared_->mutex);
        empty = shared_->outgoing.empty();
    }
    if (empty)
        ReportDrops();
}

void MqttConnection::PublishState() {
    std::optional<OutgoingMessage> state;
    {
        std::lock_guard lock(shared_->mutex);
        state = shared_->state;
        shared_->stateChanged = false;
    }
    if (!state)
        return;
    int mid = 0;
    if (mosquitto_publish(client_.get(), &mid, state->Topic.c_str(),
                          static_cast<int>(state->Payload.size()), state->Payload.data(), 1,
                          true) == MOSQ_ERR_SUCCESS)
        inFlight_.insert(mid);
}

void MqttConnection::OnAcknowledged(int mid) {
    inFlight_.erase(mid);
    // One of the owner's messages taken by the broker: this connection works.
    if (queuedMids_.erase(mid) > 0)
        OnHeld();
    if (state_ == State::Stopping) {
        Pump(SIZE_MAX);
        CheckStopDone();
        return;
    }
    if (resentFirst_) {
        if (inFlight_.empty())
            AfterResent();
        return;
    }
    if (state_ == State::Connected)
        Pump(InFlightLimit);
}

void MqttConnection::ReportDrops() {
    std::uint64_t dropped = 0;
    {
        std::lock_guard lock(shared_->mutex);
        dropped = shared_->droppedSinceReport;
        shared_->droppedSinceReport = 0;
        shared_->fullLogged = false;
    }
    if (dropped == 0)
        return;
    shared_->Log("courtier MQTT : " + std::to_string(dropped) +
                 " messages perdus, file d'attente pleine (au plus " + std::to_string(Bound()) +
                 ")");
}

// --- Stopping ------------------------------------------------------------------------------

void MqttConnection::BeginStop(std::chrono::milliseconds grace) {
    if (state_ == State::Stopping || state_ == State::Stopped)
        return;
    retryTimer_.stop();
    connectTimer_.stop();
    heldTimer_.stop();
    const bool connected = state_ == State::Connected;
    state_ = State::Stopping;
    resentFirst_ = false;
    resentTimer_.stop();
    if (!connected) {
        FinishStop();
        return;
    }
    Wake();
    Pump(SIZE_MAX);
    stopTimer_.start(grace);
    CheckStopDone();
    SyncNotifiers();
}

// Everything handed over is acknowledged: a clean disconnection, which leaves no will.
void MqttConnection::CheckStopDone() {
    bool empty = false;
    {
        std::lock_guard lock(shared_->mutex);
        empty = shared_->outgoing.empty();
    }
    if (state_ == State::Stopping && empty && inFlight_.empty()) {
        if (mosquitto_disconnect(client_.get()) != MOSQ_ERR_SUCCESS)
            FinishStop();
    }
}

void MqttConnection::FinishStop() {
    if (state_ == State::Stopped)
        return;
    state_ = State::Stopped;
    shared_->connected = false;
    stopTimer_.stop();
    miscTimer_.stop();
    DropNotifiers();
    ReportDrops();
    std::size_t left = 0;
    {
        std::lock_guard lock(shared_->mutex);
        left = shared_->outgoing.size();
    }
    left += queuedMids_.size();
    if (left > 0)
        shared_->Log("courtier MQTT : " + std::to_string(left) + " messages non publiés à l'arrêt");
    shared_->TellStopped();
}

// --- The socket ----------------------------------------------------------------------------

// The library reads one packet a call (QoS 0 messages): what the socket holds is read here at
// once, rather than with one trip through the event loop per message.
void MqttConnection::OnReadable() {
    int rc = MOSQ_ERR_SUCCESS;
    bool emptied = false;
    for (int packet = 0; packet < PacketsPerWake; ++packet) {
        rc = mosquitto_loop_read(client_.get(), 1);
        emptied =
            rc != MOSQ_ERR_SUCCESS || !client_ || !BytesWaiting(mosquitto_socket(client_.get()));
        if (emptied)
            break;
    }
    if (!KeepReceived())
        rc = MOSQ_ERR_CONN_LOST;
    AfterLoopCall(rc);
    if (rc == MOSQ_ERR_SUCCESS && emptied && options_.readPause.count() > 0 &&
        readNotifier_ != nullptr) {
        readNotifier_->setEnabled(false);
        readPauseTimer_.start(options_.readPause);
    }
}

bool MqttConnection::KeepReceived() {
    if (unkept_.empty())
        return true;
    std::vector<MqttMessage> messages = std::move(unkept_);
    unkept_.clear();
    if (!options_.keep(messages)) {
        // The acknowledgements queued for these messages must never leave: the socket is cut
        // under the library, which drops its queue when it connects again.
        if (!keepRefusalLogged_)
            shared_->Log("courtier MQTT : messages non gardés, laissés au courtier");
        keepRefusalLogged_ = true;
        if (client_ && mosquitto_socket(client_.get()) >= 0)
            ::shutdown(mosquitto_socket(client_.get()), SHUT_RDWR);
        return false;
    }
    keepRefusalLogged_ = false;
    for (MqttMessage& message : messages)
        shared_->Received(std::move(message));
    return true;
}

void MqttConnection::OnWritable() {
    AfterLoopCall(mosquitto_loop_write(client_.get(), 1));
}

void MqttConnection::OnMiscTimer() {
    AfterLoopCall(mosquitto_loop_misc(client_.get()));
}

// Some failures (a TLS handshake refused) close the socket without the disconnect callback.
void MqttConnection::AfterLoopCall(int rc) {
    const bool live =
        state_ == State::Connecting || state_ == State::Connected || state_ == State::Stopping;
    if (client_ && live && mosquitto_socket(client_.get()) < 0)
        OnDisconnected(rc != MOSQ_ERR_SUCCESS ? rc : MOSQ_ERR_CONN_LOST);
    SyncNotifiers();
}

void MqttConnection::SyncNotifiers() {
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
        connect(readNotifier_, &QSocketNotifier::activated, this, &MqttConnection::OnReadable);
        connect(writeNotifier_, &QSocketNotifier::activated, this, &MqttConnection::OnWritable);
    }
    // Watching for room to write only while bytes wait: a socket is nearly always writable.
    writeNotifier_->setEnabled(mosquitto_want_write(client_.get()));
}

// A notifier may be the one whose signal is being handled: it goes once control is back in
// the event loop.
void MqttConnection::DropNotifiers() {
    for (QSocketNotifier* notifier : {readNotifier_, writeNotifier_}) {
        if (notifier != nullptr) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    readNotifier_ = writeNotifier_ = nullptr;
    notifiedSocket_ = -1;
}

std::string MqttConnection::Where() const {
    return settings_.Host + ":" + std::to_string(settings_.Port);
}

// --- Library callbacks, called from inside the loop calls above -----------------------------

void MqttConnection::OnConnectCallback(mosquitto*, void* self, int rc) {
    static_cast<MqttConnection*>(self)->OnConnected(rc);
}

void MqttConnection::OnDisconnectCallback(mosquitto*, void* self, int rc) {
    static_cast<MqttConnection*>(self)->OnDisconnected(rc);
}

void MqttConnection::OnPublishCallback(mosquitto*, void* self, int mid) {
    static_cast<MqttConnection*>(self)->OnAcknowledged(mid);
}

void MqttConnection::OnMessageCallback(mosquitto*, void* self, const mosquitto_message* message) {
    const auto* bytes = static_cast<const char*>(message->payload);
    auto* connection = static_cast<MqttConnection*>(self);
    MqttMessage received{message->topic, std::string(bytes, bytes + message->payloadlen),
                         message->retain, 0};
    if (connection->options_.keep)
        connection->unkept_.push_back(std::move(received));
    else
        connection->shared_->Received(std::move(received));
}

}  // namespace morvane
