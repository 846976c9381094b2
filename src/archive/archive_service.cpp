// The archive's flow from the broker to the database.
#include "archive/archive_service.h"

#include "archive/tick_intake.h"

namespace morvane::archive {

namespace {

constexpr std::size_t kReplayChunk = 50000;

}  // namespace

ArchiveService::ArchiveService(ArchiveOptions options, std::string brokerPassword, EventLog& log)
    : options_(std::move(options)), log_(log) {
    client_ = std::make_unique<MqttClient>(
        MqttSettingsOf(options_.broker, std::move(brokerPassword)), log_);
    flushTimer_.setInterval(kFlushEvery);
    connect(&flushTimer_, &QTimer::timeout, this, &ArchiveService::Flush);
    connect(client_.get(), &MqttClient::MessagesWaiting, this, &ArchiveService::TakeMessages);
}

ArchiveService::~ArchiveService() = default;

bool ArchiveService::Start() {
    if (auto problem = journal_.Open(options_.journal, options_.journalMaxBytes)) {
        log_.Event(*problem);
        return false;
    }
    if (journal_.TornSegments() > 0)
        log_.Event("journal : fin de segment incomplète écartée (jamais confirmée au courtier)");
    const std::string prefix = options_.broker.Topic;
    client_->SetPersistentSession(
        options_.clientId, [this](std::vector<MqttMessage>& messages) { return Keep(messages); });
    client_->Subscribe({prefix + "/+/mesures", prefix + "/+/etat"}, 1);
    log_.Event("archive : base " + site_db::ConnectionPlace(options_.database) + ", journal « " +
               options_.journal + " »");
    if (!client_->Start())
        return false;
    flushTimer_.start();
    Flush();
    return true;
}

// On the network thread: the broker hears of these messages only once this returns true.
bool ArchiveService::Keep(std::vector<MqttMessage>& messages) {
    std::vector<JournalMessage> records;
    records.reserve(messages.size());
    for (const MqttMessage& message : messages)
        records.push_back({message.Topic, message.Payload});
    std::vector<std::uint64_t> sequences;
    std::string error;
    if (!journal_.Append(records, sequences, error)) {
        // Told once until the journal takes messages again: the broker re-sends them after
        // every reconnection meanwhile.
        if (!journalRefusalTold_.exchange(true))
            QMetaObject::invokeMethod(
                this,
                [this, error] { log_.Event(error + " : les messages restent chez le courtier"); },
                Qt::QueuedConnection);
        return false;
    }
    if (journalRefusalTold_.exchange(false))
        QMetaObject::invokeMethod(
            this, [this] { log_.Event("journal : de nouveau disponible"); }, Qt::QueuedConnection);
    for (std::size_t i = 0; i < messages.size(); ++i)
        messages[i].Sequence = sequences[i];
    return true;
}

void ArchiveService::TakeMessages() {
    for (MqttMessage& message : client_->TakeMessages()) {
        // Already in the journal: during an outage, or read back with the journal, it goes in
        // from there.
        if (replayNeeded_ || message.Sequence <= replayedThrough_)
            continue;
        if (auto tick = TickFromMessage(message.Topic, message.Payload, options_.broker.Topic))
            batch_.push_back(std::move(*tick));
        else if (message.Topic.ends_with("/mesures"))
            ++refused_;
        batchThrough_ = message.Sequence;
    }
    if (batch_.size() >= kBatchTicks)
        Flush();
}

void ArchiveService::EnterOutage(const std::string& reason) {
    if (!outage_)
        log_.Event(reason + " ; les mesures attendent dans le journal");
    outage_ = true;
    batch_.clear();
    replayNeeded_ = true;
    db_.Close();
    nextAttempt_ = std::chrono::steady_clock::now() + kReconnectEvery;
}

bool ArchiveService::Reconnect() {
    if (db_.IsOpen() && !db_.Lost())
        return true;
    if (std::chrono::steady_clock::now() < nextAttempt_)
        return false;
    if (auto problem = db_.Open(options_.database)) {
        EnterOutage(*problem);
        return false;
    }
    if (outage_)
        log_.Event("base de données de retour : le journal y passe");
    else if (!everOpened_)
        log_.Event("base de données connectée");
    everOpened_ = true;
    outage_ = false;
    return true;
}

// One chunk of the journal per call, so that the event loop keeps taking the broker's messages.
bool ArchiveService::ReplayChunk() {
    std::vector<JournalRecord> records = journal_.ReadAfter(committed_, kReplayChunk);
    if (records.empty()) {
        replayedThrough_ = std::max(replayedThrough_, committed_);
        replayNeeded_ = false;
        return true;
    }
    std::vector<site_db::BenchTick> ticks;
    for (const JournalRecord& record : records)
        if (auto tick = TickFromMessage(record.topic, record.payload, options_.broker.Topic))
            ticks.push_back(std::move(*tick));
    const auto stored = db_.Store(ticks);
    if (!stored.error.empty()) {
        EnterOutage(stored.error);
        return false;
    }
    Count(stored);
    committed_ = records.back().sequence;
    replayedThrough_ = std::max(replayedThrough_, committed_);
    journal_.Committed(committed_);
    return false;
}

void ArchiveService::Count(const site_db::SiteDatabase::Stored& stored) {
    stored_ += stored.added + stored.collided + stored.apart;
    aside_.Tell(stored.aside);
}

void ArchiveService::Flush() {
    if (!Reconnect())
        return;
    if (replayNeeded_) {
        ReplayChunk();
        return;
    }
    if (batch_.empty() && batchThrough_ <= committed_)
        return;
    const auto stored = db_.Store(batch_);
    if (!stored.error.empty()) {
        EnterOutage(stored.error);
        return;
    }
    Count(stored);
    batch_.clear();
    committed_ = std::max(committed_, batchThrough_);
    journal_.Committed(committed_);
}

void ArchiveService::Stop() {
    if (stopping_)
        return;
    stopping_ = true;
    flushTimer_.stop();
    TakeMessages();
    if (!outage_ && !replayNeeded_)
        Flush();
    connect(client_.get(), &MqttClient::Stopped, this, &ArchiveService::Stopped);
    client_->Stop();
}

}  // namespace morvane::archive
