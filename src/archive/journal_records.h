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

// The bytes a record of this topic and payload takes.
std::size_t EncodedRecordBytes(std::size_t topicBytes, std::size_t payloadBytes);

// Whether a message fits in one record: the writer keeps only what the reader takes back.
bool FitsInRecord(std::string_view topic, std::string_view payload);

struct ParsedJournal {
    struct Span {
        std::size_t at = 0;
        std::size_t bytes = 0;
    };
    std::vector<JournalRecord> records;
    std::size_t wholeBytes = 0;  // up to the end of the last sound record
    bool damaged = false;        // bytes after it that are no sound record (a torn write)
    // Damaged bytes between sound records, passed over: a record that cannot be read costs
    // itself, never the acknowledged records written after it.
    std::vector<Span> skipped;
};

// Reads every sound record. Bytes that are no sound record are skipped up to the next sound
// record (`skipped`); at the end they are a torn write (`damaged`): a record written when the
// archive stopped had not been synced, so it was never acknowledged to the broker either.
ParsedJournal ParseJournal(std::string_view bytes);

std::uint32_t Crc32(std::string_view bytes);

}  // namespace morvane::archive
