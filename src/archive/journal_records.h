// The archive journal's records: each message taken from the broker, numbered, as bytes on disk
// and back. Plain C++, so that a fuzzer can drive the reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::archive {

struct JournalRecord {
    std::uint64_t sequence = 0;
    std::string topic;
    std::string payload;
};

// Longest topic and payload a record holds; the broker's messages to the archive are far smaller.
inline constexpr std::size_t kMaxRecordBody = 1 << 20;

// "MJ", the body's length and CRC-32 (little-endian), then the body: the sequence number, the
// topic's length, the topic and the payload.
std::string EncodeRecord(const JournalRecord& record);

struct ParsedJournal {
    std::vector<JournalRecord> records;
    std::size_t wholeBytes = 0;  // up to the end of the last sound record
    bool damaged = false;        // bytes after it that are no sound record (a torn write)
};

// Reads records up to the first one that is torn or damaged: a record written when the archive
// stopped had not been synced, so it was never acknowledged to the broker either.
ParsedJournal ParseJournal(std::string_view bytes);

std::uint32_t Crc32(std::string_view bytes);

}  // namespace morvane::archive
