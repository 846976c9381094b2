// The archive's journal: every message taken from the broker is written and synced here before
// the broker is told it arrived, and stays until the database holds it.
#pragma once

#include <chrono>
#include <condition_variable>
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
    // A segment goes once the database holds all of it, so the space of stored messages comes
    // back a segment at a time: segments are a sixteenth of the journal's size, within bounds.
    static constexpr std::uint64_t kLargestSegment = 16ull << 20;
    static constexpr std::uint64_t kSmallestSegment = 64ull << 10;
    static std::uint64_t SegmentBytesFor(std::uint64_t maxBytes);

    // Opens (creating it) the folder and locks it against a second archive. French reason on
    // failure.
    std::optional<std::string> Open(const std::string& folder,
                                    std::uint64_t maxBytes = kDefaultMaxBytes);

    // From the network thread. Writes the messages, syncs, and gives each its sequence number;
    // false (nothing kept) when the disk refuses or the journal is full, `error` in French. A
    // message too large for a record (FitsInRecord) is not written: its number is 0.
    bool Append(const std::vector<JournalMessage>& messages, std::vector<std::uint64_t>& sequences,
                std::string& error);
    // Every record up to `sequence` is in the database: the segments holding only those go.
    void Committed(std::uint64_t sequence);
    // From the network thread, before Append: waits up to `upTo` until `bytes` more fit under
    // the journal's size, as the database takes what it holds. The broker's delivery then
    // follows the database's pace instead of being cut off and retried. False when they still
    // do not fit, or once StopWaiting was called.
    bool WaitForRoom(std::uint64_t bytes, std::chrono::milliseconds upTo);
    void StopWaiting();
    // The bytes a message takes in the journal.
    static std::uint64_t RecordBytes(const JournalMessage& message);

    // The records after `after`, read from the disk, at most about `maxRecords` (whole segments).
    std::vector<JournalRecord> ReadAfter(std::uint64_t after, std::size_t maxRecords);
    std::uint64_t LastSequence() const;
    std::uint64_t Bytes() const;
    // Records dropped at open because their segment ended in a torn write.
    std::uint64_t TornSegments() const { return tornSegments_; }
    // Damaged bytes passed over at open between sound records, and in how many places.
    std::uint64_t SkippedBytes() const { return skippedBytes_; }
    std::uint64_t SkippedPlaces() const { return skippedPlaces_; }

  private:
    struct Segment {
        std::string path;
        std::uint64_t first = 0;
        std::uint64_t last = 0;  // 0: empty
        std::uint64_t bytes = 0;
    };
    bool StartSegment(std::string& error);
    void DropFailedWrite(Segment& segment);
    void SyncFolder();

    mutable std::mutex mutex_;
    std::condition_variable room_;
    bool stopWaiting_ = false;
    std::string folder_;
    UniqueFd lock_;
    UniqueFd folderFd_;
    UniqueFd current_;  // the last segment, open for appending
    std::vector<Segment> segments_;
    std::uint64_t nextSequence_ = 1;
    std::uint64_t maxBytes_ = kDefaultMaxBytes;
    std::uint64_t bytes_ = 0;
    std::uint64_t segmentBytes_ = kLargestSegment;
    std::uint64_t tornSegments_ = 0;
    std::uint64_t skippedBytes_ = 0;
    std::uint64_t skippedPlaces_ = 0;
};

}  // namespace morvane::archive
