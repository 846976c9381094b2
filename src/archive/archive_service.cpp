// The archive's flow from the broker to the database.
#include "archive/archive_service.h"

#include <map>
#include <utility>

#include "archive/tick_intake.h"

namespace morvane::archive {

namespace {

constexpr std::size_t kReplayChunk = 50000;
constexpr std::chrono::seconds kLastFlushDeadline{5};
constexpr std::chrono::seconds kRoomWait{2};
constexpr std::string_view kDatabase = "base de données : ";

}  // namespace

ArchiveService::ArchiveService(ArchiveOptions options, std::string brokerPassword, EventLog& log)
    : options_(std::move(options)), log_(log) {
    client_ = std::make_unique<MqttClient>(
        MqttSettingsOf(options_.broker, std::move(brokerPassword)), log_);
    flushTimer_.setInterval(kFlushEvery);
    connect(&flushTimer_, &QTimer::timeout, this, &ArchiveService::Flush);
    reportTimer_.setInterval(kRetellEvery);
    connect(&reportTimer_, &QTimer::timeout, this, &ArchiveService::Report);
    db_.SetNoticeSink([this](const std::string& line) { log_.Event(line); });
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
    if (journal_.SkippedPlaces() > 0)
        log_.Event("journal : " + std::to_string(journal_.SkippedBytes()) +
                   " octets illisibles sautés en " + std::to_string(journal_.SkippedPlaces()) +
                   " endroits ; les mesures qui les suivent sont gardées");
    const std::string prefix = options_.broker.Topic;
    client_->SetPersistentSession(
        options_.clientId, [this](std::vector<MqttMessage>& messages) { return Keep(messages); });
    client_->Subscribe({prefix + "/+/mesures", prefix + "/+/etat"}, 1);
    log_.Event("archive : base " + site_db::ConnectionPlace(options_.database) + ", journal « " +
               options_.journal + " »");
    if (!client_->Start())
        return false;
    flushTimer_.start();
    reportTimer_.start();
    Flush();
    return true;
}

// On the network thread: the broker hears of these messages only once this returns true. A
// message the archive can never store is acknowledged without being journaled (counted and
// told), so that it can neither fill the journal nor hold the others back.
bool ArchiveService::Keep(std::vector<MqttMessage>& messages) {
    std::vector<JournalMessage> records;
    std::vector<std::size_t> kept;
    records.reserve(messages.size());
    std::string refusal;
    std::map<std::string, std::pair<std::string, std::uint64_t>> refused;  // topic: why, count
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const MqttMessage& message = messages[i];
        if (MayBeStored(message.Topic, message.Payload.size(), options_.broker.Topic, refusal)) {
            records.push_back({message.Topic, message.Payload});
            kept.push_back(i);
        } else if (!refusal.empty()) {
            auto& [why, count] = refused[message.Topic.substr(0, kToldTopicBytes)];
            why = refusal;
            ++count;
        }
    }
    // One call per burst to the archive's thread, however many strangers it held.
    if (!refused.empty())
        QMetaObject::invokeMethod(
            this,
            [this, refused = std::move(refused)] {
                for (const auto& [topic, why] : refused)
                    Refuse(topic, why.first, why.second);
            },
            Qt::QueuedConnection);
    std::uint64_t needed = 0;
    for (const JournalMessage& record : records)
        needed += Journal::RecordBytes(record);
    // A refusal here costs a reconnection, later and later: better to wait for the database a
    // little, the broker holding back its next messages meanwhile.
    journal_.WaitForRoom(needed, kRoomWait);
    std::vector<std::uint64_t> sequences;
    std::string error;
    std::unique_lock intake(intake_);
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
    // Only journaled messages go on to memory, and none while the journal is read back or
    // when the archive is far behind: those are read back from the journal.
    if (heldInMemory_ + kept.size() > kHeldInMemory)
        replayNeeded_ = true;
    std::vector<MqttMessage> held;
    if (!replayNeeded_) {
        for (std::size_t k = 0; k < kept.size(); ++k) {
            messages[kept[k]].Sequence = sequences[k];
            held.push_back(std::move(messages[kept[k]]));
        }
    }
    heldInMemory_ += held.size();
    messages = std::move(held);
    return true;
}

void ArchiveService::Refuse(const std::string& topic, const std::string& reason,
                            std::uint64_t count) {
    refused_ += count;
    const std::string key = topic.substr(0, kToldTopicBytes);
    if (toldTopics_.size() > kToldTopics || toldTopics_.contains(key))
        return;
    toldTopics_.insert(key);
    if (toldTopics_.size() > kToldTopics) {
        log_.Event("messages refusés sur plus de " + std::to_string(kToldTopics) +
                   " sujets : les suivants ne sont plus nommés, seulement comptés");
        return;
    }
    log_.Event("message refusé sur « " + PrintableTopic(topic) + " » : " + reason +
               " (dit une fois par sujet)");
}

std::string ArchiveService::Tally() const {
    return std::to_string(stored_) + " mesures ajoutées à la base, " + std::to_string(refused_) +
           " messages refusés";
}

void ArchiveService::Report() {
    log_.Event("archive en marche : " + Tally() + " depuis le démarrage, " +
               std::to_string(journal_.Bytes() >> 10) + " Kio dans le journal");
}

void ArchiveService::TakeMessages() {
    std::vector<MqttMessage> taken = client_->TakeMessages();
    heldInMemory_ -= std::min<std::size_t>(heldInMemory_, taken.size());
    for (MqttMessage& message : taken) {
        // Already in the journal: during an outage, or read back with the journal, it goes in
        // from there.
        if (replayNeeded_ || message.Sequence <= replayedThrough_)
            continue;
        std::string refusal;
        if (auto tick =
                TickFromMessage(message.Topic, message.Payload, options_.broker.Topic, &refusal))
            batch_.push_back(std::move(*tick));
        else if (!refusal.empty())
            Refuse(message.Topic, refusal);
        batchThrough_ = message.Sequence;
    }
    if (batch_.size() >= kBatchTicks)
        Flush();
}

// Told when the outage begins, when its cause changes, and once an hour while it lasts.
void ArchiveService::EnterOutage(const std::string& reason) {
    const auto now = std::chrono::steady_clock::now();
    const site_db::FailureCause cause = db_.LastCause();
    if (!outage_ && !everOpened_)
        log_.Event("base de données jamais atteinte depuis le démarrage : " +
                   (reason.starts_with(kDatabase) ? reason.substr(kDatabase.size()) : reason) +
                   " ; les mesures attendent dans le journal");
    else if (!outage_)
        log_.Event(reason + " ; les mesures attendent dans le journal");
    else if (cause != toldCause_)
        log_.Event("la cause change : " + reason + " ; les mesures attendent toujours au journal");
    else if (now - toldAt_ >= kRetellEvery)
        log_.Event("toujours : " + reason + " ; les mesures attendent toujours au journal");
    if (!outage_ || cause != toldCause_ || now - toldAt_ >= kRetellEvery) {
        toldCause_ = cause;
        toldAt_ = now;
    }
    outage_ = true;
    batch_.clear();
    replayNeeded_ = true;
    db_.Close();
    nextAttempt_ = now + kReconnectEvery;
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
    if (!everOpened_)
        log_.Event("base de données connectée");
    else if (outage_)
        log_.Event("base de données de retour : le journal y passe");
    everOpened_ = true;
    outage_ = false;
    return true;
}

// One chunk of the journal per call, so that the event loop keeps taking the broker's messages.
bool ArchiveService::ReplayChunk() {
    std::uint64_t last = 0;
    {
        // Every message journaled from here on goes to memory as well.
        std::lock_guard intake(intake_);
        last = journal_.LastSequence();
        if (last <= committed_) {
            replayedThrough_ = std::max(replayedThrough_, committed_);
            replayNeeded_ = false;
            return true;
        }
    }
    std::vector<JournalRecord> records = journal_.ReadAfter(committed_, kReplayChunk);
    if (records.empty()) {
        // Written, yet no longer readable (a disk that failed under the journal): passed over,
        // told, rather than read again for ever.
        log_.Event("journal : messages n° " + std::to_string(committed_ + 1) + " à " +
                   std::to_string(last) + " illisibles, passés");
        committed_ = last;
        journal_.Committed(committed_);
        return false;
    }
    std::vector<site_db::BenchTick> ticks;
    std::string refusal;
    for (const JournalRecord& record : records) {
        if (auto tick =
                TickFromMessage(record.topic, record.payload, options_.broker.Topic, &refusal))
            ticks.push_back(std::move(*tick));
        else if (!refusal.empty())
            Refuse(record.topic, refusal);
    }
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
        // What the batch holds is journaled: the replay takes it in turn.
        batch_.clear();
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
    journal_.StopWaiting();
    flushTimer_.stop();
    reportTimer_.stop();
    // The last batch is stored if the database answers soon; else it waits in the journal.
    db_.SetAnswerDeadline(kLastFlushDeadline);
    TakeMessages();
    if (!outage_ && !replayNeeded_)
        Flush();
    connect(client_.get(), &MqttClient::Stopped, this, &ArchiveService::Stopped);
    client_->Stop();
}

}  // namespace morvane::archive
