// The archive at work: messages from the broker kept in the journal before they are
// acknowledged, stored in the database in batches, the journal replayed after a restart or an
// outage of the database.
#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "archive/archive_options.h"
#include "archive/aside_log.h"
#include "archive/journal.h"
#include "mqtt/event_log.h"
#include "mqtt/mqtt_client.h"
#include "site_db/site_database.h"

namespace morvane::archive {

class ArchiveService : public QObject {
    Q_OBJECT
  public:
    static constexpr std::size_t kBatchTicks = 20000;
    static constexpr std::chrono::milliseconds kFlushEvery{250};
    static constexpr std::chrono::seconds kReconnectEvery{2};
    // A cause of outage that lasts is told again this often, so that a log read the next day
    // still says why nothing is stored; the summary line comes as often.
    static constexpr std::chrono::hours kRetellEvery{1};
    // Topics named in the log for their refused messages, at most: a flood of strangers must
    // not fill the log or the memory.
    static constexpr std::size_t kToldTopics = 1000;
    static constexpr std::size_t kToldTopicBytes = 256;  // of a topic, to know it again
    // Journaled messages held in memory at most while the database is slow to answer; past
    // this the archive reads them back from the journal instead, so memory stays bounded.
    static constexpr std::size_t kHeldInMemory = 2 * kBatchTicks;

    ArchiveService(ArchiveOptions options, std::string brokerPassword, EventLog& log);
    ~ArchiveService() override;

    // Opens the journal and starts the broker's client; false, with the reason logged, when the
    // journal cannot be used.
    bool Start();
    // Stores what waits if it can, then leaves the broker; emits Stopped().
    void Stop();

    std::uint64_t StoredTicks() const { return stored_; }
    std::uint64_t RefusedMessages() const { return refused_; }
    // A wait on the database ends at once when `fd` is readable (the stop signals' signalfd),
    // so that a frozen database never holds a stop.
    void SetStopSignal(int fd) { db_.SetInterrupt(fd); }
    // "N mesures ajoutées à la base, M refusées".
    std::string Tally() const;

  signals:
    void Stopped();

  private:
    bool Keep(std::vector<MqttMessage>& messages);
    void TakeMessages();
    void Flush();
    bool Reconnect();
    bool ReplayChunk();
    void EnterOutage(const std::string& reason);
    void Count(const site_db::SiteDatabase::Stored& stored);
    void Refuse(const std::string& topic, const std::string& reason, std::uint64_t count = 1);
    void Report();

    ArchiveOptions options_;
    EventLog& log_;
    AsideLog aside_{log_};
    Journal journal_;
    site_db::SiteDatabase db_;
    std::unique_ptr<MqttClient> client_;
    QTimer flushTimer_;
    QTimer reportTimer_;
    std::vector<site_db::BenchTick> batch_;
    std::uint64_t batchThrough_ = 0;     // sequence of the last message the batch covers
    std::uint64_t committed_ = 0;        // every message up to it is in the database
    std::uint64_t replayedThrough_ = 0;  // messages up to it came from the journal
    // At start, after each outage, and when the archive fell behind the broker: the journal is
    // read back, and the network thread leaves messages out of memory meanwhile. Set by both
    // threads; the end of a replay and the network thread's appending are one under intake_.
    std::atomic<bool> replayNeeded_{true};
    std::mutex intake_;
    std::atomic<std::size_t> heldInMemory_{0};  // journaled messages the client holds for us
    bool outage_ = false;
    bool everOpened_ = false;
    std::chrono::steady_clock::time_point nextAttempt_{};
    site_db::FailureCause toldCause_ = site_db::FailureCause::None;
    std::chrono::steady_clock::time_point toldAt_{};
    std::set<std::string> toldTopics_;
    std::uint64_t stored_ = 0;
    std::uint64_t refused_ = 0;
    bool stopping_ = false;
    std::atomic<bool> journalRefusalTold_{false};  // set on the network thread
};

}  // namespace morvane::archive
