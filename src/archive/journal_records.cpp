// The journal's record format.
#include "archive/journal_records.h"

#include <array>
#include <optional>
#include <utility>

namespace morvane::archive {

namespace {

// Writes messages as checksummed records and finds the sound ones again in bytes read back, even
// beyond damage. EncodeRecord puts a fixed header before a body made of number, topic length,
// topic and payload. ParseJournal walks the bytes, has RecordAt check each candidate place, and
// searches for the next mark when the check fails. Writer and reader share the same size constants
// and body limit, so a change to the layout must reach both.
constexpr std::size_t kHeader = 2 + 4 + 4;
// The sequence number and the topic's length: with the header, an empty message takes 10 + 10 = 20
// bytes.
constexpr std::size_t kBodyFixed = 8 + 2;

std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

// Lowest byte first: 0x1234 over two bytes gives 34 then 12. Higher bits that do not fit are
// dropped, so callers must keep values in range.
void PutLittle(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>(value >> (8 * i) & 0xff);
}

// The caller makes sure the bytes are there. The unsigned cast keeps a byte above 0x7f from being
// taken as negative.
std::uint64_t GetLittle(std::string_view in, std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= std::uint64_t{static_cast<unsigned char>(in[at + i])} << (8 * i);
    return value;
}

}  // namespace

// The table is built once, on the first call; C++ makes that initialisation sound between threads.
std::uint32_t Crc32(std::string_view bytes) {
    static const std::array<std::uint32_t, 256> table = MakeCrcTable();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char byte : bytes)
        crc = table[(crc ^ static_cast<unsigned char>(byte)) & 0xff] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

std::string EncodeRecord(const JournalRecord& record) {
    std::string body;
    body.reserve(kBodyFixed + record.topic.size() + record.payload.size());
    PutLittle(body, record.sequence, 8);
    PutLittle(body, record.topic.size(), 2);
    body += record.topic;
    body += record.payload;
    std::string out = "MJ";
    PutLittle(out, body.size(), 4);
    PutLittle(out, Crc32(body), 4);
    return out + body;
}

std::size_t EncodedRecordBytes(std::size_t topicBytes, std::size_t payloadBytes) {
    return kHeader + kBodyFixed + topicBytes + payloadBytes;
}

// The topic's length has two bytes: 65536 would be written as 0 and the whole topic read back as
// payload.
bool FitsInRecord(std::string_view topic, std::string_view payload) {
    return topic.size() <= 0xffff && kBodyFixed + topic.size() + payload.size() <= kMaxRecordBody;
}

namespace {

// The sound record at `at` numbered after `after` (numbers only grow in a segment), and its
// length in bytes; nothing when the bytes there are none. The checksum, the costly part, last.
std::optional<std::pair<JournalRecord, std::size_t>> RecordAt(std::string_view bytes,
                                                              std::size_t at, std::uint64_t after) {
    // `at` lies inside the bytes, so the subtraction cannot wrap. Sizes are compared with what
    // remains, before anything past the header is read.
    if (bytes.size() - at < kHeader || bytes[at] != 'M' || bytes[at + 1] != 'J')
        return std::nullopt;
    const std::uint64_t length = GetLittle(bytes, at + 2, 4);
    const auto crc = static_cast<std::uint32_t>(GetLittle(bytes, at + 6, 4));
    if (length < kBodyFixed || length > kMaxRecordBody || bytes.size() - at - kHeader < length)
        return std::nullopt;
    const std::string_view body = bytes.substr(at + kHeader, length);
    const std::uint64_t topicLength = GetLittle(body, 8, 2);
    // A number that does not grow is refused even with a good checksum: after record 7, a second 7
    // counts as damage. So does a first record numbered 0.
    if (GetLittle(body, 0, 8) <= after || topicLength > length - kBodyFixed || Crc32(body) != crc)
        return std::nullopt;
    JournalRecord record;
    record.sequence = GetLittle(body, 0, 8);
    record.topic = std::string(body.substr(kBodyFixed, topicLength));
    record.payload = std::string(body.substr(kBodyFixed + topicLength));
    return std::make_pair(std::move(record), kHeader + length);
}

}  // namespace

ParsedJournal ParseJournal(std::string_view bytes) {
    ParsedJournal parsed;
    std::size_t at = 0;
    std::size_t damageFrom = 0;
    bool inDamage = false;
    while (at < bytes.size()) {
        auto found =
            RecordAt(bytes, at, parsed.records.empty() ? 0 : parsed.records.back().sequence);
        if (!found) {
            if (!inDamage)
                damageFrom = at;
            inDamage = true;
            // Starting one byte further guarantees progress. A mark inside a payload is only a
            // candidate, which RecordAt still has to accept.
            const std::size_t next = bytes.find("MJ", at + 1);
            at = next == std::string_view::npos ? bytes.size() : next;
            continue;
        }
        // A damaged span is recorded only once a sound record follows. Records at 0 to 40 and 55
        // to 100 give a span of 15 bytes at 40 and wholeBytes 100; if the second is torn, no span
        // is recorded, wholeBytes is 40 and `damaged` is true.
        if (inDamage)
            parsed.skipped.push_back({damageFrom, at - damageFrom});
        inDamage = false;
        parsed.records.push_back(std::move(found->first));
        at += found->second;
        parsed.wholeBytes = at;
    }
    parsed.damaged = parsed.wholeBytes < bytes.size();
    return parsed;
}

}  // namespace morvane::archive
