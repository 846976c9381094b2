// The archive's journal: every message taken from the broker is written and synced here before
// the broker is told it arrived, and stays until the database holds it.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "archive/journal_records.h"
#include "common/unique_fd.h"

namespace morvane::archive {

struct JournalMessage {
    std::string topic;
    std::string payload;
};

class Journal {
  public:
    static constexpr std::uint64_t kDefaultMaxBytes = 4ull << 30;
    static constexpr std::uint64_t kSegmentBytes = 16ull << 20;

    // Opens (creating it) the folder and locks it against a second archive. French reason on
    // failure.
    std::optional<std::string> Open(const std::string& folder,
                                    std::uint64_t maxBytes = kDefaultMaxBytes);

    // From the network thread. Writes the messages, syncs, and gives each its sequence number;
    // false (nothing kept) when the disk refuses or the journal is full, `error` in French.
    bool Append(const std::vector<JournalMessage>& messages, std::vector<std::uint64_t>& sequences,
                std::string& error);
    // Every record up to `sequence` is in the database: the segments holding only those go.
    void Committed(std::uint64_t sequence);

    // The records after `after`, read from the disk, at most about `maxRecords` (whole segments).
    std::vector<JournalRecord> ReadAfter(std::uint64_t after, std::size_t maxRecords);
    std::uint64_t LastSequence() const;
    std::uint64_t Bytes() const;
    // Records dropped at open because their segment ended in a torn write.
    std::uint64_t TornSegments() const { return tornSegments_; }

  private:
    struct Segment {
        std::string path;
        std::uint64_t first = 0;
        std::uint64_t last = 0;  // 0: empty
        std::uint64_t bytes = 0;
    };
    bool StartSegment(std::string& error);
    void SyncFolder();

    mutable std::mutex mutex_;
    std::string folder_;
    UniqueFd lock_;
    UniqueFd folderFd_;
    UniqueFd current_;  // the last segment, open for appending
    std::vector<Segment> segments_;
    std::uint64_t nextSequence_ = 1;
    std::uint64_t maxBytes_ = kDefaultMaxBytes;
    std::uint64_t bytes_ = 0;
    std::uint64_t tornSegments_ = 0;
};

}  // namespace morvane::archive
