// The journal's segments on disk: written and synced by the network thread, read back and
// removed by the archive once the database holds what they carry.
#include "archive/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/system_reason.h"

namespace morvane::archive {

namespace {

// Keeps numbered messages in append-only segment files until the database has them. Open must come
// first: it locks the folder, reads the segments found there, cuts torn ends and resumes the
// numbering. Append writes and syncs a whole batch before giving out its numbers, ReadAfter reads
// records back from the disk, and Committed removes the segments that are fully stored, which
// makes the room WaitForRoom waits for. One mutex guards the segment list, the byte count and the
// numbering, and it stays held during the disk work.
constexpr char kPrefix[] = "segment-";
constexpr char kSuffix[] = ".mj";

// Twenty digits hold the largest 64-bit number, so sorting the names as text sorts them by number:
// 42 gives segment-00000000000000000042.mj.
std::string SegmentName(std::uint64_t first) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%020" PRIu64 "%s", kPrefix, first, kSuffix);
    return name;
}

// An empty file gives an empty string; nullopt is kept for a file that cannot be opened or read.
std::optional<std::string> ReadWhole(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0)
        return std::nullopt;
    std::string bytes;
    char buffer[1 << 16];
    while (true) {
        const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

// A write may take only part of the bytes: if 60 of 100 go, the next call starts at byte 60. On
// false, some bytes may already be in the file, and errno holds the reason.
bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote == 0)
            errno = ENOSPC;  // a write that takes nothing has no errno of its own
        if (wrote <= 0)
            return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

std::string Reason() {
    return FrenchReason(errno);
}

}  // namespace

// The default 4 GiB would give 256 MiB and is held to 16 MiB; 64 MiB gives 4 MiB; 512 KiB would
// give 32 KiB and is raised to 64 KiB.
std::uint64_t Journal::SegmentBytesFor(std::uint64_t maxBytes) {
    return std::clamp(maxBytes / 16, kSmallestSegment, kLargestSegment);
}

std::optional<std::string> Journal::Open(const std::string& folder, std::uint64_t maxBytes) {
    std::lock_guard lock(mutex_);
    folder_ = folder;
    maxBytes_ = maxBytes;
    segmentBytes_ = SegmentBytesFor(maxBytes);
    std::error_code error;
    // The error is not read here: a folder that could not be made shows in the open below, which
    // also refuses a path that is not a directory.
    std::filesystem::create_directories(folder, error);
    folderFd_.Reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd_.Get() < 0)
        return "journal « " + folder + " » inaccessible : " + Reason();
    lock_.Reset(::open((folder + "/verrou").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock_.Get() < 0)
        return "journal « " + folder + " » inaccessible : " + Reason();
    // Fails at once instead of waiting when another holder has the lock. The lock lasts as long as
    // lock_ stays open, so the system frees it even if the process dies.
    if (::flock(lock_.Get(), LOCK_EX | LOCK_NB) != 0)
        return "journal « " + folder + " » déjà pris par une autre archive";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(kPrefix) && name.ends_with(kSuffix))
            names.push_back(name);
    }
    // The directory gives its names in no set order; ReadAfter needs the segments in the order of
    // their numbers.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        Segment segment;
        segment.path = folder + "/" + name;
        const auto bytes = ReadWhole(segment.path);
        if (!bytes)
            return "journal « " + segment.path + " » illisible : " + Reason();
        const ParsedJournal parsed = ParseJournal(*bytes);
        for (const ParsedJournal::Span& span : parsed.skipped)
            skippedBytes_ += span.bytes;
        skippedPlaces_ += parsed.skipped.size();
        if (parsed.damaged) {
            // The torn end was never synced, so never acknowledged: the broker sends it again.
            ++tornSegments_;
            if (::truncate(segment.path.c_str(), static_cast<off_t>(parsed.wholeBytes)) != 0)
                return "journal « " + segment.path + " » impossible à réparer : " + Reason();
        }
        segment.bytes = parsed.wholeBytes;
        // Numbering goes on past the highest number found: a last record 120 makes the next one
        // 121. current_ stays closed, so the first Append starts a new segment instead of
        // extending an old one.
        if (!parsed.records.empty()) {
            segment.first = parsed.records.front().sequence;
            segment.last = parsed.records.back().sequence;
            nextSequence_ = std::max(nextSequence_, segment.last + 1);
        }
        bytes_ += segment.bytes;
        segments_.push_back(segment);
    }
    return std::nullopt;
}

void Journal::SyncFolder() {
    ::fsync(folderFd_.Get());
}

// Names the file after the number its first record will take. The segment's first and last stay 0
// until a write has been synced.
bool Journal::StartSegment(std::string& error) {
    Segment segment;
    segment.path = folder_ + "/" + SegmentName(nextSequence_);
    current_.Reset(
        ::open(segment.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600));
    if (current_.Get() < 0) {
        error = "journal : segment impossible à créer : " + Reason();
        return false;
    }
    // The new name must outlive a power cut as much as what is written in it.
    SyncFolder();
    segments_.push_back(segment);
    return true;
}

// All or nothing: numbers are counted in a local copy, and nextSequence_ moves only after the
// sync, so a failed call uses up none. With nextSequence_ at 10 and three messages, the second too
// large, the numbers are 10, 0 and 11, and the next is 12.
bool Journal::Append(const std::vector<JournalMessage>& messages,
                     std::vector<std::uint64_t>& sequences, std::string& error) {
    std::lock_guard lock(mutex_);
    sequences.clear();
    std::string bytes;
    std::vector<std::uint64_t> given;
    std::uint64_t sequence = nextSequence_;
    for (const JournalMessage& message : messages) {
        if (!FitsInRecord(message.topic, message.payload)) {
            given.push_back(0);
            continue;
        }
        given.push_back(sequence);
        bytes += EncodeRecord({sequence++, message.topic, message.payload});
    }
    // No messages, or only ones too large: a success that touches no file.
    if (bytes.empty()) {
        sequences = std::move(given);
        return true;
    }
    // The batch is judged as a whole and refused before any write, so a full journal leaves the
    // segments as they were.
    if (bytes_ + bytes.size() > maxBytes_) {
        error = "journal plein (" + std::to_string(maxBytes_ >> 20) + " Mo)";
        return false;
    }
    // current_ is closed after an open, a full segment, a failed write, or a Committed that
    // removed the segment being written.
    if (current_.Get() < 0 && !StartSegment(error))
        return false;
    Segment& segment = segments_.back();
    if (!WriteAll(current_.Get(), bytes) || ::fdatasync(current_.Get()) != 0) {
        error = "journal : écriture impossible : " + Reason();
        DropFailedWrite(segment);
        return false;
    }
    // A last of 0 means this is the segment's first batch. nextSequence_ must still hold the
    // batch's first number here, so it is moved on only below.
    if (segment.last == 0)
        segment.first = nextSequence_;
    sequences = std::move(given);
    segment.last = sequence - 1;
    segment.bytes += bytes.size();
    bytes_ += bytes.size();
    nextSequence_ = sequence;
    // Checked after the write: a batch is not split between segments, so one can pass the size by
    // part of a batch.
    if (segment.bytes >= segmentBytes_)
        current_.Reset();
    return true;
}

// What may have reached the file is cut off, so that the segment stays readable, and the
// segment is closed: the next messages go to a new one, so that this one's space comes back as
// soon as the database holds it (a full disk is then freed a segment at a time).
void Journal::DropFailedWrite(Segment& segment) {
    // The calls below can overwrite errno, so the write's own reason is put back at the end.
    const int saved = errno;
    if (::ftruncate(current_.Get(), static_cast<off_t>(segment.bytes)) != 0) {
        // Left torn: reads stop at the segment's known length, and the next open cuts it.
    }
    current_.Reset();
    if (segment.last == 0) {
        ::unlink(segment.path.c_str());
        // `segment` refers to this last element and must not be used after it is removed.
        segments_.pop_back();
    }
    errno = saved;
}

std::uint64_t Journal::RecordBytes(const JournalMessage& message) {
    return EncodedRecordBytes(message.topic.size(), message.payload.size());
}

// The mutex is released while waiting, so Committed can run. With a limit of 1000 bytes and 950
// held, a request for 100 waits until at least 50 are gone. A stop also ends the wait, hence the
// second test of the flag. Nothing is reserved: Append checks the size again.
bool Journal::WaitForRoom(std::uint64_t bytes, std::chrono::milliseconds upTo) {
    std::unique_lock lock(mutex_);
    return room_.wait_for(lock, upTo, [&] {
        return stopWaiting_ || bytes_ + bytes <= maxBytes_;
    }) && !stopWaiting_;
}

void Journal::StopWaiting() {
    {
        // Set under the mutex, so that a waiter between its test and its sleep cannot miss the
        // change. The flag is not cleared, so later waits return false at once.
        std::lock_guard lock(mutex_);
        stopWaiting_ = true;
    }
    room_.notify_all();
}

void Journal::Committed(std::uint64_t sequence) {
    std::lock_guard lock(mutex_);
    // Waiters woken here need the mutex before they can test again, so they see bytes_ as it is at
    // the end of this call.
    room_.notify_all();
    std::vector<Segment> kept;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const Segment& segment = segments_[i];
        const bool isCurrent = i + 1 == segments_.size() && current_.Get() >= 0;
        // A segment goes only as a whole: with segments ending at 50, 80 and 120, a sequence of
        // 100 removes the first two and keeps the third, even if it starts at 81.
        const bool done = segment.last == 0 ? !isCurrent : segment.last <= sequence;
        if (!done) {
            kept.push_back(segment);
            continue;
        }
        // An unlinked file keeps its disk space while a descriptor is open on it. Closing also
        // makes the next Append start a new segment.
        if (isCurrent)
            current_.Reset();
        ::unlink(segment.path.c_str());
        bytes_ -= segment.bytes;
    }
    segments_ = std::move(kept);
}

// The limit is tested after each whole segment: with 80 new records in each, a maxRecords of 100
// returns 160. A caller goes on by passing the last number it received.
std::vector<JournalRecord> Journal::ReadAfter(std::uint64_t after, std::size_t maxRecords) {
    std::lock_guard lock(mutex_);
    std::vector<JournalRecord> records;
    for (const Segment& segment : segments_) {
        if (segment.last <= after)
            continue;
        const auto bytes = ReadWhole(segment.path);
        if (!bytes)
            continue;
        // Damage found after the open (the disk's) is passed over as at the open.
        ParsedJournal parsed = ParseJournal(std::string_view(*bytes).substr(
            0, std::min<std::size_t>(bytes->size(), segment.bytes)));
        for (JournalRecord& record : parsed.records)
            if (record.sequence > after)
                records.push_back(std::move(record));
        if (records.size() >= maxRecords)
            break;
    }
    return records;
}

// Gives 0 before any record is numbered, since numbering starts at 1.
std::uint64_t Journal::LastSequence() const {
    std::lock_guard lock(mutex_);
    return nextSequence_ - 1;
}

std::uint64_t Journal::Bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

}  // namespace morvane::archive
