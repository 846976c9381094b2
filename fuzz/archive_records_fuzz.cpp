// Fuzz target: what the archive reads from outside: its journal's bytes after a crash, the
// broker's messages turned into rows, and the database's array texts turned into minute rows.
//
// Checks that a journal is read up to its last sound record and no further, damage between
// sound records passed over, that what was read encodes back to the same bytes, that a row
// taken from a message holds only known values in its measured bits, and that a minute row read
// from texts writes back to the same texts.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/journal_records.h"
#include "archive/tick_intake.h"
#include "site_db/minute_rows.h"

namespace {

using namespace morvane;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void CheckJournal(const std::string& bytes) {
    const archive::ParsedJournal parsed = archive::ParseJournal(bytes);
    if (parsed.wholeBytes > bytes.size())
        Fail("the sound part is longer than the bytes");
    // Records and skipped spans, in turn, make up the sound part exactly.
    std::size_t at = 0;
    std::size_t span = 0;
    std::uint64_t last = 0;
    for (const archive::JournalRecord& record : parsed.records) {
        if (span < parsed.skipped.size() && parsed.skipped[span].at == at)
            at += parsed.skipped[span++].bytes;
        const std::string again = archive::EncodeRecord(record);
        if (bytes.compare(at, again.size(), again) != 0)
            Fail("a record read does not encode back to its bytes");
        if (record.sequence <= last)
            Fail("record numbers go back");
        last = record.sequence;
        at += again.size();
    }
    if (span != parsed.skipped.size() || at != parsed.wholeBytes)
        Fail("skipped spans and records do not make up the sound part");
    if (parsed.damaged != (parsed.wholeBytes < bytes.size()))
        Fail("damage told wrongly");
}

void CheckMessage(const std::string& topic, const std::string& payload) {
    const auto row = archive::TickFromMessage(topic, payload, "site");
    if (row && (row->tick.measured & ~row->tick.known) != 0)
        Fail("a value without a number is marked measured");
}

void CheckRowTexts(const std::string& present, const std::string& mv, const std::string& flags) {
    const auto row = site_db::RowFromTexts(1, 2, present, mv, flags);
    if (!row)
        return;
    const auto again =
        site_db::RowFromTexts(1, 2, std::to_string(row->present), site_db::MvArrayText(*row),
                              site_db::ByteaText(row->measured.data(), row->measured.size()));
    if (!again || again->present != row->present || again->mv != row->mv ||
        again->measured != row->measured)
        Fail("a minute row does not survive its own texts");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    switch (input.ConsumeIntegralInRange<int>(0, 2)) {
        case 0:
            CheckJournal(input.ConsumeRemainingBytesAsString());
            break;
        case 1: {
            const std::string topic = input.ConsumeRandomLengthString(80);
            CheckMessage(topic, input.ConsumeRemainingBytesAsString());
            break;
        }
        default: {
            const std::string present = input.ConsumeRandomLengthString(24);
            const std::string flags = input.ConsumeRandomLengthString(200);
            CheckRowTexts(present, input.ConsumeRemainingBytesAsString(), flags);
            break;
        }
    }
    return 0;
}
