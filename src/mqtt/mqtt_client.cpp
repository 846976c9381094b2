// The MQTT client's face on its owner's thread: queues, flags and posted calls to the
// connection that runs on the client's own thread.
#include "mqtt/mqtt_client.h"

#include <mosquitto.h>

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QThread>
#include <mutex>

#include "mqtt/mqtt_connection.h"

namespace morvane {
namespace {

using namespace std::chrono_literals;

// A network thread caught in a name lookup that does not return is left behind at the end
// rather than hold the program's exit.
constexpr auto ThreadEndWait = 2s;
// Beyond the grace, the time a stalled network thread is given before Stopped() comes anyway.
constexpr auto StopMargin = 2s;

void InitialiseLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

}  // namespace

MqttClient::MqttClient(MqttSettings settings, EventLog& log, QObject* parent)
    : QObject(parent),
      settings_(std::move(settings)),
      log_(log),
      shared_(std::make_shared<MqttShared>()),
      options_(std::make_unique<MqttOptions>()) {
    shared_->owner = this;
    stopDeadline_.setSingleShot(true);
    connect(&stopDeadline_, &QTimer::timeout, this, [this] {
        log_.Event("courtier MQTT : arrêt sans réponse de la connexion");
        FinishStop();
    });
}

MqttClient::~MqttClient() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->owner = nullptr;
    }
    if (thread_ == nullptr) {
        delete connection_;
        return;
    }
    // The connection is deleted on its own thread as that thread ends; deleting it closes the
    // socket without a word to the broker, which then publishes the will.
    thread_->quit();
    if (thread_->wait(QDeadlineTimer(ThreadEndWait))) {
        delete thread_;
        return;
    }
    // Left to end on its own, with the shared state it holds; kept in reach, not leaked.
    static std::mutex leftMutex;
    static std::vector<QThread*> leftBehind;
    std::lock_guard lock(leftMutex);
    leftBehind.push_back(thread_);
}

void MqttClient::SetWill(std::string topic, std::string payload, int qos, bool retain) {
    options_->will = OutgoingMessage{std::move(topic), std::move(payload), qos, retain};
}

void MqttClient::SetPersistentSession(std::string clientId, KeepBeforeAcknowledging keep) {
    options_->clientId = std::move(clientId);
    options_->keep = std::move(keep);
}

void MqttClient::Subscribe(std::vector<std::string> filters, int qos) {
    options_->filters = std::move(filters);
    options_->filterQos = qos;
}

void MqttClient::SetReadPause(std::chrono::milliseconds pause) {
    options_->readPause = pause;
}

void MqttClient::SetOutgoingBound(std::size_t messages) {
    std::lock_guard lock(shared_->mutex);
    shared_->bound = messages > 0 ? messages : 1;
}

void MqttClient::SetStateOnConnect(std::string topic, std::string payload) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->state = OutgoingMessage{std::move(topic), std::move(payload), 1, true};
        shared_->publishes = true;
        shared_->stateChanged = true;
    }
    if (connection_ != nullptr && !stopping_)
        QMetaObject::invokeMethod(connection_, &MqttConnection::Wake, Qt::QueuedConnection);
}

bool MqttClient::Start() {
    if (started_)
        return true;
    InitialiseLibraryOnce();
    connection_ = new MqttConnection(settings_, *options_, shared_);
    std::string error;
    if (!connection_->SetUp(error)) {
        log_.Event("courtier MQTT : " + error);
        delete connection_;
        connection_ = nullptr;
        return false;
    }
    if (!settings_.Password.empty() && settings_.CaFile.empty())
        log_.Event(
            "courtier MQTT : attention, le mot de passe passe en clair sur le réseau, "
            "sans TLS (voir --mqtt-cafile)");
    started_ = true;
    thread_ = new QThread;
    thread_->setObjectName("mqtt");
    connection_->moveToThread(thread_);
    connect(thread_, &QThread::finished, connection_, &QObject::deleteLater);
    thread_->start();
    QMetaObject::invokeMethod(connection_, &MqttConnection::Begin, Qt::QueuedConnection);
    return true;
}

void MqttClient::Publish(std::string topic, std::string payload, int qos, bool retain) {
    if (!started_ || stopping_)
        return;
    bool firstDrop = false;
    std::size_t bound = 0;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->outgoing.push_back({std::move(topic), std::move(payload), qos, retain});
        shared_->publishes = true;
        firstDrop = shared_->TrimToBound();
        bound = shared_->bound;
    }
    if (firstDrop)
        log_.Event("courtier MQTT : file d'attente pleine (" + std::to_string(bound) +
                   " messages), les plus anciens sont abandonnés");
    if (shared_->connected)
        QMetaObject::invokeMethod(connection_, &MqttConnection::Wake, Qt::QueuedConnection);
}

std::vector<MqttMessage> MqttClient::TakeMessages() {
    std::lock_guard lock(shared_->mutex);
    return std::exchange(shared_->incoming, {});
}

void MqttClient::Stop(std::chrono::milliseconds grace) {
    if (stopping_)
        return;
    stopping_ = true;
    if (!started_) {
        FinishStop();
        return;
    }
    stopDeadline_.start(grace + StopMargin);
    QMetaObject::invokeMethod(
        connection_, [connection = connection_, grace] { connection->BeginStop(grace); },
        Qt::QueuedConnection);
}

// Once, whichever comes first: the connection's end or the deadline.
void MqttClient::FinishStop() {
    if (stopped_)
        return;
    stopped_ = true;
    stopDeadline_.stop();
    QMetaObject::invokeMethod(this, &MqttClient::Stopped, Qt::QueuedConnection);
}

bool MqttClient::Connected() const {
    return shared_->connected;
}

std::size_t MqttClient::Queued() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->outgoing.size();
}

std::uint64_t MqttClient::Dropped() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->droppedTotal;
}

}  // namespace morvane
