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

    ArchiveService(ArchiveOptions options, std::string brokerPassword, EventLog& log);
    ~ArchiveService() override;

    // Opens the journal and starts the broker's client; false, with the reason logged, when the
    // journal cannot be used.
    bool Start();
    // Stores what waits if it can, then leaves the broker; emits Stopped().
    void Stop();

    std::uint64_t StoredTicks() const { return stored_; }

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

    ArchiveOptions options_;
    EventLog& log_;
    AsideLog aside_{log_};
    Journal journal_;
    site_db::SiteDatabase db_;
    std::unique_ptr<MqttClient> client_;
    QTimer flushTimer_;
    std::vector<site_db::BenchTick> batch_;
    std::uint64_t batchThrough_ = 0;     // sequence of the last message the batch covers
    std::uint64_t committed_ = 0;        // every message up to it is in the database
    std::uint64_t replayedThrough_ = 0;  // messages up to it came from the journal
    bool replayNeeded_ = true;           // at start, and after each outage
    bool outage_ = false;
    bool everOpened_ = false;
    std::chrono::steady_clock::time_point nextAttempt_{};
    std::uint64_t stored_ = 0;
    std::uint64_t refused_ = 0;
    bool stopping_ = false;
    std::atomic<bool> journalRefusalTold_{false};  // set on the network thread
};

}  // namespace morvane::archive
